// The screen on the headless console: open for every mode and set-up field, the 8-bit
// fallback's sub-pixel mapping, present on each path, and giving back the frame's own block.
#include <gtest/gtest.h>

#include <cstring>

#include "display/Screen.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"

namespace Manta {
namespace {

// The backend, the open failure and the message-box switch are set through free functions and
// outlive a test. SetUp therefore puts all three into a known state, and TearDown clears the
// simulated failure so that it cannot reach the next test.
class HeadlessScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ptc::setBackend(ptc::Backend::Headless);
        ptc::setOpenFailure(ptc::OpenFailure::None);
        Platform::setMessageBoxesEnabled(false);
    }
    void TearDown() override { ptc::setOpenFailure(ptc::OpenFailure::None); }

    static ScreenSetup setup(int32_t mode, uint32_t code = Argb8888, int32_t width = 320, int32_t height = 240) {
        ScreenSetup s;
        s.width = width;
        s.height = height;
        // Code 0 leaves the format as ScreenSetup constructs it, which is how the format cases
        // below ask for no particular format.
        if (code) s.format.set(code);
        s.mode = mode;
        s.flags = 0x80000;
        return s;
    }
};

// A width and height of 0 give 320 x 240, and the frame and the console must agree on it.
TEST_F(HeadlessScreen, SizeZeroOpensTheDefaultSizeWithTheDefaultTitle) {
    Screen screen;
    screen.open(setup(16, Argb8888, 0, 0));
    EXPECT_EQ(screen.width, 320);
    EXPECT_EQ(screen.height, 240);
    EXPECT_EQ(screen.frame.width, 320u);
    EXPECT_EQ(screen.frame.height, 240u);
    EXPECT_EQ(screen.console.width(), 320);
    EXPECT_EQ(screen.console.height(), 240);
    EXPECT_STREQ(screen.frame.name, "MANTA Project");
}

TEST_F(HeadlessScreen, TitleIsTheFrameName) {
    Screen screen;
    screen.frame.setName("Brisas");
    screen.open(setup(16));
    EXPECT_STREQ(screen.frame.name, "Brisas");
}

struct FormatCase {
    uint32_t requested;
    uint32_t frameCode;
    int consoleBits;
    uint32_t red, green, blue;
};

class ScreenFormat : public HeadlessScreen, public ::testing::WithParamInterface<FormatCase> {};

// The chosen code has to appear in the screen, its frame and the console alike, and the surface
// must share the console's format.
TEST_P(ScreenFormat, ChoosesTheConsoleFormat) {
    const FormatCase& c = GetParam();
    Screen screen;
    screen.open(setup(16, c.requested));
    EXPECT_EQ(screen.mode, 19);
    EXPECT_EQ(screen.format.config, c.frameCode);
    EXPECT_EQ(screen.frame.format.config, c.frameCode);
    const ptc::Format& format = screen.console.format();
    EXPECT_TRUE(format.direct());
    EXPECT_EQ(format.bits(), c.consoleBits);
    EXPECT_EQ(format.r(), c.red);
    EXPECT_EQ(format.g(), c.green);
    EXPECT_EQ(format.b(), c.blue);
    EXPECT_EQ(format.a(), 0u);
    EXPECT_EQ(screen.surface->format(), format);
}

// Only code 35 gets a 16-bit console here. Codes 129, 65 and 36, and no code at all, end as code
// 129 on a 32-bit console.
INSTANTIATE_TEST_SUITE_P(Codes, ScreenFormat,
                         ::testing::Values(FormatCase{35, 35, 16, 0xF800, 0x07E0, 0x001F},
                                           FormatCase{129, 129, 32, 0xFF0000, 0xFF00, 0xFF},
                                           FormatCase{65, 129, 32, 0xFF0000, 0xFF00, 0xFF},
                                           FormatCase{36, 129, 32, 0xFF0000, 0xFF00, 0xFF},
                                           FormatCase{0, 129, 32, 0xFF0000, 0xFF00, 0xFF}));

struct ModeCase {
    int32_t requested;
    int32_t active;
    bool consoleOpen;
};

class ScreenMode : public HeadlessScreen, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ScreenMode, EndsInTheActiveMode) {
    const ModeCase& c = GetParam();
    Screen screen;
    screen.open(setup(c.requested));
    EXPECT_EQ(screen.mode, c.active);
    EXPECT_EQ(screen.console.isOpen(), c.consoleOpen);
}

