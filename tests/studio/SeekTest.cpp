// Exact seeks: every frame reached through checkpoints equals, by checksum, the frame a straight
// run on the virtual clock shows at that frame number with the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/FrameClock.h"
#include "app/HeadlessShow.h"
#include "app/MainLoop.h"
#include "app/Recorder.h"
#include "app/Tables.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"
#include "render3d/SoftwareDevice.h"
#include "studio/Studio.h"
#include "tests/studio/FrameChecksum.h"
#include "studio/Timeline.h"

using namespace Manta;
using StudioTest::checksum;

namespace {

constexpr int fps = 60;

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
    }
    // The straight run, played on to `frames` frames (each test runs in a process of its own,
    // and most need only the start of the show).
    static void playUntil(int64_t frames) {
        const int64_t played = int64_t(straight->sums.size());
        frames = std::min(frames, timeline->endFrame());
        if (played >= frames) return;
        drawOn(*show);
        Platform::setKeySource([frames](int key) {
            return key == Platform::KeyEscape && int64_t(straight->sums.size()) >= frames;
        });
        FrameClock clock;
        FramePacer pacer(fps);
        MainLoop loop(show->screen, clock, *show->scenes, pacer, straight);
        timeline->seek(played, loop.state);  // where the run stopped, whatever ran on this show since
        Platform::useVirtualCounter(fps);
        clock.reset();
        Platform::setVirtualFrame(played);
        straight->timeline = timeline;
        straight->loop = &loop;
        loop.run();
        straight->loop = nullptr;
        Platform::setKeySource([](int) { return false; });
    }
    static void TearDownTestSuite() {
        delete timeline;
        delete show;
        delete straight;
        std::filesystem::current_path(previous);
        Platform::setKeySource(nullptr);
        Platform::useRealCounter();
    }
    // The software device is one for the whole process, bound to the show opened last.
    static void drawOn(HeadlessShow& s) { installSoftwareDevice(s.screen.device, s.screen.frame); }
    // A fresh show with seed 1, as the golden frames are made.
    static HeadlessShow* start() {
        Platform::seedRandom(1);
        initTables();
        return new HeadlessShow;
    }
    // Seeks to the frame shown at `time`, draws it and the one after; both must be the straight ones.
    static void seekAndCompare(Timeline& t, HeadlessShow& s, int32_t time) {
        SCOPED_TRACE("seek to " + std::to_string(time) + " ms");
        drawOn(s);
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

// And all checkpoints of the show fit in 64 MB.
TEST_F(Seeks, LandOnTheStraightRunsFramesWithinTheBudget) {
    playUntil(timeline->endFrame());
    ASSERT_EQ(straight->sums.size(), size_t(timeline->endFrame()));
    EXPECT_EQ(timeline->checkpointCount(), size_t((timeline->endFrame() - 1) / timeline->interval() + 1));
    for (int32_t time : targets) seekAndCompare(*timeline, *show, time);
    EXPECT_LE(timeline->memoryBytes(), size_t(64) << 20);
    // The pictures that change in place are copied only while they change.
    EXPECT_LT(timeline->memoryBytes(), size_t(32) << 20);
}

// A timeline that saw nothing played builds its checkpoints ahead on the way to the target,
// and building ahead in the background leaves the state it interrupted as it was.
TEST_F(Seeks, BuildAheadOfWhatWasPlayed) {
    playUntil(902);
    std::unique_ptr<HeadlessShow> fresh(start());
    Timeline t(fresh->screen, *fresh->scenes, fresh->scenes->resources(), LoopState{}, fps);
    LoopState live;
    for (int64_t f = 0; f < 5; ++f) t.simulate(f, live);
    t.buildAhead(300, live);
    EXPECT_EQ(t.frontier(), 270);
    for (int64_t f = 5; f < 8; ++f) {
        t.simulate(f, live);
        EXPECT_EQ(checksum(fresh->screen.frame), straight->sums[size_t(f)]);
    }
    seekAndCompare(t, *fresh, 15000);  // past the frontier: simulated from there
    EXPECT_EQ(t.frontier(), 900);
    seekAndCompare(t, *fresh, 10000);
    t.dropAfter(500);
    EXPECT_EQ(t.frontier(), 480);
    seekAndCompare(t, *fresh, 12000);
}

namespace {

// Keys held at each poll of the studio (it reads Space first in every poll, so counting the
// reads of Space counts the polls); the loop's own keys read the same poll's set.
struct KeyScript {
    std::map<int, std::set<int>> held;  // poll → keys down
    int escapeFrom = 1 << 30;           // Escape is held from this poll on
    int poll = -1;
    bool down(int key) {
        if (key == Platform::KeySpace) ++poll;
        if (key == Platform::KeyEscape) return poll >= escapeFrom;
        auto at = held.find(poll);
        return at != held.end() && at->second.count(key) != 0;
    }
};

// What the viewer sees: each presented frame's time and picture, and the frame's own pixels
// once the next frame begins (the HUD taken off again).
struct Viewer final : FrameSink {
    std::vector<int32_t> times;
    std::vector<uint64_t> shown, frames;
    Screen* screen = nullptr;
    void frameStarted() override {
        if (!times.empty()) frames.push_back(checksum(screen->frame));
    }
    void framePresented(Scene, int32_t time, Screen& s) override {
        times.push_back(time);
        shown.push_back(checksum(s.frame));  // as presented: with the HUD, when it is on
    }
};

// Plays a fresh show live (on the virtual counter, as the clock) with the studio's keys.
struct LivePlay {
    std::unique_ptr<HeadlessShow> fresh;
    Viewer viewer;
    LoopState end;
    bool loop = false;  // --loop
    int rate = fps;     // frames a second (the played show's timeline must run at it too)
    // A fresh show, or `played` (whose `timeline` has every checkpoint), from `fromFrame`.
    void run(KeyScript& script, bool hud = false, HeadlessShow* played = nullptr, Timeline* timeline = nullptr,
             int64_t fromFrame = 0) {
        if (!played) {
            Platform::seedRandom(1);
            initTables();
            fresh = std::make_unique<HeadlessShow>();
        }
        HeadlessShow& show = played ? *played : *fresh;
        installSoftwareDevice(show.screen.device, show.screen.frame);  // one device, bound to the last opened
        viewer.screen = &show.screen;
        Platform::setKeySource([&script](int key) { return script.down(key); });
        FrameClock clock;
        StudioSetup setup;
        setup.fps = rate;
        setup.hud = hud;
        setup.watch = false;
        setup.loop = loop;
        LoopState start;
        // The studio's first checkpoint is the state it is built in: on a played show it is not
        // the start, so tests that play one never go back there.
        if (played) timeline->seek(fromFrame, start);
        Studio studio(show.screen, clock, *show.scenes, show.files, setup);
        if (!played && fromFrame > 0) studio.timeline().seek(fromFrame, start);
        Platform::useVirtualCounter(rate);
        clock.reset();
        Platform::setVirtualFrame(fromFrame);
        FramePacer pacer(rate);
        MainLoop frames(show.screen, clock, *show.scenes, pacer, &viewer);
        frames.state = start;
        frames.hooks = &studio;
        frames.run();
        end = frames.state;
        Platform::setKeySource([](int) { return false; });
    }
};

}  // namespace

// Space pauses on the exact frame on screen, '.' and ',' step by one frame, the arrows, PgUp,
// PgDn and Home land on the straight run's frames, Space plays on from the frame held.
TEST_F(Seeks, KeysPauseStepAndMoveOnTheTimeline) {
    using namespace Platform;
    KeyScript script;
    script.held = {{10, {KeySpace}}, {13, {KeyPeriod}}, {15, {KeyPeriod}}, {17, {KeyComma}},
                   {19, {KeyRight}}, {21, {KeyPageDown}}, {23, {KeyPageUp}}, {25, {KeyLeft}},
                   {27, {KeyHome}},  {29, {KeySpace}}};
    script.escapeFrom = 33;
    playUntil(700);
    LivePlay play;
    play.run(script);
    const int64_t e = 600;  // ten seconds of frames
    // Frames 0 … 9 as played, 9 again as the paused picture, then each key's frame, then playing.
    const std::vector<int64_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 10, 70,
                                           70 + e, 70, 10, 0, 1, 2, 3, 4, 5};
    ASSERT_EQ(play.viewer.times.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("presented frame " + std::to_string(i));
        EXPECT_EQ(play.viewer.times[i], timeline->timeOf(expected[i]));
        EXPECT_EQ(play.viewer.shown[i], straight->sums[size_t(expected[i])]);
    }
}

