// Exact seeks: every frame reached through checkpoints equals, by checksum, the frame a straight
// run on the virtual clock shows at that frame number with the same seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/FrameClock.h"
#include "app/HeadlessShow.h"
#include "app/MainLoop.h"
#include "app/Tables.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"
#include "studio/Timeline.h"

using namespace Manta;

namespace {

constexpr int fps = 60;

uint64_t checksum(const Bitmap& frame) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    const uint8_t* p = frame.pixels();
    for (size_t i = 0, n = size_t(frame.pitch) * frame.height; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The straight run's frame checksums; the timeline keeps checkpoints as the frames go by, as
// it does in a live run.
struct Straight final : FrameSink {
    Timeline* timeline = nullptr;
    MainLoop* loop = nullptr;
    int64_t frame = 0;
    std::vector<uint64_t> sums;
    void frameStarted() override {
        if (timeline) timeline->note(frame, loop->state);
    }
    void framePresented(Scene, int32_t, Screen& screen) override {
        sums.push_back(checksum(screen.frame));
        ++frame;
    }
};

class Seeks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Platform::setKeySource([](int) { return false; });
        previous = std::filesystem::current_path();
        std::filesystem::current_path(BRISAS_DATA_DIR);
        straight = new Straight;
        show = start();
        timeline = new Timeline(show->screen, *show->scenes, show->scenes->resources(), LoopState{}, fps);
        Platform::useVirtualCounter(fps);
        FrameClock clock;
        clock.reset();
        FramePacer pacer(fps);
        MainLoop loop(show->screen, clock, *show->scenes, pacer, straight);
        straight->timeline = timeline;
        straight->loop = &loop;
        loop.run();
        straight->loop = nullptr;
    }
    static void TearDownTestSuite() {
        delete timeline;
        delete show;
        delete straight;
        std::filesystem::current_path(previous);
        Platform::setKeySource(nullptr);
        Platform::useRealCounter();
    }
    // A fresh show with seed 1, as the golden frames are made.
    static HeadlessShow* start() {
        Platform::seedRandom(1);
        initTables();
        return new HeadlessShow;
    }
    // Seeks to the frame shown at `time`, draws it and the one after; both must be the straight ones.
    static void seekAndCompare(Timeline& t, HeadlessShow& s, int32_t time) {
        SCOPED_TRACE("seek to " + std::to_string(time) + " ms");
        const int64_t frame = t.frameAt(time);
        LoopState state;
        t.seek(frame, state);
        for (int64_t f = frame; f < frame + 2 && f < t.endFrame(); ++f) {
            ASSERT_NE(t.simulate(f, state), Scene::End);
            EXPECT_EQ(checksum(s.screen.frame), straight->sums.at(size_t(f))) << "frame " << f;
        }
    }

    static inline std::filesystem::path previous;
    static inline Straight* straight = nullptr;
    static inline HeadlessShow* show = nullptr;
    static inline Timeline* timeline = nullptr;
};

// Forward and back across every scene boundary, the windows that accumulate (the blur at
// 47–51 s, the clouds brightened at 69–72 s), the start and the last frame.
const int32_t targets[] = {0,      48499,  48500, 72999, 73000, 92999,  93000,  99999,  100000, 137999,
                           138000, 164999, 50000, 47500, 71000, 70000,  1000,   0,      85000,  73000,
                           48000,  164999, 16,    137990, 100010, 69500, 49000, 92990, 30000, 12345};

}  // namespace

TEST_F(Seeks, LandOnTheStraightRunsFrames) {
    ASSERT_EQ(straight->sums.size(), size_t(timeline->endFrame()));
    EXPECT_EQ(timeline->checkpointCount(), size_t((timeline->endFrame() - 1) / timeline->interval() + 1));
    for (int32_t time : targets) seekAndCompare(*timeline, *show, time);
}

TEST_F(Seeks, AllCheckpointsFitTheBudget) {
    EXPECT_LE(timeline->memoryBytes(), size_t(64) << 20);
    // The pictures that change in place are copied only while they change.
    EXPECT_LT(timeline->memoryBytes(), size_t(32) << 20);
}

// A timeline that saw nothing played builds its checkpoints ahead on the way to the target,
// and building ahead in the background leaves the state it interrupted as it was.
TEST_F(Seeks, BuildAheadOfWhatWasPlayed) {
    std::unique_ptr<HeadlessShow> fresh(start());
    Timeline t(fresh->screen, *fresh->scenes, fresh->scenes->resources(), LoopState{}, fps);
    LoopState live;
    for (int64_t f = 0; f < 5; ++f) t.simulate(f, live);
    t.buildAhead(3000, live);
    EXPECT_EQ(t.frontier(), 2970);
    for (int64_t f = 5; f < 8; ++f) {
        t.simulate(f, live);
        EXPECT_EQ(checksum(fresh->screen.frame), straight->sums[size_t(f)]);
    }
    seekAndCompare(t, *fresh, 120000);  // past the frontier: simulated from there
    EXPECT_EQ(t.frontier(), 7200);
    seekAndCompare(t, *fresh, 60000);
    t.dropAfter(3000);
    EXPECT_EQ(t.frontier(), 3000 - 3000 % 30);
    seekAndCompare(t, *fresh, 80000);
}