// Requests 16, 1, 2, 3 and 0x12 end in mode 19, while 4 and 0x14 end in the 8-bit mode 20. Request
// 0 opens no console.
INSTANTIATE_TEST_SUITE_P(Requests, ScreenMode,
                         ::testing::Values(ModeCase{16, 19, true}, ModeCase{1, 19, true}, ModeCase{2, 19, true},
                                           ModeCase{3, 19, true}, ModeCase{0x12, 19, true},
                                           ModeCase{4, 20, true}, ModeCase{0x14, 20, true},
                                           ModeCase{0, 0, false}));

// In mode 19 the frame draws straight into the surface's memory and does not own it. The block in
// ownPixels stays allocated beside it, so the two pointers must differ.
TEST_F(HeadlessScreen, TruecolourFrameIsTheLockedSurface) {
    Screen screen;
    screen.open(setup(16));
    ASSERT_EQ(screen.mode, 19);
    EXPECT_EQ(screen.frame.pixels(), screen.surface->lock());
    EXPECT_FALSE(screen.frame.ownsPixels());
    EXPECT_NE(screen.ownPixels, nullptr);
    EXPECT_NE(screen.ownPixels, screen.frame.pixels());
    EXPECT_FALSE(isEmptySlot(screen.device.vertex) && isEmptySlot(screen.device.clear))
        << "the software device is installed";
}

// Code 129 bytes B, G, R, A at (x, y).
void put129(Bitmap& frame, int x, int y, uint32_t rgb) {
    // Four bytes a pixel, with the lowest byte of the 0x00RRGGBB value first: 0x123456 is stored
    // as 56 34 12 FF.
    uint8_t* p = frame.row(y) + 4 * x;
    p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16), p[3] = 0xFF;
}

