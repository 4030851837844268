// Screen: the production's one display. Owns the frame bitmap and the render device table, opens
// a truecolour or 8-bit console or an OpenGL window, and presents each finished frame.
//
// Set frame's name (the window title), open() with a ScreenSetup (320 × 240, code 129, mode
// ModeSoftware, FlagWindowed for a window), then each frame: device.clear, draw into `frame`
// and through `device`, present(). mode is ActiveNone when no console could open (it said why).
#pragma once

#include <cstdint>
#include <memory>

#include "bitmap/Bitmap.h"
#include "bitmap/ColorFormat.h"
#include "platform/Ptc.h"
#include "render3d/RenderDevice.h"

namespace Manta {

struct ScreenSetup {
    int32_t width = 0;   // 0: 320
    int32_t height = 0;  // 0: 240
    ColorFormat format;  // config 0: 129
    int32_t mode = 0;
    uint32_t flags = 0;
};

class Screen {
public:
    // Requested mode bits.
    enum ModeBit : int32_t {
        ModeFrameFirst = 0x01,   // create the frame in the requested format, then a truecolour console
        ModeTruecolour = 0x02,
        ModeIndexed = 0x04,
        ModeSoftware = 0x10,     // exactly 16 asks for a truecolour console with software rendering
        ModeOpenGLOut = 0x100,
        ModeOpenGL = 0x1000,
    };
    // Active modes after open.
    enum ActiveMode : int32_t {
        ActiveNone = 0,
        ActiveTruecolour = 19,
        ActiveIndexed = 20,
        ActiveOpenGL = 0x1100,
    };
    static constexpr uint32_t FlagWindowed = 0x40000;

    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    void open(const ScreenSetup& setup);
    void present();

    void* window = nullptr;
    uint8_t* ownPixels = nullptr;
    std::unique_ptr<ptc::Surface> surface;
    ptc::Console console;
    ptc::Palette consolePalette;
    Bitmap frame;
    int32_t width = 0, height = 0;
    ColorFormat format;
    int32_t mode = 0;
    uint32_t flags = 0;
    RenderDevice device;

private:
    void openTruecolour();
    void openIndexed();
    void presentIndexed();
};

}  // namespace Manta
