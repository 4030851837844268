// The console in a real SDL window under the X server: windowed at twice the frame size, full
// screen scaled to fit with black borders, Escape on close, and no display refused clearly.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Pictures.h"
#include "RealWindow.h"
#include "display/Screen.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"

namespace Manta {
namespace {

using DisplayTest::Image;

class ConsoleWindow : public DisplayTest::RealWindow {
protected:
    // Four quadrants, red, green, blue and white, so that scaling and placement show.
    static uint32_t quadrant(int x, int y, int w, int h) {
        static const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        return colours[(x >= w / 2) + 2 * (y >= h / 2)];
    }

    static void paint(Screen& screen) {
        for (uint32_t y = 0; y < screen.frame.height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(screen.frame.row(y));
            for (uint32_t x = 0; x < screen.frame.width; ++x)
                row[x] = quadrant(int(x), int(y), int(screen.frame.width), int(screen.frame.height));
        }
    }

    // Lets the X server map and draw the window before the screenshot.
    static void settle(Screen& screen) {
        for (int i = 0; i < 10; ++i) {
            paint(screen);
            screen.present();
            Platform::pumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    static ScreenSetup setup(uint32_t flags) {
        ScreenSetup s;
        s.width = 320;
        s.height = 240;
        s.format.set(Argb8888);
        s.mode = 16;
        s.flags = flags;
        return s;
    }
};

TEST_F(ConsoleWindow, WindowedOutputIsTwiceTheFrameSize) {
    Screen screen;
    screen.frame.setName("Brisas windowed");
    screen.open(setup(Screen::FlagWindowed | 0x80000));
    ASSERT_EQ(screen.mode, 19);
    SDL_Window* window = static_cast<SDL_Window*>(screen.console.window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(screen.window, window) << "the foreground window right after the open";
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Brisas windowed");
    settle(screen);

    Image shot = DisplayTest::screenshot(DisplayTest::pictureDirectory() + "/console_windowed.png");
    ASSERT_GT(shot.width, 0) << "xwd and ImageMagick are needed for the screenshot";
    int x0 = 0, y0 = 0;
    SDL_GetWindowPosition(window, &x0, &y0);
    // Each frame pixel is a 2 × 2 block: sample the middle of each quadrant.
    EXPECT_EQ(shot.at(x0 + 160, y0 + 120), 0xFF0000u);
    EXPECT_EQ(shot.at(x0 + 480, y0 + 120), 0x00FF00u);
    EXPECT_EQ(shot.at(x0 + 160, y0 + 360), 0x0000FFu);
    EXPECT_EQ(shot.at(x0 + 480, y0 + 360), 0xFFFFFFu);
    // Nearest-pixel sampling: the quadrant boundary stays sharp.
    EXPECT_EQ(shot.at(x0 + 319, y0 + 100), 0xFF0000u);
    EXPECT_EQ(shot.at(x0 + 320, y0 + 100), 0x00FF00u);
}

TEST_F(ConsoleWindow, FullScreenScalesToFitWithBlackBorders) {
    Screen screen;
    screen.open(setup(0x80000));
    ASSERT_EQ(screen.mode, 19);
    settle(screen);
    int outW = 0, outH = 0;
    SDL_Window* window = static_cast<SDL_Window*>(screen.console.window());
    SDL_GetWindowSize(window, &outW, &outH);

    Image shot = DisplayTest::screenshot(DisplayTest::pictureDirectory() + "/console_fullscreen.png");
    ASSERT_GT(shot.width, 0) << "xwd and ImageMagick are needed for the screenshot";
    ASSERT_EQ(shot.width, outW) << "the window covers the desktop";
    ASSERT_EQ(shot.height, outH);
    // On 1280 × 1024 the 4:3 picture is 1280 × 960, with 32 black rows above and below.
    const int pictureH = shot.width * 3 / 4;
    const int border = (shot.height - pictureH) / 2;
    ASSERT_GT(border, 0);
    for (int x : {0, shot.width / 2, shot.width - 1}) {
        EXPECT_EQ(shot.at(x, 0), 0u);
        EXPECT_EQ(shot.at(x, border - 1), 0u);
        EXPECT_EQ(shot.at(x, shot.height - 1), 0u);
        EXPECT_EQ(shot.at(x, border + pictureH), 0u);
    }
    EXPECT_EQ(shot.at(shot.width / 4, border + pictureH / 4), 0xFF0000u);
    EXPECT_EQ(shot.at(3 * shot.width / 4, border + pictureH / 4), 0x00FF00u);
    EXPECT_EQ(shot.at(shot.width / 4, border + 3 * pictureH / 4), 0x0000FFu);
    EXPECT_EQ(shot.at(3 * shot.width / 4, border + 3 * pictureH / 4), 0xFFFFFFu);
    EXPECT_EQ(shot.at(shot.width / 4, border), 0xFF0000u) << "the picture starts right under the border";
}

TEST_F(ConsoleWindow, EightBitConsoleShowsThePaletteColours) {
    ptc::setOpenFailure(ptc::OpenFailure::Truecolour);
    Screen screen;
    screen.open(setup(Screen::FlagWindowed));
    ASSERT_EQ(screen.mode, 20);
    settle(screen);
    Image shot = DisplayTest::screenshot(DisplayTest::pictureDirectory() + "/console_8bit.png");
    ASSERT_GT(shot.width, 0);
    SDL_Window* window = static_cast<SDL_Window*>(screen.console.window());
    int x0 = 0, y0 = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x0, &y0);
    SDL_GetWindowSize(window, &w, &h);
    // A red frame pixel is green 0, red ramp top, blue 0, green 0.
    const int scale = w / 640;
    ASSERT_GE(scale, 1);
    EXPECT_EQ(shot.at(x0 + 40 * scale, y0 + 40 * scale), 0x000000u);
    EXPECT_EQ(shot.at(x0 + 41 * scale, y0 + 40 * scale), 0xFB0000u);
    EXPECT_EQ(shot.at(x0 + 40 * scale, y0 + 41 * scale), 0x000000u);
}

TEST_F(ConsoleWindow, ClosingTheWindowReadsAsEscape) {
    Screen screen;
    screen.open(setup(Screen::FlagWindowed));
    ASSERT_EQ(screen.mode, 19);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(screen.console.window()));
    SDL_PushEvent(&close);
    EXPECT_NE(Platform::getAsyncKeyState(Platform::KeyEscape) & 0x8000, 0);
}

// In a child process: SDL's video state after the offscreen driver is not ours to clean up.
TEST_F(ConsoleWindow, OffscreenVideoDriverCountsAsNoDisplay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
            ptc::Console console;
            try {
                console.open("x", 320, 240, ptc::Format(32, 0xFF0000, 0xFF00, 0xFF, 0), 0);
            } catch (ptc::DynamicError& error) {
                std::fprintf(stderr, "[%s]\n", error.message.c_str());
                std::exit(console.isOpen() || SDL_WasInit(SDL_INIT_VIDEO) ? 3 : 0);
            }
            std::exit(4);
        },
        ::testing::ExitedWithCode(0), "\\[no display \\(.*\\); try --record brisas.mp4\\]");
}

}  // namespace
}  // namespace Manta

namespace Manta {
namespace {

// A key that went down and came up between two looks still counts once: the lowest bit of its
// state says it went down since it was last asked for, and that look clears it. In a child
// process, on SDL's dummy video driver (no window: the bit needs SDL's video, not a display).
TEST(KeyState, PressedSinceTheLastLookCountsOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
            Platform::setKeySource(nullptr);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) std::exit(2);
            const int untouched = Platform::getAsyncKeyState(Platform::KeySpace);
            Platform::noteKeyPressed(SDL_SCANCODE_SPACE);
            const int first = Platform::getAsyncKeyState(Platform::KeySpace);
            const int second = Platform::getAsyncKeyState(Platform::KeySpace);
            const int other = Platform::getAsyncKeyState(Platform::KeyF1);
            std::fprintf(stderr, "[%d %d %d %d]\n", untouched, first, second, other);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[0 1 0 0\\]");
}

}  // namespace
}  // namespace Manta
