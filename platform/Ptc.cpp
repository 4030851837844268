// The console library over SDL2: formats, palettes, surfaces, and consoles shown in an SDL
// window (full screen desktop or a resizable window, scaled by the presentation's rule with
// nearest-pixel sampling and black borders, F11 or Alt+Enter switching between the two) or kept
// headless, where only the read-back picture exists.
#include "platform/Ptc.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/Presentation.h"
#include "platform/WindowSystem.h"

namespace ptc {

namespace {

// Turns pixels drawn in surfaces into a 0x00RRGGBB picture that is presented in an SDL window or
// only kept for reading. Surface::copy writes into the console's byte buffer; update then converts
// that buffer and, for a live console, uploads it to a texture and presents it. The backend and
// failure settings are shared by all consoles and read at each open, so they must be set before
// it. Window events are drained on each live update and through the pump registered at open, and a
// static pointer names the window that the full-screen keys act on.
Backend currentBackend = Backend::Sdl;
OpenFailure openFailure = OpenFailure::None;

// Assembles the pixel lowest byte first, so 24-bit pixels and unaligned addresses work like the
// others: bytes 34 12 become 0x1234. writePixel is the exact reverse.
uint32_t readPixel(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint32_t(p[i]) << (8 * i);
    return value;
}

void writePixel(uint8_t* p, int bytes, uint32_t value) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(value >> (8 * i));
}

// One channel of a direct pixel widened to 8 bits (a 5-bit 31 becomes 255).
uint32_t channel8(uint32_t pixel, uint32_t mask) {
    // An empty mask has no lowest set bit: the shift would come out as 32, which is undefined for
    // a 32-bit value, and the maximum would be no divisor.
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    uint32_t max = mask >> shift;
    return ((pixel & mask) >> shift) * 255 / max;
}

uint32_t channelFrom8(uint32_t value8, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    uint32_t max = mask >> shift;
    // Adding 127 rounds to the nearest step, so a channel survives the trip through channel8. A
    // 5-bit 16 widens to 131; back again, 131 * 31 + 127 = 4188, and 4188 / 255 = 16. Without the
    // 127 it would come back as 15.
    return ((value8 * max + 127) / 255) << shift;
}

// 0x00RRGGBB of a pixel in any format; indexed pixels go through the palette.
uint32_t toRgb(uint32_t pixel, const Format& format, const Palette& palette) {
    if (!format.direct()) return palette.data()[pixel & 0xFF] & 0xFFFFFF;
    return channel8(pixel, format.r()) << 16 | channel8(pixel, format.g()) << 8 | channel8(pixel, format.b());
}

// Works from the channel masks alone. An indexed format has none and would give 0 for every
// colour, so Surface::copy refuses direct to indexed and copies indexed to indexed as raw bytes.
uint32_t fromRgb(uint32_t rgb, const Format& format) {
    return channelFrom8(rgb >> 16 & 0xFF, format.r()) | channelFrom8(rgb >> 8 & 0xFF, format.g()) |
           channelFrom8(rgb & 0xFF, format.b());
}

void switchLiveWindow();  // between full screen and window, for the console window shown now

bool switchKey(const SDL_KeyboardEvent& key) {
    // A held key sends repeated key-down events; acting on them would flip the window back and
    // forth until it is released.
    if (key.repeat) return false;
    return key.keysym.sym == SDLK_F11 || (key.keysym.sym == SDLK_RETURN && (key.keysym.mod & KMOD_ALT));
}

// Empties the whole SDL queue. Closing the window only requests a quit; nothing is destroyed here,
// so the console stays valid for the code that called update.
void pumpConsoleEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
            Platform::requestQuit();
        else if (event.type == SDL_KEYDOWN && switchKey(event.key))
            switchLiveWindow();
        // Tested apart from the chain above, so a key that switches the window is also noted as
        // pressed.
        if (event.type == SDL_KEYDOWN && !event.key.repeat) Platform::noteKeyPressed(event.key.keysym.scancode);
    }
}

}  // namespace

void setBackend(Backend backend) { currentBackend = backend; }
Backend backend() { return currentBackend; }
void setOpenFailure(OpenFailure failure) { openFailure = failure; }

