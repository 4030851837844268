// The OpenGL window and context over SDL2. SDL has no window classes or device contexts: video
// start-up stands for the class registration and the context's format check for the pixel
// format choice, so each failure still reaches the user with its own message.
#include "display/GlWindow.h"

#include <SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>

#include "platform/Presentation.h"
#include "platform/WindowSystem.h"

namespace Manta {

namespace {

SDL_Window* glWindow = nullptr;
SDL_GLContext glContext = nullptr;

void failure(const char* text) { Platform::messageBox(text, "Error", Platform::MessageIcon::None); }

SDL_Window* createWindow(const char* title, int x, int y, int width, int height, bool fullscreen) {
    if (!Platform::startVisibleVideo().empty()) {
        failure("RegisterClass() failed:  Cannot register window class,");
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // OpenGL 1.1 calls need a legacy context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    Uint32 windowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (fullscreen) {
        // A borderless window over the whole desktop; the display mode stays as it is.
        windowFlags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_Rect desktop{x, y, width, height};
        SDL_GetDisplayBounds(std::max(Platform::presentation().display, 0), &desktop);
        x = desktop.x, y = desktop.y, width = desktop.w, height = desktop.h;
    }
    SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, windowFlags);
    if (!window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        failure("CreateWindow() failed:  Cannot create a window.");
        return nullptr;
    }
    SDL_ShowCursor(SDL_DISABLE);
    return window;
}

int attribute(SDL_GLattr which) {
    int value = 0;
    SDL_GL_GetAttribute(which, &value);
    return value;
}

// The context carries the pixel format: creating it is the choice, checking it the setting.
bool createContextWithFormat() {
    glContext = SDL_GL_CreateContext(glWindow);
    if (!glContext) {
        failure("ChoosePixelFormat() failed:  Cannot find format specified.");
        return false;
    }
    int colourBits = attribute(SDL_GL_RED_SIZE) + attribute(SDL_GL_GREEN_SIZE) + attribute(SDL_GL_BLUE_SIZE);
    if (attribute(SDL_GL_DOUBLEBUFFER) != 1 || colourBits < 24) {
        failure("SetPixelFormat() failed:  Cannot set format specified.");
        return false;
    }
    return true;
}

// Keeps SDL's keyboard state current for the key queries; events stay queued for glFrameEnd.
void pumpKeyboard() { SDL_PumpEvents(); }

void* createContext(SDL_Window* window) {
    glWindow = window;
    if (!glWindow) std::exit(1);
    if (!createContextWithFormat()) std::exit(1);
    SDL_GL_MakeCurrent(glWindow, glContext);
    // Swaps wait for the display's refresh unless vsync is off; a driver may refuse either.
    SDL_GL_SetSwapInterval(Platform::presentation().vsync ? 1 : 0);
    Platform::setEventPump(pumpKeyboard);
    return glWindow;
}

[[noreturn]] void quitFromFrameEnd() {
    SDL_GL_MakeCurrent(glWindow, nullptr);
    SDL_GL_DeleteContext(glContext);
    SDL_ShowCursor(SDL_ENABLE);
    SDL_DestroyWindow(glWindow);
    glContext = nullptr;
    glWindow = nullptr;
    Platform::setEventPump(nullptr);
    std::exit(-1);
}

}  // namespace

void* openGLWindowed(const char* title, int x, int y, int width, int height) {
    return createContext(createWindow(title, x, y, width, height, false));
}

void* openGLFullscreen(const char* title) {
    return createContext(createWindow(title, 0, 0, 100, 100, true));
}

void glFrameEnd() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Closing the window posts the quit; taking it here at once is the same pump's next step.
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
            quitFromFrameEnd();
    }
    glFlush();
    SDL_GL_SwapWindow(glWindow);
}

void* glWindowHandle() { return glWindow; }
void* glContextHandle() { return glContext; }

}  // namespace Manta
