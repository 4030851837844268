// Recordings carry the HUD only when asked: with --record DIR/ --hud each frame has it in its
// top band and is the plain recording's frame everywhere else.
#include <gtest/gtest.h>

#include "app/DemoMain.h"
#include "files/PngFile.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"
#include "tests/production/TestSupport.h"

namespace {

namespace fs = std::filesystem;

int record(const std::string& target, bool hud) {
    Manta::Options options;
    options.record = target;
    options.fps = 2;
    options.fromMs = 147000;  // through the flash, the alien scene's brightening in place
    options.seed = 1;
    options.hud = hud;
    testing::internal::CaptureStderr();
    const int status = Manta::demoMain(options);
    testing::internal::GetCapturedStderr();
    return status;
}

}  // namespace

TEST(RecordHud, OnlyWithHudAndOnlyInItsBand) {
    ProductionTest::ScratchDirectory scratch{"record-hud"};
    ProductionTest::writeFile("brisas.it", ProductionTest::tinyModule());
    Platform::setKeySource([](int) { return false; });
    ASSERT_EQ(record("plain/", false), 0);
    ASSERT_EQ(record("hud/", true), 0);
    Platform::setKeySource(nullptr);
    Platform::useRealCounter();
    ptc::setBackend(ptc::Backend::Sdl);

    const int band = 46;  // two lines of text and the graph, with their margins
    int frames = 0;
    for (const auto& entry : fs::directory_iterator("plain")) {
        if (entry.path().extension() != ".png") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++frames;
        Manta::RgbPicture plain, hud;
        ASSERT_TRUE(Manta::readPng(entry.path().string(), plain));
        ASSERT_TRUE(Manta::readPng(("hud" / entry.path().filename()).string(), hud));
        ASSERT_EQ(plain.pixels.size(), hud.pixels.size());
        int differentInBand = 0, differentBelow = 0;
        for (int y = 0; y < plain.height; ++y)
            for (int x = 0; x < plain.width; ++x)
                (y < band ? differentInBand : differentBelow) += plain.at(x, y) != hud.at(x, y);
        EXPECT_GT(differentInBand, 1000);
        EXPECT_EQ(differentBelow, 0);
    }
    EXPECT_EQ(frames, 36);  // 147.0 s to 164.5 s at two frames a second
}
