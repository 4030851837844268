// Golden frames of the whole show: seed 1 at 60 frames a second on the virtual clock, frames
// at the sections' moments compared with committed pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/FrameClock.h"
#include "app/HeadlessShow.h"
#include "app/MainLoop.h"
#include "app/Tables.h"
#include "files/PngFile.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"

using namespace Manta;

namespace {

// The least PSNR a frame may have against its golden picture. The frames are computed in single
// precision without contraction, so on one machine they match bit for bit; the margin allows
// another libm's last bits in sin and cos.
constexpr double minimumPsnr = 40.0;

const int32_t goldenTimes[] = {3000,  6000,  15000,  22000,  35000,  49500,  60000,
                               71500, 80000, 96000, 120000, 140000, 149000, 163500};

struct Capture : FrameSink {
    std::map<int32_t, RgbPicture> frames;
    void framePresented(Scene, int32_t time, Screen& screen) override {
        for (int32_t t : goldenTimes)
            if (t == time) {
                const ptc::Picture& shown = screen.console.picture();
                RgbPicture& p = frames[time];
                p.width = shown.width;
                p.height = shown.height;
                p.pixels = shown.pixels;
            }
    }
};

std::string goldenPath(int32_t time) {
    return std::string(BRISAS_SOURCE_DIR) + "/tests/data/show/frame_" + std::to_string(time) + ".png";
}

// Runs the show from start-up to its end without sound, as a recording does.
void playShow(Capture& capture) {
    Platform::setKeySource([](int) { return false; });
    Platform::useVirtualCounter(60);
    Platform::seedRandom(1);
    initTables();
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(BRISAS_DATA_DIR);
    {
        HeadlessShow show;
        FrameClock clock;
        clock.reset();
        FramePacer pacer(60);
        MainLoop loop(show.screen, clock, *show.scenes, pacer, &capture);
        loop.run();
    }
    std::filesystem::current_path(previous);
    Platform::setKeySource(nullptr);
    Platform::useRealCounter();
}

}  // namespace

TEST(GoldenFrames, TheShowLooksAsItDid) {
    Capture capture;
    playShow(capture);
    const std::string outDir = std::string(BRISAS_BINARY_DIR) + "/tests/show/frames";
    std::filesystem::create_directories(outDir);
    const bool update = std::getenv("BRISAS_UPDATE_GOLDEN") != nullptr;
    for (int32_t time : goldenTimes) {
        SCOPED_TRACE("frame at " + std::to_string(time) + " ms");
        ASSERT_EQ(capture.frames.count(time), 1u);
        const RgbPicture& actual = capture.frames[time];
        EXPECT_EQ(actual.width, 320);
        EXPECT_EQ(actual.height, 240);
        const std::string actualPath = outDir + "/frame_" + std::to_string(time) + ".png";
        writePng(actualPath, actual);
        if (update) {
            std::filesystem::create_directories(std::filesystem::path(goldenPath(time)).parent_path());
            ASSERT_TRUE(writePng(goldenPath(time), actual));
            continue;
        }
        RgbPicture golden;
        ASSERT_TRUE(readPng(goldenPath(time), golden)) << "no golden picture " << goldenPath(time);
        const double quality = psnr(actual, golden);
        if (quality < minimumPsnr) {
            writePng(outDir + "/frame_" + std::to_string(time) + "_diff.png", differencePicture(actual, golden));
            ADD_FAILURE() << "PSNR " << quality << " dB against " << goldenPath(time) << "; actual picture in "
                          << actualPath;
        }
    }
}
