// Our stand-ins for the window-system services the engine calls: message boxes, key state,
// the foreground window and the high-resolution counter.
//
// getAsyncKeyState(KeyEscape) & 0x8000 says whether Escape is held (closing the window counts
// as Escape); useVirtualCounter(fps) before the FrameClock is built, and stepVirtualCounter()
// once a frame, give a clock that moves exactly 1/fps a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Platform {

enum class MessageIcon { None, Error };

// Writes the text to stderr, then shows a modal box where a display exists and boxes are
// enabled (the program enables them for live runs; tests and recordings never block on one).
void messageBox(const char* text, const char* caption, MessageIcon icon);
void setMessageBoxesEnabled(bool enabled);
bool displayAvailable();  // DISPLAY or WAYLAND_DISPLAY is set

// Starts SDL video for a window somebody sees, as the console and the OpenGL window both need.
// Returns why it could not (video then stays stopped), or an empty string once it runs.
std::string startVisibleVideo();

// Virtual key codes of the keys the show reads.
enum VirtualKey : int { KeyEscape = 0x1B, KeyQ = 'Q', KeyA = 'A', KeyW = 'W', KeyE = 'E' };
// The keys for working on the show (live play), with the window system's codes.
enum StudioKey : int {
    KeySpace = 0x20, KeyPageUp = 0x21, KeyPageDown = 0x22, KeyHome = 0x24, KeyLeft = 0x25, KeyRight = 0x27,
    KeyF1 = 0x70, KeyComma = 0xBC, KeyPeriod = 0xBE
};

// 16-bit key state with the top bit set while the key is held, and the lowest bit set when the
// key went down since the last query of it (a press shorter than the caller's polls is not
// lost). Pumps the window's events first, so the state is current without a message loop of
// the caller's.
uint16_t getAsyncKeyState(int key);
// The console's event pump reports each key that went down (an SDL scancode).
void noteKeyPressed(int scancode);

// A window close or a desktop quit request: from then on Escape reads as held.
void requestQuit();
bool quitRequested();

// Tests replace the keyboard with a function that says whether a key is held.
void setKeySource(std::function<bool(int key)> source);
// The console registers its event pump here (nothing is pumped without a window).
void setEventPump(std::function<void()> pump);
void pumpEvents();

// The window in front right after the console opened (the SDL window), or null.
void* getForegroundWindow();
void setForegroundWindow(void* window);

// The high-resolution counter: CLOCK_MONOTONIC in nanoseconds, or a virtual counter that
// stands still within a frame and moves forward by exactly 1/fps at each step.
bool queryPerformanceCounter(int64_t* count);
bool queryPerformanceFrequency(int64_t* frequency);

void useRealCounter();
void useVirtualCounter(int fps);
void stepVirtualCounter();  // one frame forward
void setVirtualFrame(int64_t frame);  // straight to a frame: seeking on the timeline
// Tests: a counter that reads `value` at `frequency` ticks per second until changed.
void useManualCounter(int64_t value, int64_t frequency);
bool counterIsVirtual();

}  // namespace Platform