// While paused nothing is drawn and the clock holds, however long the pause.
TEST_F(Seeks, PauseHoldsTheFrameAndTheClock) {
    KeyScript script;
    script.held = {{5, {Platform::KeySpace}}};
    script.escapeFrom = 60;  // some 55 polls of the paused loop
    playUntil(10);
    LivePlay play;
    play.run(script);
    ASSERT_EQ(play.viewer.times.size(), 6u);  // 0 … 4, then 4 held
    EXPECT_EQ(play.viewer.times[5], play.viewer.times[4]);
    EXPECT_EQ(play.viewer.shown[5], play.viewer.shown[4]);
}

// Q, A, W and E keep what they changed across a seek.
TEST_F(Seeks, AdjustmentsSurviveASeek) {
    using namespace Platform;
    KeyScript script;
    script.held = {{2, {KeyQ}}, {3, {KeyQ, KeyW}}, {4, {KeyA}}, {6, {KeyRight}}};
    script.escapeFrom = 8;
    playUntil(70);
    LivePlay play;
    play.run(script);
    EXPECT_EQ(play.end.spinAngle, 4 + 4 - 1);
    EXPECT_EQ(play.end.isoLevel, 0.30599999f + 0.01f);
    EXPECT_EQ(play.viewer.times[6], timeline->timeOf(5 + 60));
}