Format::Format(int bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
    : bits_(bits), direct_(true), r_(red), g_(green), b_(blue), a_(alpha) {
    // Only whole-byte pixel sizes are accepted, because readPixel and writePixel move pixels byte
    // by byte.
    if (bits != 16 && bits != 24 && bits != 32) throw DynamicError("unsupported direct pixel format");
}

Format::Format(int bits) : bits_(bits), direct_(false) {
    if (bits != 8) throw DynamicError("unsupported indexed pixel format");
}

Palette::Palette() { std::memset(entries_, 0, sizeof entries_); }

// Copies all 256 entries whatever the caller holds, so the source must have at least that many.
void Palette::load(const uint32_t* entries) { std::memcpy(entries_, entries, sizeof entries_); }

// The SDL side of a live console.
struct Console::Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool videoStarted = false;
    bool fullScreen = false;
    bool vsync = false;     // the renderer waits for the refresh
    int display = 0;
    int windowedW = 0, windowedH = 0;  // the window's size when not full screen
    Platform::Scaling scaling = Platform::Scaling::Integer;

    static inline Window* shown = nullptr;  // the console window on the desktop now

    // Also cleans up after an open that threw half way: each handle is null until it is made, and
    // each flag is false until its step is done. The order runs from dependent to owner: texture,
    // renderer, window, then the video subsystem. The static pointer is cleared only if it still
    // names this window, since a console opened later may have taken it.
    ~Window() {
        if (shown == this) shown = nullptr;
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        if (fullScreen) SDL_ShowCursor(SDL_ENABLE);
        if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void open(const char* title, int width, int height, bool windowed) {
        const std::string noVideo = Platform::startVisibleVideo();
        if (!noVideo.empty()) throw DynamicError("no display (" + noVideo + "); try --record brisas.mp4");
        // Set right after the start succeeds, so that a throw from any later step still shuts
        // video down in the destructor.
        videoStarted = true;
        const Platform::Presentation& how = Platform::presentation();
        scaling = how.scaling;
        // A display number beyond those present falls back to the last one: 3 with two displays
        // becomes 1. The inner max keeps the upper bound from going below 0 when the count is 0 or
        // an error.
        display = std::clamp(how.display, 0, std::max(SDL_GetNumVideoDisplays() - 1, 0));
        // SDL reads this hint when a texture is created, so it has to be set before
        // SDL_CreateTexture below.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        // The window is twice the picture, or the picture itself where twice would not fit.
        int scale = 2;
        SDL_Rect usable;
        // A 640 x 400 picture doubles to 1280 x 800; with 1366 x 728 usable, 800 > 728 and the
        // scale drops to 1. If the bounds cannot be read, the scale stays 2.
        if (SDL_GetDisplayUsableBounds(display, &usable) == 0 && (width * 2 > usable.w || height * 2 > usable.h))
            scale = 1;
        windowedW = width * scale;
        windowedH = height * scale;
        if (windowed) {
            window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                      SDL_WINDOWPOS_CENTERED_DISPLAY(display), windowedW, windowedH,
                                      SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        } else {
            // Made at the desktop's size already: without a window manager nobody else would
            // resize it for full screen.
            SDL_Rect desktop{int(SDL_WINDOWPOS_UNDEFINED_DISPLAY(display)), int(SDL_WINDOWPOS_UNDEFINED_DISPLAY(display)),
                             width, height};
            // When this fails, the rectangle is expected to keep its initial values: the chosen
            // display and the picture's own size.
            SDL_GetDisplayBounds(display, &desktop);
            window = SDL_CreateWindow(title, desktop.x, desktop.y, desktop.w, desktop.h,
                                      SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP |
                                          SDL_WINDOW_RESIZABLE);
        }
        if (!window) throw DynamicError(std::string("cannot create the console window: ") + SDL_GetError());
        renderer = SDL_CreateRenderer(window, -1, how.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        // The software renderer is the fallback for when the first request cannot be met, and it
        // is asked for without vsync.
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) throw DynamicError(std::string("cannot create the console renderer: ") + SDL_GetError());
        SDL_RendererInfo info{};
        // Asks the renderer what it really got instead of trusting the setting, since the fallback
        // may not wait for the refresh.
        vsync = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
        // This format holds 32 bits per pixel as 0x00RRGGBB, the layout of Picture, so show() can
        // upload the pixels without converting them.
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!texture) throw DynamicError(std::string("cannot create the console texture: ") + SDL_GetError());
        fullScreen = !windowed;
        if (fullScreen) SDL_ShowCursor(SDL_DISABLE);
        // Published last, so a window whose open failed never becomes the target of the switch
        // keys.
        shown = this;
    }

    // Full screen on the display the window is on, or back to the window in the middle of it.
    void switchFullScreen() {
        if (fullScreen) {
            SDL_SetWindowFullscreen(window, 0);
            SDL_SetWindowBordered(window, SDL_TRUE);
            // Returns to the size computed in open(), not to a size the user dragged the window
            // to.
            SDL_SetWindowSize(window, windowedW, windowedH);
            SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                  SDL_WINDOWPOS_CENTERED_DISPLAY(display));
            SDL_ShowCursor(SDL_ENABLE);
        } else {
            const int on = SDL_GetWindowDisplayIndex(window);
            // An error index is negative; the last known display then stays in use. The stored
            // value also decides where the window is centred on the way back.
            if (on >= 0) display = on;
            SDL_Rect desktop;
            // Moved and sized before the full-screen request for the reason given in open(): there
            // may be no window manager to do it.
            if (SDL_GetDisplayBounds(display, &desktop) == 0) {
                SDL_SetWindowPosition(window, desktop.x, desktop.y);
                SDL_SetWindowSize(window, desktop.w, desktop.h);
            }
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            SDL_ShowCursor(SDL_DISABLE);
        }
        fullScreen = !fullScreen;
    }

    int refreshRate() const {
        SDL_DisplayMode mode{};
        const int on = SDL_GetWindowDisplayIndex(window);
        if (SDL_GetCurrentDisplayMode(on >= 0 ? on : display, &mode) != 0) return 0;
        return mode.refresh_rate;
    }

    void show(const Picture& picture) {
        // Rows are packed at 4 bytes a pixel, hence the pitch. The picture must have the size the
        // texture was made with, which holds because a console's size changes only through open,
        // and that builds a new window.
        SDL_UpdateTexture(texture, nullptr, picture.pixels.data(), picture.width * 4);
        int outW = 0, outH = 0;
        // Asked for on every present, because the user can resize the window or switch to full
        // screen between two pictures.
        SDL_GetRendererOutputSize(renderer, &outW, &outH);
        // The rest of the output stays black.
        const Platform::Placement place = Platform::placePicture(outW, outH, picture.width, picture.height, scaling);
        const SDL_Rect target{place.x, place.y, place.w, place.h};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &target);
        SDL_RenderPresent(renderer);
    }
};

