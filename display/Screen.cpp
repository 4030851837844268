// Screen: opening the console or OpenGL output, the 8-bit sub-pixel mapping and presenting.
#include "display/Screen.h"

#include <cstring>

#include "display/GlDevice.h"
#include "display/GlWindow.h"
#include "platform/WindowSystem.h"
#include "render3d/Math.h"
#if __has_include("render3d/SoftwareDevice.h")
#include "render3d/SoftwareDevice.h"
#define BRISAS_HAVE_SOFTWARE_DEVICE 1
#endif

namespace Manta {

namespace {

constexpr int32_t defaultWidth = 320;
constexpr int32_t defaultHeight = 240;

// The 8-bit console's palette: three ramps from black, 64 entries each, for the green, red and
// blue sub-pixels; entries 192–255 stay black.
void buildSubPixelPalette(Bitmap& ramps, uint32_t entries[256]) {
    const Vector3 black(0, 0, 0);
    ramps.genPal(0, 63, black, Vector3(0, 200.0f / 255.0f, 0));
    ramps.genPal(64, 127, black, Vector3(1, 0, 0));
    ramps.genPal(128, 191, black, Vector3(0, 0, 1));
    const uint8_t* palette = ramps.palette();
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = palette + 4 * i;  // B, G, R, A
        entries[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
}

void installSoftware(RenderDevice& device, Bitmap& frame) {
#ifdef BRISAS_HAVE_SOFTWARE_DEVICE
    installSoftwareDevice(device, frame);
#else
    (void)frame;
    device.fillEmpty();
#endif
}

}  // namespace

Screen::Screen() {
    // Until open installs a device (and when it installs none) every slot is the empty function.
    device.fillEmpty();
}

Screen::~Screen() {
    if ((mode & 3) && ownPixels) {
        frame.restoreOwnPixels(ownPixels);
        ownPixels = nullptr;
        console.close();
    }
}

void Screen::open(const ScreenSetup& setup) {
    width = setup.width ? setup.width : defaultWidth;
    height = setup.height ? setup.height : defaultHeight;
    format = setup.format;
    mode = setup.mode;
    flags = setup.flags;
    if (frame.name[0] == '\0') frame.setName("MANTA Project");
    // A format left unset would leave its sizes at 0 too; the whole format of 129 is meant.
    if (format.config == 0) format.set(Argb8888);

    if (mode & (ModeOpenGLOut | ModeOpenGL)) {
        if (flags & FlagWindowed)
            openGLWindowed(frame.name, 0, 0, width, height);
        else
            openGLFullscreen(frame.name);
        frame.create(width, height, Argb8888);
        mode = ActiveOpenGL;
    }

    if (mode & 0x17) {
        if (mode == ModeSoftware) mode = ModeTruecolour | ModeFrameFirst;
        if (mode & ModeFrameFirst) {
            mode = 17;
            frame.create(width, height, format);
        }
        if (mode & 3) openTruecolour();
        if (mode & ModeIndexed) openIndexed();
    }

    if (mode & ModeSoftware) installSoftware(device, frame);
    if (mode & ModeOpenGL) installOpenGLDevice(device);
}

void Screen::openTruecolour() {
    try {
        if (flags & FlagWindowed) console.option("windowed output");
        // The console takes the frame's pixels as they are: 565 stays 565, all else becomes 129.
        const bool rgb565 = format.config == Rgb565;
        format.set(rgb565 ? Rgb565 : Argb8888);
        frame.create(width, height, format);
        const ptc::Format pixelFormat = rgb565 ? ptc::Format(16, 0xF800, 0x07E0, 0x001F, 0)
                                               : ptc::Format(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
        console.open(frame.name, width, height, pixelFormat, 0);
        surface = std::make_unique<ptc::Surface>(width, height, pixelFormat);
        window = Platform::getForegroundWindow();
        ownPixels = frame.takeOwnPixels();
        frame.adoptPixels(static_cast<uint8_t*>(surface->lock()));
        mode = ActiveTruecolour;
    } catch (ptc::DynamicError&) {
        mode = ModeIndexed;
    }
}

void Screen::openIndexed() {
    try {
        if (flags & FlagWindowed) console.option("windowed output");
        frame.create(width, height, Argb8888);
        format.set(Screen8);
        ptc::Format pixelFormat(8);
        console.open(frame.name, 2 * width, 2 * height, pixelFormat, 0);
        surface = std::make_unique<ptc::Surface>(2 * width, 2 * height, pixelFormat);
        Bitmap ramps(2, 2, Indexed32);
        uint32_t entries[256];
        buildSubPixelPalette(ramps, entries);
        consolePalette.load(entries);
        console.palette(consolePalette);
        surface->palette(consolePalette);
        window = Platform::getForegroundWindow();
        mode = ActiveIndexed;
    } catch (ptc::DynamicError& error) {
        mode = ActiveNone;
        ptc::reportError(error.message.c_str());
    }
}

void Screen::present() {
    if (mode & ModeIndexed) {
        presentIndexed();
        surface->unlock();
        surface->copy(console);
        console.update();
    }
    if (mode & 3) {
        surface->unlock();
        surface->copy(console);
        console.update();
        frame.adoptPixels(static_cast<uint8_t*>(surface->lock()));
    }
    if (mode & ModeOpenGLOut) glFrameEnd();
}

// Each frame pixel becomes a 2 × 2 block of ramp indices: green, red over blue, green.
void Screen::presentIndexed() {
    uint8_t* out = static_cast<uint8_t*>(surface->lock());
    const uint32_t rowBytes = 2 * uint32_t(width);
    for (uint32_t y = 0; y < frame.height; ++y) {
        const uint8_t* pixel = frame.row(y);  // B, G, R, A
        uint8_t* upper = out;
        uint8_t* lower = out + rowBytes;
        for (uint32_t x = 0; x < frame.width; ++x, pixel += 4) {
            uint8_t g = pixel[1] >> 2;
            upper[2 * x] = g;
            upper[2 * x + 1] = uint8_t(64 + (pixel[2] >> 2));
            lower[2 * x] = uint8_t(128 + (pixel[0] >> 2));
            lower[2 * x + 1] = g;
        }
        out += 2 * rowBytes;
    }
}

}  // namespace Manta
