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
#include "tests/production/TestSupport.h"

using namespace Manta;

namespace {

constexpr int fps = 60;
constexpr int64_t saveAfter = 10;  // the file is saved once this frame is presented
constexpr int64_t frames = 40;

// FNV-1a over the frame's 64-bit words (a row of 320 pixels is 160 of them).
uint64_t checksum(const Bitmap& frame) {
    uint64_t h = 14695981039346656037ull;
    const uint8_t* p = frame.pixels();
    for (size_t i = 0, n = size_t(frame.pitch) * frame.height / 8; i < n; ++i) {
        uint64_t word;
        std::memcpy(&word, p + 8 * i, 8);
        h = (h ^ word) * 1099511628211ull;
    }
    return h;
}

std::unique_ptr<HeadlessShow> freshShow() {
    Platform::seedRandom(1);
    initTables();
    auto show = std::make_unique<HeadlessShow>();
    installSoftwareDevice(show->screen.device, show->screen.frame);
    return show;
}

// The frames of a straight run from the files as they are now.
std::vector<uint64_t> straightRun() {
    auto show = freshShow();
    Timeline timeline(show->screen, *show->scenes, show->scenes->resources(), LoopState{}, fps);
    LoopState state;
    std::vector<uint64_t> sums;
    for (int64_t f = 0; f < frames; ++f) {
        timeline.simulate(f, state);
        sums.push_back(checksum(show->screen.frame));
    }
    return sums;
}

struct Saver final : FrameSink {
    std::function<void()> save;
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
Played playAndSave(const std::function<void()>& save) {
    auto show = freshShow();
    Saver saver;
    saver.save = save;
    Platform::setKeySource(
        [&saver](int key) { return key == Platform::KeyEscape && saver.sums.size() >= size_t(frames); });
    FrameClock clock;
    StudioSetup setup;
    setup.fps = fps;
    Studio studio(show->screen, clock, *show->scenes, show->files, setup);
    Platform::useVirtualCounter(fps);
    clock.reset();
    FramePacer pacer(fps);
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
    ASSERT_EQ(played.sums.size(), size_t(frames));
    EXPECT_EQ(played.error, "");
    for (int64_t f = 0; f < frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(played.sums[size_t(f)], f <= saveAfter ? before[size_t(f)] : after[size_t(f)]);
    }
    EXPECT_NE(before[frames - 1], after[frames - 1]);
}

// A picture saved elsewhere and renamed over the old one, as many editors save.
TEST_F(Reload, PictureRenamedOver) {
    const std::vector<uint64_t> before = straightRun();
    const Played played = playAndSave([] {
        std::filesystem::copy_file("NovaAura.jpg", ".Front.jpg.part");
        std::filesystem::rename(".Front.jpg.part", "Front.jpg");
    });
    const std::vector<uint64_t> after = straightRun();
    ASSERT_EQ(played.sums.size(), size_t(frames));
    EXPECT_EQ(played.error, "");
    for (int64_t f = 0; f < frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(played.sums[size_t(f)], f <= saveAfter ? before[size_t(f)] : after[size_t(f)]);
    }
    EXPECT_NE(before[frames - 1], after[frames - 1]);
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