namespace {

// Defined down here because it needs the complete Console::Window, while the event loop above
// needs only the declaration. Does nothing when no live console is shown.
void switchLiveWindow() {
    if (Console::Window::shown) Console::Window::shown->switchFullScreen();
}

}  // namespace

Console::Console() = default;

Console::~Console() { close(); }

bool Console::option(const std::string& text) {
    // The flag is read by open() and never cleared, so it holds for every later open of this
    // console and leaves one already open as it is.
    if (text == "windowed output") {
        windowed_ = true;
        return true;
    }
    return false;
}

void Console::open(const char* title, int width, int height, const Format& format, int /*pages*/) {
    // These checks come before close(), so a refused or invalid open leaves a console that is
    // already open untouched.
    if (openFailure == OpenFailure::All || (openFailure == OpenFailure::Truecolour && format.direct()))
        throw DynamicError("console open refused");
    if (width <= 0 || height <= 0) throw DynamicError("invalid console size");
    close();
    if (currentBackend == Backend::Sdl) {
        // Built in a local pointer: if its open throws, the partial window is destroyed and the
        // console stays closed, with window_ null and no event pump registered.
        auto window = std::make_unique<Window>();
        window->open(title ? title : "", width, height, windowed_);
        window_ = std::move(window);
        Platform::setEventPump(pumpConsoleEvents);
        Platform::setForegroundWindow(window_->window);
    }
    open_ = true;
    width_ = width;
    height_ = height;
    format_ = format;
    contents_.assign(size_t(width) * height * format.bytes(), 0);
    // Dropping the old picture makes picture() empty until the first update. The palette is not
    // reset and carries over from before the open.
    picture_ = Picture{};
    pictureStale_ = false;
}

