// Live presentation on the X server: the scaling rules in full screen and in a resized window,
// F11 and Alt+Enter switching while the frames go on, a display that does not exist, and a
// live start at 100 s showing exactly the frame a recording has there. Run on any desktop size;
// ctest also runs them on a 1920 x 1080 server, where the expected sizes are spelled out.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Pictures.h"
#include "RealWindow.h"
#include "app/DemoMain.h"
#include "app/HeadlessShow.h"
#include "app/Production.h"
#include "display/Screen.h"
#include "platform/Presentation.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"

namespace Manta {
namespace {

using DisplayTest::Image;
using Platform::Scaling;

// Fixture for the tests that look at the real screen. A test opens a Screen, lets present() draw
// the checker for a few frames and then compares a screenshot with the placement it expects. The
// settings it changes through Platform outlive the Screen, so TearDown clears them.
class LivePresentation : public DisplayTest::RealWindow {
protected:
    void SetUp() override {
        RealWindow::SetUp();
        // A skip inside the base SetUp returns only from that function, so without this check the
        // display assertions below would still run on a machine where the test is to be skipped.
        if (IsSkipped()) return;
        const std::vector<Platform::DisplayInfo> displays = Platform::videoDisplays();
        ASSERT_FALSE(displays.empty());
        desktopW = displays[0].width;
        desktopH = displays[0].height;
    }
    // Key sources set by a test can capture its local variables by reference, so none may stay
    // installed once the test body has returned.
    void TearDown() override {
        Platform::setPresentation({});
        Platform::setKeySource(nullptr);
        RealWindow::TearDown();
    }

