// Live reload: a data file saved while the show plays (in place, or renamed over the old one)
// changes the next frames exactly as a fresh run with the new file shows them; a broken file
// keeps the old version, is reported, and the show goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "app/FrameClock.h"
#include "app/HeadlessShow.h"
#include "app/MainLoop.h"
#include "app/Tables.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"
#include "render3d/SoftwareDevice.h"
#include "studio/Studio.h"
#include "tests/studio/FrameChecksum.h"
#include "tests/production/TestSupport.h"

using namespace Manta;
using StudioTest::checksum;

namespace {

// The frames played, and the one after which the file is saved.
struct Span {
    int fps = 60;
    int64_t saveAfter = 10;
    int64_t frames = 40;
};

std::unique_ptr<HeadlessShow> freshShow() {
    Platform::seedRandom(1);
    initTables();
    auto show = std::make_unique<HeadlessShow>();
    installSoftwareDevice(show->screen.device, show->screen.frame);
    return show;
}

// The frames of a straight run from the files as they are now.
std::vector<uint64_t> straightRun(const Span& span = {}) {
    auto show = freshShow();
    Timeline timeline(show->screen, *show->scenes, show->scenes->resources(), LoopState{}, span.fps);
    LoopState state;
    std::vector<uint64_t> sums;
    for (int64_t f = 0; f < span.frames; ++f) {
        timeline.simulate(f, state);
        sums.push_back(checksum(show->screen.frame));
    }
    return sums;
}

struct Saver final : FrameSink {
    std::function<void()> save;
    int64_t saveAfter = 0;
    std::vector<uint64_t> sums;
    void framePresented(Scene, int32_t, Screen& screen) override {
        sums.push_back(checksum(screen.frame));
        if (int64_t(sums.size()) == saveAfter + 1) save();
    }
};

struct Played {
    std::vector<uint64_t> sums;
    std::string error;
};

// Plays the show live with the studio watching the data directory; `save` runs after frame
// `saveAfter` was presented.
Played playAndSave(const std::function<void()>& save, const Span& span = {}) {
    auto show = freshShow();
    Saver saver;
    saver.save = save;
    saver.saveAfter = span.saveAfter;
    Platform::setKeySource(
        [&](int key) { return key == Platform::KeyEscape && saver.sums.size() >= size_t(span.frames); });
    FrameClock clock;
    StudioSetup setup;
    setup.fps = span.fps;
    Studio studio(show->screen, clock, *show->scenes, show->files, setup);
    Platform::useVirtualCounter(span.fps);
    clock.reset();
    FramePacer pacer(span.fps);
    MainLoop loop(show->screen, clock, *show->scenes, pacer, &saver);
    loop.hooks = &studio;
    loop.run();
    Platform::setKeySource(nullptr);
    return {saver.sums, studio.lastError()};
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Until the save the frames are the old files' run, after it the new files' run.
void expectSwitchAfterTheSave(const Played& played, const std::vector<uint64_t>& before,
                              const std::vector<uint64_t>& after, const Span& span = {}) {
    ASSERT_EQ(played.sums.size(), size_t(span.frames));
    EXPECT_EQ(played.error, "");
    for (int64_t f = 0; f < span.frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(played.sums[size_t(f)], f <= span.saveAfter ? before[size_t(f)] : after[size_t(f)]);
    }
    EXPECT_NE(before.back(), after.back());
}

class Reload : public ::testing::Test {
protected:
    void TearDown() override { Platform::useRealCounter(); }
    ProductionTest::ScratchDirectory data{"reload"};
};

}  // namespace

// The clouds' fade curve, written in place (fading in three times as fast): it is read from
// the first frame on, so the whole state is simulated again, and every frame after the save is
// the new run's.
TEST_F(Reload, CurveWrittenInPlace) {
    const std::vector<uint64_t> before = straightRun();
    const Played played =
        playAndSave([] { writeText("cloudsFade.mcv", "dim 1\ninterp linear\nwrapping clamp\n\n0 0\n1000 1\n"); });
    const std::vector<uint64_t> after = straightRun();
    expectSwitchAfterTheSave(played, before, after);
}

// A picture saved elsewhere and renamed over the old one, as many editors save.
TEST_F(Reload, PictureRenamedOver) {
    const std::vector<uint64_t> before = straightRun();
    const Played played = playAndSave([] {
        std::filesystem::copy_file("NovaAura.jpg", ".Front.jpg.part");
        std::filesystem::rename(".Front.jpg.part", "Front.jpg");
    });
    const std::vector<uint64_t> after = straightRun();
    expectSwitchAfterTheSave(played, before, after);
}

// A broken file keeps the old version: the frames go on as before, the error is reported.
TEST_F(Reload, BrokenFileKeepsTheOld) {
    const std::vector<uint64_t> before = straightRun();
    testing::internal::CaptureStderr();
    const Played played = playAndSave([] { writeText("cloudsFade.mcv", "this is no curve\n"); });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(played.sums, before);
    EXPECT_NE(played.error.find("cloudsFade.mcv"), std::string::npos) << played.error;
    EXPECT_NE(errors.find(played.error), std::string::npos) << errors;
}

// "FireClouds" is brightened in place from 69 s on, and the checkpoints hold copies of it: saved
// at 70 s, the frames after are those of a run that had the new picture from the start. (Ten
// frames a second keep the run short.)
TEST_F(Reload, PictureBrightenedInPlace) {
    const Span span{10, 700, 706};
    const std::vector<uint64_t> before = straightRun(span);
    // The same picture with its palette turned to the negative: the same size, other colours.
    std::vector<uint8_t> bmp = ProductionTest::readFile("FireClouds.bmp");
    ASSERT_GT(bmp.size(), 54u + 1024u);
    for (size_t i = 54; i < 54 + 1024; ++i)
        if ((i - 54) % 4 != 3) bmp[i] = uint8_t(255 - bmp[i]);
    const Played played = playAndSave([&] { ProductionTest::writeFile("FireClouds.bmp", bmp); }, span);
    const std::vector<uint64_t> after = straightRun(span);
    expectSwitchAfterTheSave(played, before, after, span);
}
