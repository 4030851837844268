// The frame loop on a clock the test sets frame by frame: the schedule's boundaries, the
// debugging keys, previousFrameEnd, Escape, and the pacing point.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "app/FrameClock.h"
#include "app/MainLoop.h"
#include "display/Screen.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"

namespace {

using Manta::Scene;

// Each scene is tested at its first millisecond and at its last, so a boundary that is off by one
// fails: 48499 must still give Opening and 48500 must give Fire. The row at 1000000 shows that
// readings far past the last boundary stay in End.
TEST(Schedule, PicksTheFirstRowAboveTheReading) {
    const struct {
        int32_t time;
        Scene scene;
    } rows[] = {
        {0, Scene::Opening},      {48499, Scene::Opening}, {48500, Scene::Fire},     {72999, Scene::Fire},
        {73000, Scene::Metaballs}, {92999, Scene::Metaballs}, {93000, Scene::Sun},   {99999, Scene::Sun},
        {100000, Scene::Nova},    {137999, Scene::Nova},   {138000, Scene::Alien},   {164999, Scene::Alien},
        {165000, Scene::End},     {1000000, Scene::End},
    };
    for (const auto& row : rows) EXPECT_EQ(Manta::sceneAt(row.time), row.scene) << row.time;
}

// Values copied out of the frame context while a scene is being drawn. The loop goes on changing
// its state, so a reference kept here would show the last frame's values for every entry.
struct Drawn {
    Scene scene;
    int32_t time;
    int32_t previousFrameEnd;
    float spinAngle;
    float isoLevel;
};

// Leaves a mark in every frame it draws, so the next one shows whether the loop cleared it.
class FakeDrawer : public Manta::FrameDrawer {
public:
    static constexpr uint32_t mark = 0x12345678;
    void drawScene(Scene scene, Manta::FrameContext& frame) override {
        // Treats the picture as 32-bit pixels without gaps between rows, which fits the 320 by 240
        // truecolour screen that SetUp insists on. The first pixel has to be read before the fill
        // below, or each entry in `found` would be this frame's own mark.
        uint32_t* pixels = reinterpret_cast<uint32_t*>(frame.screen.frame.pixels());
        drawn.push_back({scene, frame.time, frame.loop.previousFrameEnd, frame.loop.spinAngle, frame.loop.isoLevel});
        found.push_back(pixels[0]);
        std::fill(pixels, pixels + 320 * 240, mark);
    }
    // Tells the loop whether this scene overwrites the whole picture, in which case clearing can
    // be skipped. End works as "none" because the loop stops on reaching it, before drawing.
    bool coversFrame(Scene scene) override { return scene == covering; }
    Scene covering = Scene::End;  // none
    void applyEffects(Manta::FrameContext& frame) override {
        // Guards the call to back() below, which is undefined on an empty vector, and reports
        // effects that run before a scene has been drawn.
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.back().time, frame.time) << "effects follow the frame's scene";
        ++effects;
    }
    std::vector<Drawn> drawn;
    std::vector<uint32_t> found;  // the first pixel of each frame as its scene began
    int effects = 0;
};

// Moves the manual counter (1000 ticks a second: ticks are milliseconds) to the next reading
// at each frame's start; `held` says which keys are down during frame n.
class Script : public Manta::FrameSink {
public:
    explicit Script(std::vector<int32_t> times) : times_(std::move(times)) {}
    // Once the listed readings run out, the clock is put at the show's length, so a script that is
    // too short ends the loop instead of running on. The count goes up after the reading is set,
    // so frame() returns 1 throughout the first frame.
    void frameStarted() override {
        const int32_t time = frame_ < times_.size() ? times_[frame_] : Manta::showLength;
        Platform::useManualCounter(time, 1000);
        ++frame_;
    }
    // Keeps the number of pixels the console holds after each presentation; 320 * 240 means that a
    // full picture arrived.
    void framePresented(Scene, int32_t, Manta::Screen& screen) override {
        pictures.push_back(screen.console.picture().pixels.size());
    }
    size_t frame() const { return frame_; }
    std::vector<size_t> pictures;

private:
    std::vector<int32_t> times_;
    size_t frame_ = 0;
};