    // Draws and shows the checker `frames` times, pumping events after each frame. Keys pushed
    // beforehand are therefore handled during this call, and the 20 ms pauses (at least 160 ms for
    // 8 frames) give the X server time to carry out a resize or switch before a screenshot.
    static void present(Screen& screen, int frames) {
        for (int i = 0; i < frames; ++i) {
            for (uint32_t y = 0; y < screen.frame.height; ++y) {
                uint32_t* row = reinterpret_cast<uint32_t*>(screen.frame.row(y));
                // Equal answers give orange: (0, 0) is true == true and (319, 239) is false ==
                // false, while (319, 0) is false == true and gives blue. Neighbouring corners thus
                // differ, which shows up a mirrored picture.
                for (uint32_t x = 0; x < screen.frame.width; ++x)
                    row[x] = (x < 160) == (y < 120) ? 0xFF8000u : 0x2060FFu;  // a checker of four
            }
            screen.present();
            Platform::pumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The show's own screen, full screen or windowed, shown with `scaling`.
    static void openShowScreen(Screen& screen, bool windowed, Scaling scaling = Scaling::Integer) {
        Platform::Presentation how;
        how.scaling = scaling;
        Platform::setPresentation(how);
        screen.open(showScreenSetup(windowed));
    }

    static SDL_Window* windowOf(Screen& screen) { return static_cast<SDL_Window*>(screen.console.window()); }

    // The picture lies exactly at `p` inside the window at (wx, wy): its four corners, the black
    // just outside each edge where there is room, and the checker's middle.
    static void expectPictureAt(const Image& shot, int wx, int wy, int ww, int wh, const Platform::Placement& p,
                                const char* what) {
        // An empty image has no pixels to read. The ASSERT leaves only this helper; the calling
        // test carries on.
        ASSERT_GT(shot.width, 0) << "xwd and ImageMagick are needed for the screenshot";
        // The far corner is inclusive: a 1280 x 960 picture at (320, 60) ends at (1599, 1019), and
        // one pixel further must already be black.
        const int x0 = wx + p.x, y0 = wy + p.y, x1 = x0 + p.w - 1, y1 = y0 + p.h - 1;
        EXPECT_EQ(shot.at(x0, y0), 0xFF8000u) << what;
        EXPECT_EQ(shot.at(x1, y0), 0x2060FFu) << what;
        EXPECT_EQ(shot.at(x0, y1), 0x2060FFu) << what;
        EXPECT_EQ(shot.at(x1, y1), 0xFF8000u) << what;
        // The last column of the left half and the first of the right, at a quarter of the height
        // so that both lie in the upper cells. For a width of 1280 these are columns 639 and 640,
        // for 933 they are 465 and 466.
        EXPECT_EQ(shot.at(x0 + p.w / 2 - 1, y0 + p.h / 4), 0xFF8000u) << what;
        EXPECT_EQ(shot.at(x0 + p.w / 2, y0 + p.h / 4), 0x2060FFu) << what;
        // A bar is checked only where one exists. With p.x == 0 the pixel to the left would lie
        // outside the window, and in full screen outside the screenshot.
        if (p.x > 0) {
            EXPECT_EQ(shot.at(x0 - 1, y0 + p.h / 2), 0u) << what << ": black on the left";
        }
        if (p.x + p.w < ww) {
            EXPECT_EQ(shot.at(x1 + 1, y0 + p.h / 2), 0u) << what << ": black on the right";
        }
        if (p.y > 0) {
            EXPECT_EQ(shot.at(x0 + p.w / 2, y0 - 1), 0u) << what << ": black above";
        }
        if (p.y + p.h < wh) {
            EXPECT_EQ(shot.at(x0 + p.w / 2, y1 + 1), 0u) << what << ": black below";
        }
    }

    // Size of the first display in the list, read in SetUp.
    int desktopW = 0, desktopH = 0;
};

TEST_F(LivePresentation, FullScreenShowsTheScalingRule) {
    for (Scaling scaling : {Scaling::Integer, Scaling::Fit}) {
        // Declared inside the loop, so the screen of one scaling is gone before the next is
        // opened.
        Screen screen;
        openShowScreen(screen, false, scaling);
        ASSERT_EQ(screen.mode, 19);
        present(screen, 8);
        const char* name = scaling == Scaling::Integer ? "integer" : "fit";
        const Image shot = DisplayTest::screenshot(DisplayTest::pictureDirectory() + "/live_fullscreen_" + name + ".png");
        const Platform::Placement place = Platform::placePicture(desktopW, desktopH, 320, 240, scaling);
        // The expected place comes from placePicture itself, so these fixed sizes check the rule
        // independently. 1080 / 240 is 4.5: Integer rounds down to 4 and gives 1280 x 960, Fit
        // uses all of it and gives 1440 x 1080.
        if (desktopW == 1920 && desktopH == 1080) {
            EXPECT_EQ(place.w, scaling == Scaling::Integer ? 1280 : 1440) << name;
            EXPECT_EQ(place.h, scaling == Scaling::Integer ? 960 : 1080) << name;
        }
        expectPictureAt(shot, 0, 0, desktopW, desktopH, place, name);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "no cursor over the show";
    }
}

TEST_F(LivePresentation, AResizedWindowKeepsTheRule) {
    for (Scaling scaling : {Scaling::Integer, Scaling::Fit}) {
        Screen screen;
        openShowScreen(screen, true, scaling);
        ASSERT_EQ(screen.mode, 19);
        SDL_Window* window = windowOf(screen);
        EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE);
        // Size and position are requests that a window manager may alter, so both are read back
        // after the frames. The size must match exactly because the placement below is worked out
        // for it; the position is simply used as found.
        SDL_SetWindowSize(window, 1000, 700);
        SDL_SetWindowPosition(window, 40, 30);
        present(screen, 8);
        int wx = 0, wy = 0, ww = 0, wh = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        SDL_GetWindowSize(window, &ww, &wh);
        ASSERT_EQ(ww, 1000);
        ASSERT_EQ(wh, 700);
        const char* name = scaling == Scaling::Integer ? "integer" : "fit";
        const Image shot = DisplayTest::screenshot(DisplayTest::pictureDirectory() + "/live_resized_" + name + ".png");
        const Platform::Placement place = Platform::placePicture(1000, 700, 320, 240, scaling);
        // The height is the limit: 700 / 240 is about 2.92, against 1000 / 320 = 3.125. Integer
        // takes 2 and gives 640, Fit gives 320 * 2.9167 = 933.
        EXPECT_EQ(place.w, scaling == Scaling::Integer ? 640 : 933) << name;
        expectPictureAt(shot, wx, wy, ww, wh, place, name);
    }
}

// Queues a key press as if it came from `window`. SDL copies the event, and nothing reacts until
// the next present() pumps the queue.
void pushKey(SDL_Window* window, SDL_Keycode key, Uint16 mod) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(window);
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

TEST_F(LivePresentation, F11AndAltEnterSwitchWhileTheFramesGoOn) {
    Screen screen;
    openShowScreen(screen, true);
    ASSERT_EQ(screen.mode, 19);
    SDL_Window* window = windowOf(screen);
    present(screen, 3);
    EXPECT_FALSE(screen.console.fullScreen());

    pushKey(window, SDLK_F11, KMOD_NONE);
    // The key is handled after the first of these frames at the earliest; the later ones are drawn
    // at the new size.
    present(screen, 8);
    EXPECT_TRUE(screen.console.fullScreen());
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    EXPECT_EQ(ww, desktopW);
    EXPECT_EQ(wh, desktopH);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    Image shot = DisplayTest::screenshot(DisplayTest::pictureDirectory() + "/live_f11_fullscreen.png");
    expectPictureAt(shot, 0, 0, desktopW, desktopH, Platform::placePicture(desktopW, desktopH, 320, 240, Scaling::Integer),
                    "after F11");

    // The other key combination leaves the full screen that F11 entered, so both must work on the
    // same state.
    pushKey(window, SDLK_RETURN, KMOD_LALT);
    present(screen, 8);
    EXPECT_FALSE(screen.console.fullScreen());
    SDL_GetWindowSize(window, &ww, &wh);
    EXPECT_EQ(ww, 640);
    EXPECT_EQ(wh, 480);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    shot = DisplayTest::screenshot(DisplayTest::pictureDirectory() + "/live_altenter_window.png");
    // 640 x 480 is exactly twice 320 x 240, so the picture fills the window and no black bars are
    // checked.
    expectPictureAt(shot, wx, wy, ww, wh, Platform::Placement{0, 0, 640, 480}, "after Alt+Enter");

    pushKey(window, SDLK_RETURN, KMOD_NONE);  // Enter alone switches nothing
    present(screen, 3);
    EXPECT_FALSE(screen.console.fullScreen());
}

TEST_F(LivePresentation, ADisplayThatDoesNotExistIsABadArgumentWithTheList) {
    Options options;
    options.display = 7;
    testing::internal::CaptureStderr();
    const int status = demoMain(options);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_NE(errors.find("brisas: --display 7: there is no such display; the displays are:\n"), std::string::npos)
        << errors;
    // Each display has its own row, such as "  0: 1920 x 1080, " for the first. The check for a
    // row 1 below holds only on a server with a single display.
    const std::string first = "  0: " + std::to_string(desktopW) + " x " + std::to_string(desktopH) + ", ";
    EXPECT_NE(errors.find(first), std::string::npos) << errors;
    EXPECT_EQ(errors.find("  1: "), std::string::npos) << "one display on this server: " << errors;
}

// The frames before 100 s are computed on the virtual clock and not shown: the first frame the
// window shows is frame 6000 of a recording with the same seed, pixel for pixel.
TEST_F(LivePresentation, ALiveStartShowsTheFrameARecordingHasThere) {
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    const fs::path recording = fs::temp_directory_path() / ("brisas-live-from-" + std::to_string(getpid()));
    // The second run stops as soon as its first frame file exists, so a file left over from
    // earlier would end it too soon.
    fs::remove_all(recording);
    fs::current_path(BRISAS_DATA_DIR);

    Options live;
    live.window = true;
    live.noSound = true;
    live.seed = 5;
    live.fromMs = 100000;
    ProductionSetup setup;
    ptc::Picture first;
    bool shown = false;
    // Keeps only the first picture presented; later calls leave it alone. The flag also lets the
    // key source below answer Escape, which ends the live run.
    setup.livePresented = [&](Screen& screen) {
        if (!shown) first = screen.console.picture();
        shown = true;
    };
    Platform::setKeySource([&](int key) { return key == Platform::KeyEscape && shown; });
    EXPECT_EQ(demoMain(live, setup), 0);
    ASSERT_TRUE(shown);

    Options recorded;
    recorded.record = recording.string() + "/";
    recorded.seed = 5;
    recorded.fromMs = 100000;
    const fs::path frame = recording / "frame_00000.png";
    // Escape is held back until the first frame is on disk. File numbers start at 0 for the
    // starting point, so frame_00000.png is the picture at 100 s.
    Platform::setKeySource([&](int key) { return key == Platform::KeyEscape && fs::exists(frame); });
    testing::internal::CaptureStderr();
    const int status = demoMain(recorded);
    const std::string errors = testing::internal::GetCapturedStderr();
    Platform::useRealCounter();
    fs::current_path(previous);
    EXPECT_EQ(status, 0) << errors;

    Image expected;
    ASSERT_TRUE(readPng(frame.string(), expected)) << errors;
    fs::remove_all(recording);
    // The loop below indexes both pictures with the size of the first, so the dimensions must
    // agree before it runs.
    ASSERT_EQ(first.width, expected.width);
    ASSERT_EQ(first.height, expected.height);
    size_t differing = 0;
    // Each comparison adds 0 or 1, giving one count to report instead of a failure per pixel. Both
    // pictures are saved only when they differ.
    for (size_t i = 0; i < first.pixels.size(); ++i) differing += first.pixels[i] != expected.pixels[i];
    EXPECT_EQ(differing, 0u) << "of " << first.pixels.size() << " pixels";
    if (differing) {
        Image actual{first.width, first.height, first.pixels};
        DisplayTest::savePng(DisplayTest::pictureDirectory() + "/live_from_actual.png", actual);
        DisplayTest::savePng(DisplayTest::pictureDirectory() + "/live_from_expected.png", expected);
    }
}

}  // namespace
}  // namespace Manta