// The HUD is on every presented picture and in none of the frames: through the blur's window,
// where each frame mixes in the one before, the frames stay the straight run's.
TEST_F(Seeks, TheHudNeverReachesALaterFrame) {
    KeyScript script;
    script.escapeFrom = 119;
    LivePlay play;
    const int64_t from = timeline->frameAt(48000);
    playUntil(from + 120);
    play.run(script, true, show, timeline, from);
    ASSERT_EQ(play.viewer.times.size(), 120u);
    for (size_t i = 0; i < play.viewer.times.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(from + int64_t(i)));
        EXPECT_NE(play.viewer.shown[i], straight->sums[size_t(from) + i]);
        if (i < play.viewer.frames.size()) {
            EXPECT_EQ(play.viewer.frames[i], straight->sums[size_t(from) + i]);
        }
    }
}

// --loop: after the show's last frame the show starts again, exactly as it started. (Ten frames
// a second keep the way to the end short.)
TEST_F(Seeks, LoopStartsAgainAfterTheEnd) {
    constexpr int rate = 10;
    std::vector<uint64_t> first;  // the first frames of a straight run
    {
        std::unique_ptr<HeadlessShow> s(start());
        Timeline straightTen(s->screen, *s->scenes, s->scenes->resources(), LoopState{}, rate);
        LoopState state;
        for (int64_t f = 0; f < 3; ++f) {
            straightTen.simulate(f, state);
            first.push_back(checksum(s->screen.frame));
        }
    }
    const int64_t from = firstFrameAt(showLength, rate) - 3;
    KeyScript script;
    script.escapeFrom = 5;
    LivePlay play;
    play.loop = true;
    play.rate = rate;
    play.run(script, false, nullptr, nullptr, from);  // a fresh show, played to `from` unseen
    const std::vector<int64_t> expected = {from, from + 1, from + 2, 0, 1, 2};
    ASSERT_EQ(play.viewer.times.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(play.viewer.times[i], virtualFrameTime(expected[i], rate));
    for (size_t i = 3; i < expected.size(); ++i) EXPECT_EQ(play.viewer.shown[i], first[i - 3]);
}