void Console::close() {
    if (!open_) return;
    if (window_) {
        // The pump and the foreground window are unhooked before the window is destroyed, so
        // neither refers to a dead one. The foreground is cleared only if it is still this
        // console's window.
        Platform::setEventPump(nullptr);
        if (Platform::getForegroundWindow() == window_->window) Platform::setForegroundWindow(nullptr);
        window_.reset();
    }
    open_ = false;
    contents_.clear();
}

// Takes effect at the next conversion. It does not mark the picture stale, so a picture already
// converted keeps its colours until another update.
void Console::palette(const Palette& palette) { palette_ = palette; }

void* Console::window() const { return window_ ? window_->window : nullptr; }

bool Console::vsync() const { return window_ && window_->vsync; }

int Console::refreshRate() const { return window_ ? window_->refreshRate() : 0; }

bool Console::fullScreen() const { return window_ && window_->fullScreen; }

// Const because the picture is a mutable cache of the contents, which lets picture() fill it on
// demand.
void Console::convertPicture() const {
    picture_.width = width_;
    picture_.height = height_;
    picture_.pixels.resize(size_t(width_) * height_);
    pictureStale_ = false;
    const uint8_t* source = contents_.data();
    // The comparison includes the alpha mask, so the same layout with an alpha channel takes the
    // general path below.
    if (format_ == Format(32, 0x00FF0000, 0x0000FF00, 0x000000FF)) {
        // The frame's own layout: the picture is the console's contents without the top byte.
        std::memcpy(picture_.pixels.data(), source, picture_.pixels.size() * 4);
        for (uint32_t& out : picture_.pixels) out &= 0x00FFFFFF;
        return;
    }
    int bytes = format_.bytes();
    for (uint32_t& out : picture_.pixels) {
        out = toRgb(readPixel(source, bytes), format_, palette_);
        source += bytes;
    }
}

const Picture& Console::picture() const {
    if (pictureStale_) convertPicture();
    return picture_;
}

void Console::update() {
    if (!open_) throw DynamicError("console is not open");
    // A headless console stops at this mark and converts only when picture() is called. A live one
    // converts at once, because the window needs the pixels.
    pictureStale_ = true;
    if (window_) {
        convertPicture();
        window_->show(picture_);
        pumpConsoleEvents();
    }
}

Surface::Surface(int width, int height, const Format& format)
    : width_(width), height_(height), format_(format) {
    if (width <= 0 || height <= 0) throw DynamicError("invalid surface size");
    pixels_.assign(size_t(width) * height * format.bytes(), 0);
}

void* Surface::lock() {
    locked_ = true;
    return pixels_.data();
}

void Surface::unlock() { locked_ = false; }

void Surface::palette(const Palette& palette) { palette_ = palette; }

// Copies the rectangle that both sides share, from the top left corner; anything of the surface
// beyond the console is cut off. Nothing is shown until the console's update.
void Surface::copy(Console& console) {
    if (!console.open_) throw DynamicError("console is not open");
    const Format& target = console.format_;
    if (format_.direct() && !target.direct()) throw DynamicError("cannot copy a direct surface to an indexed console");
    int w = std::min(width_, console.width_), h = std::min(height_, console.height_);
    int sourceBytes = format_.bytes(), targetBytes = target.bytes();
    // Equal widths are needed for the single copy, as otherwise the row starts would drift apart.
    // Heights may differ: h is the smaller, so 640 x 480 onto 640 x 400 copies 400 rows.
    if (format_ == target && width_ == console.width_) {
        // Rows of the same length in the same layout lie end to end on both sides: one copy.
        std::memcpy(console.contents_.data(), pixels_.data(), size_t(h) * pitch());
        return;
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* source = pixels_.data() + size_t(y) * pitch();
        uint8_t* out = console.contents_.data() + size_t(y) * console.width_ * targetBytes;
        if (format_ == target) {
            std::memcpy(out, source, size_t(w) * sourceBytes);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            // Indexed pixels are resolved here with the surface's own palette. Between two indexed
            // formats the indices were copied raw above, and the console's palette colours them at
            // conversion.
            uint32_t rgb = toRgb(readPixel(source + x * sourceBytes, sourceBytes), format_, palette_);
            writePixel(out + x * targetBytes, targetBytes, fromRgb(rgb, target));
        }
    }
}

}  // namespace ptc