// Joins a headless screen, a scripted clock and the fake drawer to a real MainLoop. The clock is
// optional so that it can be built in SetUp, after the counter has been switched to manual; a
// plain member would be built before that.
class MainLoopTest : public testing::Test {
protected:
    void SetUp() override {
        ptc::setBackend(ptc::Backend::Headless);
        Manta::ScreenSetup setup;
        setup.width = 320;
        setup.height = 240;
        setup.mode = 16;
        screen.open(setup);
        ASSERT_EQ(screen.mode, Manta::Screen::ActiveTruecolour);
        // The counter stands at 0 when the clock is reset, so the times the loop sees equal the
        // script's readings without an offset.
        Platform::useManualCounter(0, 1000);
        clock.emplace();
        clock->reset();
    }
    // The key source and the counter are global to the process, so they are put back for the tests
    // that follow.
    void TearDown() override {
        Platform::setKeySource(nullptr);
        Platform::useRealCounter();
    }
    // A pacer rate of 0 adds no waiting. The count and the state are copied out because the loop
    // is destroyed on return, and the tests look at them afterwards.
    void run(Script& script) {
        Manta::FramePacer pacer(0);
        Manta::MainLoop loop(screen, *clock, drawer, pacer, &script);
        loop.run();
        presented = loop.framesPresented;
        state = loop.state;
    }

    Manta::Screen screen;
    std::optional<Manta::FrameClock> clock;
    FakeDrawer drawer;
    int64_t presented = 0;
    Manta::LoopState state;
};

