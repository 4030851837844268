// Window-system services over SDL2 and POSIX clocks.
#include "platform/WindowSystem.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Platform {

namespace {

// Holds the process-wide state behind message boxes, key queries, the quit flag and the
// performance counter. A key query pumps events first, then merges the held state, the presses
// recorded by noteKeyPressed and the quit flag into one word. The counter has three modes, and the
// count and frequency queries both follow whichever mode was selected last.
bool boxesEnabled = false;
bool quit = false;
std::function<bool(int)> keySource;
std::function<void()> eventPump;
void* foregroundWindow = nullptr;
// Indexed by scancode. noteKeyPressed sets an entry and it stays set until getAsyncKeyState reads
// that key from SDL.
bool pressedSinceQuery[SDL_NUM_SCANCODES] = {};

enum class CounterKind { Real, Virtual, Manual };
CounterKind counterKind = CounterKind::Real;
constexpr int64_t nanosecondsPerSecond = 1000000000;
int64_t virtualFps = 60;
int64_t virtualFrames = 0;
int64_t manualValue = 0;
int64_t manualFrequency = nanosecondsPerSecond;

// A key without a case here maps to UNKNOWN, which getAsyncKeyState reports as neither held nor
// pressed, so a new key code needs its own line.
SDL_Scancode scancodeOf(int key) {
    switch (key) {
    case KeyEscape: return SDL_SCANCODE_ESCAPE;
    case KeyQ: return SDL_SCANCODE_Q;
    case KeyA: return SDL_SCANCODE_A;
    case KeyW: return SDL_SCANCODE_W;
    case KeyE: return SDL_SCANCODE_E;
    case KeySpace: return SDL_SCANCODE_SPACE;
    case KeyPageUp: return SDL_SCANCODE_PAGEUP;
    case KeyPageDown: return SDL_SCANCODE_PAGEDOWN;
    case KeyHome: return SDL_SCANCODE_HOME;
    case KeyLeft: return SDL_SCANCODE_LEFT;
    case KeyRight: return SDL_SCANCODE_RIGHT;
    case KeyF1: return SDL_SCANCODE_F1;
    case KeyComma: return SDL_SCANCODE_COMMA;
    case KeyPeriod: return SDL_SCANCODE_PERIOD;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}

}  // namespace

bool displayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}

std::string startVisibleVideo() {
    // Without a display SDL's start only probes in vain (and its Wayland probe complains on
    // stderr); a driver named explicitly, such as kmsdrm on a text console, is still tried.
    if (!displayAvailable() && !std::getenv("SDL_VIDEODRIVER")) return "DISPLAY is not set";
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    // SDL falls back to drivers that show nothing when there is no display; a window on them
    // would run the show unseen.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        // The reason is built before the subsystem stops, while the driver name SDL returned is
        // still current.
        std::string reason = displayAvailable() ? std::string("SDL video driver \"") + (driver ? driver : "none") + "\""
                                                : "DISPLAY is not set";
        // SDL counts subsystem starts, so this balances the successful start above and leaves
        // video as it was found.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return reason;
    }
    return {};
}

void setMessageBoxesEnabled(bool enabled) { boxesEnabled = enabled; }

void messageBox(const char* text, const char* caption, MessageIcon icon) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    if (!boxesEnabled || !displayAvailable()) return;
    Uint32 flags = icon == MessageIcon::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, caption, text, nullptr);
}

void requestQuit() { quit = true; }
bool quitRequested() { return quit; }

void setKeySource(std::function<bool(int)> source) { keySource = std::move(source); }
void setEventPump(std::function<void()> pump) { eventPump = std::move(pump); }

void pumpEvents() {
    if (eventPump) eventPump();
}

void noteKeyPressed(int scancode) {
    // Scancode 0 is SDL's unknown key; it is dropped along with values outside the array.
    if (scancode > 0 && scancode < SDL_NUM_SCANCODES) pressedSinceQuery[scancode] = true;
}

uint16_t getAsyncKeyState(int key) {
    pumpEvents();
    bool held = false, pressed = false;
    // A key source replaces SDL altogether: the pressed bit stays 0, and recorded presses are left
    // waiting.
    if (keySource) {
        held = keySource(key);
    } else if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_Scancode code = scancodeOf(key);
        // SDL owns this array and refreshes it as events are processed, which is why the pump runs
        // first.
        const Uint8* state = SDL_GetKeyboardState(nullptr);
        held = code != SDL_SCANCODE_UNKNOWN && state[code];
        pressed = code != SDL_SCANCODE_UNKNOWN && pressedSinceQuery[code];
        // Reading a press consumes it. Several presses between two queries are reported as one.
        if (pressed) pressedSinceQuery[code] = false;
    }
    // Applies with a key source or without video too, so a loop waiting for Escape still ends
    // after requestQuit.
    if (key == KeyEscape && quit) held = true;
    // A key held since a new press gives 0x8001, one held from before the last query 0x8000, and a
    // tap already released 0x0001.
    return uint16_t((held ? 0x8000 : 0) | (pressed ? 1 : 0));
}

void* getForegroundWindow() { return foregroundWindow; }
void setForegroundWindow(void* window) { foregroundWindow = window; }

bool queryPerformanceCounter(int64_t* count) {
    switch (counterKind) {
    case CounterKind::Real: {
        timespec now;
        // The monotonic clock is not moved by changes to the system time, so differences between
        // readings stay usable as durations.
        clock_gettime(CLOCK_MONOTONIC, &now);
        *count = int64_t(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
        break;
    }
    // At 60 fps frames 1, 2 and 3 read 16666666, 33333333 and 50000000: the lost fraction never
    // carries over. The product fits 64 bits up to about 9.2 billion frames.
    case CounterKind::Virtual:
        // Computed from the frame number, so 1/fps steps never accumulate rounding.
        *count = virtualFrames * nanosecondsPerSecond / virtualFps;
        break;
    case CounterKind::Manual: *count = manualValue; break;
    }
    return true;
}

// Has to follow the counter mode, since callers divide counts by it. A frequency kept by a caller
// may be stale after a switch to or from the manual counter.
bool queryPerformanceFrequency(int64_t* frequency) {
    *frequency = counterKind == CounterKind::Manual ? manualFrequency : nanosecondsPerSecond;
    return true;
}

void useRealCounter() { counterKind = CounterKind::Real; }

void useVirtualCounter(int fps) {
    counterKind = CounterKind::Virtual;
    // Zero or negative rates fall back to 60, which keeps the divisor in queryPerformanceCounter
    // above zero.
    virtualFps = fps > 0 ? fps : 60;
    virtualFrames = 0;
}

void stepVirtualCounter() { ++virtualFrames; }
// Call after useVirtualCounter, which puts the frame back to 0. In the other modes the frame is
// stored but does not affect the count.
void setVirtualFrame(int64_t frame) { virtualFrames = frame; }

void useManualCounter(int64_t value, int64_t frequency) {
    counterKind = CounterKind::Manual;
    manualValue = value;
    manualFrequency = frequency;
}

bool counterIsVirtual() { return counterKind == CounterKind::Virtual; }

}  // namespace Platform
