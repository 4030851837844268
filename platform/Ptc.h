// Our stand-in for the truecolour console library: consoles, pixel formats, off-screen surfaces
// and palettes, with an SDL2 window behind the console or, for tests and recording, no window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PtcError.h"

namespace ptc {

// Where consoles show their pictures. Chosen before a console is opened; the headless backend
// never starts SDL video, so it works without a display.
enum class Backend { Sdl, Headless };
void setBackend(Backend backend);
Backend backend();

// Tests make console opens fail to reach the fallbacks: Truecolour refuses direct formats
// (so the screen falls back to the 8-bit console), All refuses every open.
enum class OpenFailure { None, Truecolour, All };
void setOpenFailure(OpenFailure failure);

// A pixel layout: direct (bits and channel masks) or indexed (8 bits into a palette).
class Format {
public:
    Format(int bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 0);
    explicit Format(int bits);  // indexed; only 8 is supported

    int bits() const { return bits_; }
    int bytes() const { return (bits_ + 7) / 8; }
    bool direct() const { return direct_; }
    uint32_t r() const { return r_; }
    uint32_t g() const { return g_; }
    uint32_t b() const { return b_; }
    uint32_t a() const { return a_; }
    bool operator==(const Format& other) const = default;

private:
    int bits_;
    bool direct_;
    uint32_t r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};

// 256 colours of 32 bits, 0x00RRGGBB.
class Palette {
public:
    Palette();
    void load(const uint32_t* entries);
    const uint32_t* data() const { return entries_; }

private:
    uint32_t entries_[256];
};

// The last picture a console showed, as 0x00RRGGBB pixels, rows packed.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

class Surface;

class Console {
public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // "windowed output" makes the next open windowed (twice the console's size); other
    // options are not understood. Returns whether the option was understood.
    bool option(const std::string& text);
    // Opens a console of width × height in the format; pages are ignored. Throws DynamicError.
    void open(const char* title, int width, int height, const Format& format, int pages = 0);
    void close();
    // Shows the console's current contents.
    void update();
    void palette(const Palette& palette);

    bool isOpen() const { return open_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const Format& format() const { return format_; }
    // The picture shown by the last update (empty before the first). Converted when asked
    // for, so a console nobody looks at costs only the copy.
    const Picture& picture() const;
    // The SDL window of a live console, or null.
    void* window() const;
    // A live console's presentation: whether its presents wait for the display's refresh, the
    // refresh rate in Hz (0 when unknown, and for a headless console), and whether it covers
    // the display now (F11 and Alt+Enter switch).
    bool vsync() const;
    int refreshRate() const;
    bool fullScreen() const;

    struct Window;

private:
    friend class Surface;

    void convertPicture() const;

    bool open_ = false;
    bool windowed_ = false;
    int width_ = 0, height_ = 0;
    Format format_{8};
    Palette palette_;
    std::vector<uint8_t> contents_;  // width × height pixels in format_, rows packed
    mutable Picture picture_;
    mutable bool pictureStale_ = false;
    std::unique_ptr<Window> window_;
};

// An off-screen pixel block of one format. Its memory never moves: every lock returns the
// same pointer.
class Surface {
public:
    Surface(int width, int height, const Format& format);

    void* lock();
    void unlock();
    // The whole surface to the console, converted to the console's format where they differ.
    void copy(Console& console);
    void palette(const Palette& palette);

    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return width_ * format_.bytes(); }
    const Format& format() const { return format_; }

private:
    int width_, height_;
    Format format_;
    Palette palette_;
    std::vector<uint8_t> pixels_;
    bool locked_ = false;
};

}  // namespace ptc
