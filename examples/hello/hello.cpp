// hello: the smallest complete demo on the Manta engine. It opens a 320 × 240 screen in a window,
// loads a picture, a sprite texture and an opacity curve through the FileManager, plays a module,
// and every frame draws the picture in an alpha mode at the curve's opacity and six sprites
// through the render device. Escape, closing the window or ten seconds end it.
//
//   hello [--headless] [--frames N] [--shot FILE.png] [DATA_DIR]
//
// --headless draws on the console library's window-less backend, without sound, on a virtual
// clock that moves exactly 1/60 s a frame, and stops after N frames (default 60): how tests and
// machines without a display run it. --shot writes the last frame shown as a PNG picture.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/Exception.h"
#include "app/FrameClock.h"
#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "display/Screen.h"
#include "files/Curve.h"
#include "files/FileManager.h"
#include "files/PngFile.h"
#include "platform/Bass.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"
#include "render3d/RenderDevice.h"
#include "render3d/Texture.h"

namespace {

struct Settings {
    bool headless = false;
    int frames = 60;  // headless only
    std::string shot;
    std::string data = HELLO_DATA_DIR;
};

// The sound library from start to shutdown; the destructor undoes what the constructor did, also
// when a load fails half-way.
struct Sound {
    Sound(bool silent, void* window) {
        using namespace Platform;
        // The default output first; the no-sound device always opens.
        const bool opened = !silent && BASS_Init(bassDefaultDevice, 44100, 0, window);
        if (!opened && !BASS_Init(bassNoSoundDevice, 44100, 0, window))
            throw Manta::Exception(Manta::Exception::ModuleNone, "Can't initialize digital sound system");
        BASS_Start();
    }
    ~Sound() {
        if (music) {
            Platform::BASS_ChannelStop(music);
            Platform::BASS_MusicFree(music);
        }
        Platform::BASS_Stop();
        Platform::BASS_Free();
    }
    void play(const std::string& path) {
        music = Platform::BASS_MusicLoad(0, path.c_str(), 0, 0, Platform::bassMusicRamp);
        if (!music) throw Manta::Exception(Manta::Exception::ModuleNone, "Can't load music");
        Platform::BASS_MusicPlayEx(music, 0, Platform::bassMusicLoop, 1);
    }
    uint32_t music = 0;
};

// One sprite: a square of the bound texture around (x, y, z) in view space, so it faces the viewer.
void drawSprite(Manta::RenderDevice& device, float x, float y, float z, float size) {
    const float h = size / 2;
    const float corners[4][4] = {
        {x - h, y - h, 0, 0}, {x + h, y - h, 1, 0}, {x + h, y + h, 1, 1}, {x - h, y + h, 0, 1}};
    Manta::Vertex quad[4];  // the device keeps the records until the quad is complete
    device.begin(Manta::PrimQuads);
    for (int i = 0; i < 4; ++i) {
        Manta::Vertex& v = quad[i];
        v.x = corners[i][0], v.y = corners[i][1], v.z = z, v.w = 1;
        v.u = corners[i][2], v.v = corners[i][3];
        v.edge = 1;
        device.vertex(&v);
    }
    device.end();
}

int run(const Settings& settings) {
    if (settings.headless) {
        ptc::setBackend(ptc::Backend::Headless);  // read when the console opens
        Platform::useVirtualCounter(60);          // read when the clock is built
    }

    // 1. The screen: 320 × 240 in code 129, a truecolour console in a window, the software device.
    Manta::Screen screen;
    screen.frame.setName("Hello, Manta");  // the window's title
    Manta::ScreenSetup setup;
    setup.width = 320;
    setup.height = 240;
    setup.format.set(Manta::Argb8888);
    setup.mode = Manta::Screen::ModeSoftware;
    setup.flags = Manta::Screen::FlagWindowed;
    screen.open(setup);
    if (screen.mode == Manta::Screen::ActiveNone) return 1;  // no console opened; it said why

    // 2. The data, by base name: the FileManager finds "sunset.tga" from "sunset".
    Manta::FileManager files;
    Manta::Bitmap picture;
    files.loadBitmap((settings.data + "/sunset").c_str(), picture);
    picture.prepare(screen.frame);  // into a layout that draws onto the frame (129, alpha kept)
    picture.drawMode = 10;          // alpha screen: lightens by the picture's alpha × opacity
    Manta::Texture ball;
    files.loadBitmap((settings.data + "/ball").c_str(), ball);
    ball.prepare(screen);  // a texture name from the render device, pixels uploaded
    Manta::Curve fade;
    files.loadCurve((settings.data + "/fade").c_str(), fade);

    // 3. The music and the clock start together.
    Sound sound(settings.headless, screen.window);
    Manta::FrameClock clock;
    sound.play(settings.data + "/hello.it");
    clock.reset();

    Manta::RenderDevice& device = screen.device;
    const float clearColour[3] = {0.02f, 0.02f, 0.08f};
    device.setClearColor(clearColour);
    device.matrixMode(Manta::MatrixProjection);
    device.loadIdentity();
    device.perspective(45, 1, 100);

    auto next = std::chrono::steady_clock::now();
    int frames = 0;
    for (;; ++frames) {
        if (settings.headless) {
            if (frames == settings.frames) break;
            if (frames > 0) Platform::stepVirtualCounter();
        }
        const int32_t t = clock.elapsed();
        if (t >= 10000 || (Platform::getAsyncKeyState(Platform::KeyEscape) & 0x8000)) break;

        device.clear(Manta::ClearColorFlag);
        picture.opacity = fade.value(t, 0);
        picture.draw(screen.frame);

        // Six balls on a tilted ring five units in front of the eye, added onto the picture.
        device.matrixMode(Manta::MatrixModelView);
        device.loadIdentity();
        device.setRenderAttributes(Manta::AttrTexture | Manta::AttrAdd);
        ball.bind(screen);
        for (int i = 0; i < 6; ++i) {
            const float a = float(t) * 0.0012f + float(i) * 1.0471975f;
            drawSprite(device, 1.6f * std::cos(a), 0.5f * std::sin(a), -5 + 1.6f * std::sin(a), 0.6f);
        }

        screen.present();
        if (!settings.headless) {
            next += std::chrono::microseconds(16667);  // about 60 frames a second
            std::this_thread::sleep_until(next);
        }
    }
    std::printf("hello: %d frames in %d ms\n", frames, clock.elapsed());
    if (!settings.shot.empty()) {
        // What the console showed last, as 0x00RRGGBB pixels.
        const ptc::Picture& shown = screen.console.picture();
        if (!Manta::writePng(settings.shot, shown.width, shown.height, shown.pixels.data(), shown.width)) {
            std::fprintf(stderr, "hello: cannot write %s\n", settings.shot.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless")) {
            settings.headless = true;
        } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            settings.frames = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) {
            settings.shot = argv[++i];
        } else if (argv[i][0] != '-') {
            settings.data = argv[i];
        } else {
            std::fprintf(stderr, "usage: hello [--headless] [--frames N] [--shot FILE.png] [DATA_DIR]\n");
            return 2;
        }
    }
    // The shared tables every drawing operation reads: built once, before anything draws.
    Manta::initTables();
    try {
        return run(settings);
    } catch (Manta::Exception& e) {
        e.report();  // "Bitmap: ...", "FileManager: File not found", ... on stderr
        return 1;
    } catch (ptc::DynamicError& e) {
        ptc::reportError(e.message.c_str());
        return 1;
    }
}