// Four of the six readings lie inside the show. The fifth, 165000, ends the loop, so 170000 is not
// reached.
TEST_F(MainLoopTest, SchedulesBoundariesAndEndsAtTheShowsLengthWithoutDrawing) {
    Script script({0, 48499, 48500, 164999, 165000, 170000});
    run(script);
    ASSERT_EQ(drawer.drawn.size(), 4u);
    const Drawn expected[] = {
        {Scene::Opening, 0, 0, 0, 0}, {Scene::Opening, 48499, 0, 0, 0}, {Scene::Fire, 48500, 48499, 0, 0},
        {Scene::Alien, 164999, 48500, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(drawer.drawn[i].scene, expected[i].scene) << i;
        EXPECT_EQ(drawer.drawn[i].time, expected[i].time) << i;
        // The reading after presenting: on this clock, the frame's own time.
        EXPECT_EQ(drawer.drawn[i].previousFrameEnd, i == 0 ? 0 : expected[i - 1].time) << i;
    }
    EXPECT_EQ(drawer.effects, 4);
    EXPECT_EQ(presented, 4);
    EXPECT_EQ(script.frame(), 5u) << "the frame at 165000 reads the clock, then ends the loop";
    EXPECT_EQ(script.pictures, std::vector<size_t>(4, 320 * 240)) << "each drawn frame was presented";
    EXPECT_EQ(state.previousFrameEnd, 164999);
}

// The first frame finds 0. The two Fire frames find the mark of the frame before them, because a
// covering scene is not cleared for. Metaballs at 73000 does not cover the picture, so it finds 0
// again, and 165000 ends the run.
TEST_F(MainLoopTest, ClearsTheFrameUnlessTheScenesDrawingCoversIt) {
    drawer.covering = Scene::Fire;
    Script script({0, 48500, 48600, 73000, 165000});
    run(script);
    EXPECT_EQ(drawer.found, (std::vector<uint32_t>{0, FakeDrawer::mark, FakeDrawer::mark, 0}));
}

TEST_F(MainLoopTest, KeysActOnEveryFrameWhileHeld) {
    const struct {
        int key;
        float spin;  // after ten frames held
        float iso;
    } rows[] = {
        {Platform::KeyQ, 40, 0.30599999f},
        {Platform::KeyA, -10, 0.30599999f},
        {Platform::KeyW, 0, 0},  // iso computed below, as the loop adds in single precision
        {Platform::KeyE, 0, 0},
    };
    for (const auto& row : rows) {
        drawer.drawn.clear();
        Script script(std::vector<int32_t>(10, 1000));
        int key = row.key;
        // The source refers to this round's script, so it must be replaced before it is asked
        // again after the round ends; the next row or TearDown does that. Escape gets false here
        // because it is not the row's key. The key is released when the eleventh frame starts, the
        // one that ends the loop.
        Platform::setKeySource([&, key](int asked) { return asked == key && script.frame() <= 10; });
        run(script);
        ASSERT_EQ(drawer.drawn.size(), 10u);
        float iso = 0.30599999f;
        // Repeats the ten additions in float because the comparison below is exact: ten rounded
        // steps of 0.01f need not equal one step of 0.1f. Spin moves in whole numbers, 4 up or 1
        // down a frame, and needs no such care.
        for (int i = 0; i < 10; ++i) iso += key == Platform::KeyW ? 0.01f : key == Platform::KeyE ? -0.01f : 0.0f;
        EXPECT_EQ(state.spinAngle, row.spin) << char(key);
        EXPECT_EQ(state.isoLevel, iso) << char(key);
        // Applied before the scene is drawn: the first frame already sees one step.
        EXPECT_EQ(drawer.drawn[0].spinAngle, row.spin / 10) << char(key);
    }
}

TEST_F(MainLoopTest, EscapeIsTestedAfterEachPresentedFrame) {
    Script script(std::vector<int32_t>(100, 5000));
    // The key goes down when the third frame starts, yet that frame is still drawn and presented
    // before the loop looks at Escape. With 100 readings at 5000, the show's length cannot be what
    // ends the run.
    Platform::setKeySource([&](int key) { return key == Platform::KeyEscape && script.frame() >= 3; });
    run(script);
    EXPECT_EQ(presented, 3);
    EXPECT_EQ(drawer.drawn.size(), 3u);
}

TEST_F(MainLoopTest, EscapeHeldOnEntryDrawsAndPresentsNothing) {
    Script script({0});
    Platform::setKeySource([](int key) { return key == Platform::KeyEscape; });
    run(script);
    EXPECT_EQ(presented, 0);
    EXPECT_TRUE(drawer.drawn.empty());
    EXPECT_EQ(script.frame(), 0u) << "not even the clock is read";
    EXPECT_TRUE(screen.console.picture().pixels.empty());
}

// Times are rounded from the frame's number and not summed from rounded steps: frame 2 at 30 a
// second is 66.67 ms, expected as 67, while adding 33 twice would give 66.
TEST(FramePacer, VirtualCounterMovesOneFrameAtEachPointAfterTheFirst) {
    Platform::useVirtualCounter(30);
    Manta::FrameClock clock;
    clock.reset();
    Manta::FramePacer pacer(0);  // the virtual counter moves whatever the live rate
    const int32_t expected[] = {0, 33, 67, 100, 133};
    for (int32_t time : expected) {
        pacer.wait();
        EXPECT_EQ(clock.elapsed(), time);
        EXPECT_EQ(clock.elapsed(), time) << "the counter stands still within a frame";
    }
    Platform::useRealCounter();
}

TEST(FramePacer, LiveRateWaitsAFramePeriodBetweenPointsAndZeroNever) {
    using namespace std::chrono;
    Manta::FramePacer paced(50);
    auto start = steady_clock::now();
    // Six points enclose five periods of 20 ms, hence the 100 ms below. The paced check has just a
    // lower bound, since a sleep may overrun on a busy machine.
    for (int i = 0; i < 6; ++i) paced.wait();  // the first point does not wait
    EXPECT_GE(steady_clock::now() - start, milliseconds(100));

    Manta::FramePacer unpaced(0);
    start = steady_clock::now();
    // Even a 1 ms wait at each point would add up to about a second, far over the 50 ms allowed.
    for (int i = 0; i < 1000; ++i) unpaced.wait();
    EXPECT_LT(steady_clock::now() - start, milliseconds(50));
}

}  // namespace
