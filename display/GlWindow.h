// The OpenGL window and its context: one window, one drawable and one context at a time, kept
// as module state so that the frame end can pump, swap and tear down without being handed them.
//
// Screen::open opens it for the OpenGL modes, and glFrameEnd presents each frame there.
#pragma once

namespace Manta {

// Open a window with a current double-buffered RGBA context (at least 24 colour bits, with a
// depth buffer). On failure the user sees the reason in a box captioned "Error" and the process
// ends with status 1. The result is the window (an SDL_Window*).
void* openGLWindowed(const char* title, int x, int y, int width, int height);
void* openGLFullscreen(const char* title);

// Pumps the window's events and swaps buffers. A quit (the window closed, or the desktop asked)
// releases the context and the window and ends the process with status -1.
void glFrameEnd();

// The module state, for tests and for the OpenGL device.
void* glWindowHandle();
void* glContextHandle();

}  // namespace Manta