TEST_F(HeadlessScreen, PresentShowsTheTruecolourFrameAndKeepsDrawingIntoTheSurface) {
    Screen screen;
    // At 8 x 4 the pattern keeps its channels apart: x reaches 0xE00000 in red, y reaches 0x9000
    // in green and blue is 7. Pixel (3, 2) is 0x606007, so a swapped row, column or channel shows
    // up.
    screen.open(setup(16, Argb8888, 8, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) put129(screen.frame, x, y, uint32_t(x * 0x200000 + y * 0x3000 + 7));
    // Remembered to prove that presenting does not move the frame to other memory, which would
    // leave earlier row pointers stale.
    uint8_t* before = screen.frame.pixels();
    screen.present();
    const ptc::Picture& shown = screen.console.picture();
    ASSERT_EQ(shown.width, 8);
    ASSERT_EQ(shown.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(shown.at(x, y), uint32_t(x * 0x200000 + y * 0x3000 + 7)) << x << "," << y;
    EXPECT_EQ(screen.frame.pixels(), before) << "every lock gives the same memory";

    // Drawing after a present must reach the next one, so the frame still has to point into the
    // surface.
    put129(screen.frame, 3, 2, 0x123456);
    screen.present();
    EXPECT_EQ(screen.console.picture().at(3, 2), 0x123456u);
}

TEST_F(HeadlessScreen, PresentShows565Frames) {
    Screen screen;
    screen.open(setup(16, Rgb565, 3, 1));
    uint16_t pixels[3] = {0xF800, 0x07E0, 0xFFFF};
    std::memcpy(screen.frame.pixels(), pixels, sizeof pixels);
    screen.present();
    const ptc::Picture& shown = screen.console.picture();
    // A full 5-bit or 6-bit field widens to 0xFF, not to 0xF8 or 0xFC.
    EXPECT_EQ(shown.at(0, 0), 0xFF0000u);
    EXPECT_EQ(shown.at(1, 0), 0x00FF00u);
    EXPECT_EQ(shown.at(2, 0), 0xFFFFFFu);
}

// With truecolour refused, the frame keeps the requested 320 x 240 in code 129 and owns its
// pixels. The console and its surface double to 640 x 480, so that each frame pixel covers a 2 x 2
// block.
TEST_F(HeadlessScreen, FallsBackToTheDoubleSize8BitConsole) {
    ptc::setOpenFailure(ptc::OpenFailure::Truecolour);
    Screen screen;
    screen.open(setup(16));
    EXPECT_EQ(screen.mode, 20);
    EXPECT_EQ(screen.format.config, 22u);
    EXPECT_EQ(screen.frame.format.config, 129u);
    EXPECT_EQ(screen.frame.width, 320u);
    EXPECT_TRUE(screen.frame.ownsPixels());
    EXPECT_EQ(screen.console.width(), 640);
    EXPECT_EQ(screen.console.height(), 480);
    EXPECT_FALSE(screen.console.format().direct());
    EXPECT_EQ(screen.surface->width(), 640);
    EXPECT_EQ(screen.surface->height(), 480);
}

TEST_F(HeadlessScreen, EightBitPresentMapsEachPixelToFourSubPixels) {
    ptc::setOpenFailure(ptc::OpenFailure::Truecolour);
    Screen screen;
    screen.open(setup(16, Argb8888, 3, 2));
    ASSERT_EQ(screen.mode, 20);
    put129(screen.frame, 0, 0, 0xFFFFFF);
    put129(screen.frame, 1, 0, 0x000000);
    put129(screen.frame, 2, 0, 0x804020);  // R 128, G 64, B 32
    put129(screen.frame, 0, 1, 0x0000FF);
    screen.present();

    const uint8_t* indices = static_cast<const uint8_t*>(screen.surface->lock());
    const int pitch = screen.surface->pitch();
    // Frame pixel (x, y) covers columns 2x and 2x + 1 of surface rows 2y and 2y + 1; the four
    // indices come back as upper left, upper right, lower left, lower right.
    auto block = [&](int x, int y) {
        const uint8_t* upper = indices + 2 * y * pitch + 2 * x;
        return std::vector<int>{upper[0], upper[1], upper[pitch], upper[pitch + 1]};
    };
    // Green goes to the upper left and lower right as G / 4, red to the upper right as 64 + R / 4,
    // and blue to the lower left as 128 + B / 4. For R 128, G 64, B 32 that gives 16, 96, 136, 16.
    EXPECT_EQ(block(0, 0), (std::vector<int>{63, 127, 191, 63}));
    EXPECT_EQ(block(1, 0), (std::vector<int>{0, 64, 128, 0}));
    EXPECT_EQ(block(2, 0), (std::vector<int>{16, 96, 136, 16}));
    EXPECT_EQ(block(0, 1), (std::vector<int>{0, 64, 191, 0}));

    // The console shows the indices through the ramps: green, red and blue from black.
    const ptc::Picture& shown = screen.console.picture();
    ASSERT_EQ(shown.width, 6);
    EXPECT_EQ(shown.at(0, 0), 0x00C400u);  // trunc(63 · 200/64)
    EXPECT_EQ(shown.at(1, 0), 0xFB0000u);  // trunc(63 · 255/64)
    EXPECT_EQ(shown.at(0, 1), 0x0000FBu);
    EXPECT_EQ(shown.at(1, 1), 0x00C400u);
    // Pixel (1, 0) is black, but its indices here are 0 and 64: the first entries of the green and
    // red ramps must both show as black.
    EXPECT_EQ(shown.at(2, 0), 0x000000u);
    EXPECT_EQ(shown.at(3, 0), 0x000000u);
}

TEST_F(HeadlessScreen, BothConsolesFailingLeavesModeZeroWithTheEmptyTable) {
    ptc::setOpenFailure(ptc::OpenFailure::All);
    Screen screen;
    // The refusal is reported on stderr, so capturing has to start before open.
    testing::internal::CaptureStderr();
    screen.open(setup(16));
    std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(screen.mode, 0);
    EXPECT_NE(reported.find("console open refused"), std::string::npos) << reported;
    EXPECT_TRUE(isEmptySlot(screen.device.genTexture));
    EXPECT_TRUE(isEmptySlot(screen.device.vertex));
    EXPECT_TRUE(isEmptySlot(screen.device.setRenderAttributes));
    screen.device.clear(0x300000);  // callable, does nothing
    // Presenting without a console must be harmless and leave the picture empty.
    screen.present();
    EXPECT_TRUE(screen.console.picture().pixels.empty());
}

TEST_F(HeadlessScreen, DestroyingATruecolourScreenGivesBackTheFrameBlock) {
    // Run under the address sanitizer: the own block must be freed once and the surface
    // memory never.
    for (uint32_t code : {uint32_t(Argb8888), uint32_t(Rgb565)}) {
        auto screen = std::make_unique<Screen>();
        screen->open(setup(16, code));
        ASSERT_EQ(screen->mode, 19);
        screen->present();
        screen->present();
        screen.reset();
    }
}

// The second round opens only after the first screen is destroyed at the end of the loop body, so
// anything the first one failed to release would get in its way.
TEST_F(HeadlessScreen, ScreensOpenAgainAfterDestruction) {
    for (int i = 0; i < 2; ++i) {
        Screen screen;
        screen.open(setup(16, Argb8888, 16, 8));
        EXPECT_EQ(screen.mode, 19);
        screen.present();
    }
}

}  // namespace
}  // namespace Manta
