// Live play without a display: who paces the loop, where the clock's zero lies at the speaker,
// a lost audio device, the picture's placement and the options that set them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/DemoMain.h"
#include "app/FrameClock.h"
#include "app/MainLoop.h"
#include "app/Options.h"
#include "live/LivePlay.h"
#include "platform/Bass.h"
#include "platform/Presentation.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"
#include "tests/production/TestSupport.h"

namespace {

using ProductionTest::FakeSound;

// At 60 fps half a percent is 0.3 Hz, so 59.7 and 60.3 Hz still pass while 59.6 and 60.4 do not. A
// whole multiple such as 30 fps at 60 Hz is refused too, as is a zero on either side, and without
// vsync the refresh rate does not matter.
TEST(Pacing, TheVsyncdPresentPacesOnlyWithinHalfAPercentOfTheRate) {
    const struct {
        int fps;
        double refreshHz;
        bool vsync;
        bool presentPaces;
    } rows[] = {
        {60, 60.0, true, true},    {60, 59.94, true, true},  {60, 60.3, true, true},   {60, 59.7, true, true},
        {60, 59.6, true, false},   {60, 60.4, true, false},  {60, 75.0, true, false},  {60, 120.0, true, false},
        {60, 144.0, true, false},  {60, 50.0, true, false},  {30, 60.0, true, false},  {75, 75.0, true, true},
        {144, 143.9, true, true},  {60, 0.0, true, false},   {0, 60.0, true, false},   {60, 60.0, false, false},
        {60, 59.94, false, false}, {75, 75.0, false, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Manta::presentPacesLoop(row.fps, row.refreshHz, row.vsync), row.presentPaces)
            << row.fps << " fps at " << row.refreshHz << " Hz, vsync " << row.vsync;
}

// A present that does not wait after all leaves the pacing to the pacer again.
TEST(Pacing, PresentsThatDoNotWaitHandThePacingBack) {
    Platform::useRealCounter();
    Manta::FramePacer pacer(200);
    pacer.letPresentPace(true);
    // Nothing is presented between these waits, so nothing holds them to a display's rhythm. The
    // loop ends at the first wait that takes the pacing back; the bound of 30 lets the test fail
    // instead of running on.
    for (int i = 0; i < 30 && pacer.presentPaces(); ++i) pacer.wait();
    EXPECT_FALSE(pacer.presentPaces());
}

// The manual counter ticks in microseconds here.
int32_t readingAt(Manta::FrameClock& clock, int64_t microseconds) {
    // Each call puts the counter at an absolute value and leaves the clock's zero alone, so one
    // clock can be read at several times. The reading is in milliseconds: 100000 counts after the
    // zero give 100.
    Platform::useManualCounter(microseconds, 1000000);
    return clock.elapsed();
}

// The zero is latency plus offset, in microseconds: 40 ms and -30 ms give 10000. With 40 and -100
// it lies 60 ms before the music starts, so the clock is already positive when the first sample is
// sent.
TEST(SpeakerClock, ZeroLiesTheLatencyAfterTheMusicStartsMovedByTheOffset) {
    const struct {
        uint32_t latencyMs;
        int32_t avOffsetMs;
        int64_t zeroAtUs;  // the counter at which the clock reads 0
    } rows[] = {{40, 0, 40000}, {40, 60, 100000}, {40, -30, 10000}, {40, -100, -60000}, {0, 0, 0}, {23, 200, 223000}};
    for (const auto& row : rows) {
        Platform::useManualCounter(0, 1000000);  // the music starts at counter 0
        Manta::FrameClock clock;
        clock.reset();
        // The shift is applied to the zero that reset() has just taken at counter 0, so it has to
        // follow the reset.
        Manta::moveClockZero(clock, Manta::speakerDelayMs(row.latencyMs, row.avOffsetMs));
        // Before its zero the clock reads below 0 and is not held at 0.
        EXPECT_LT(readingAt(clock, row.zeroAtUs - 1000), 0) << row.latencyMs << " " << row.avOffsetMs;
        EXPECT_EQ(readingAt(clock, row.zeroAtUs), 0) << row.latencyMs << " " << row.avOffsetMs;
        EXPECT_EQ(readingAt(clock, row.zeroAtUs + 100000), 100) << row.latencyMs << " " << row.avOffsetMs;
    }
    // The counter is shared by the whole process; a manual one left behind would stand still for
    // later tests.
    Platform::useRealCounter();
}

uint32_t fortyMilliseconds() { return 40; }

// On the real counter: a sound layer that reports 40 ms holds the loop back until the clock's
// zero, 40 ms after the music started (plus the offset); the first reading is then 0, or as
// much more as the wait and the reading took beyond the zero (a busy machine can take the core
// away in between).
TEST(SpeakerClock, TheLoopBeginsWhenTheFirstSampleIsHeard) {
    Platform::useRealCounter();
    // This is a copy of the fake's table, so replacing outputLatency below does not reach the
    // other tests that use FakeSound.
    Platform::SoundLibrary sound = FakeSound::library();
    sound.outputLatency = fortyMilliseconds;
    for (int32_t offset : {0, 30, -30}) {
        Manta::Options options;
        options.avOffsetMs = offset;
        Manta::FrameClock clock;
        Manta::LivePlay live(options, 60, sound, clock, 7, Platform::bassMusicLoop);
        EXPECT_EQ(live.delayMs(), 40 + offset);
        // Taken before the clock's own reset, so that the span measured from here is never shorter
        // than the one the clock has seen.
        const int64_t reset = Manta::monotonicNanoseconds();
        clock.reset();
        const int64_t started = Manta::monotonicNanoseconds();
        live.musicStarted();
        const int64_t waited = Manta::monotonicNanoseconds() - started;
        const int32_t first = clock.elapsed();
        const int64_t readMs = (Manta::monotonicNanoseconds() - reset) / 1000000;
        // `started` is read after the reset, so the wait may come out slightly shorter than the
        // delay; one millisecond is allowed for that. The offsets 0, 30 and -30 ask for at least
        // 39, 69 and 9 ms.
        EXPECT_GE(waited, int64_t(std::max(40 + offset, 0) - 1) * 1000000) << offset;
        if (offset >= -40) {
            EXPECT_GE(first, 0) << offset;
            // With offset 30 the zero lies 70 ms after the reset. If the reading is over 72 ms
            // after `reset`, the clock may say at most 72 - 70 + 1 = 3, the last millisecond
            // making up for the division's truncation.
            EXPECT_LE(first, readMs - (40 + offset) + 1) << offset << ": read right after the zero";
        } else {
            EXPECT_GE(first, -(40 + offset));
        }
    }
}

// The scratch directory is a member, so it exists before SetUp() writes the module under a
// relative name.
class LiveWithoutDisplay : public testing::Test {
protected:
    void SetUp() override {
        ProductionTest::writeFile("brisas.it", ProductionTest::tinyModule());
        ptc::setBackend(ptc::Backend::Headless);
        Platform::useVirtualCounter(1);  // the whole show in 165 frames
    }
    // Key source, counter, backend and environment belong to the process, not to the fixture. They
    // are put back here because TearDown() also runs after a failed assertion in the test.
    void TearDown() override {
        Platform::setKeySource(nullptr);
        Platform::useRealCounter();
        ptc::setBackend(ptc::Backend::Sdl);
        unsetenv("SDL_AUDIODRIVER");
    }
    ProductionTest::ScratchDirectory data{"live"};
};

// The output device goes away mid-show (SDL's removal event, as an unplugged headset gives):
// one line on stderr, and the show plays on to its end with exit status 0.
TEST_F(LiveWithoutDisplay, ARemovedAudioDeviceLeavesTheShowRunningToItsEnd) {
    // SDL's dummy driver opens an audio device without any hardware. It has to be chosen before
    // demoMain() starts the sound.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    int escapeQueries = 0;
    Platform::setKeySource([&](int key) {
        if (key != Platform::KeyEscape) return false;
        // The Escape queries serve as a rough clock for the running show. The device is removed
        // twice, at the 40th and the 80th query, and the answer stays false so that Escape never
        // ends the show.
        if (++escapeQueries == 40 || escapeQueries == 80) Platform::bassSimulateDeviceRemoved();
        return false;
    });
    std::vector<std::string> log;
    Manta::ProductionSetup setup;
    setup.lifecycleLog = &log;
    testing::internal::CaptureStderr();
    const int status = Manta::demoMain(Manta::Options{}, setup);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << errors;
    // The whole of stderr is compared, so a second line for the second removal would fail here.
    EXPECT_EQ(errors, "audio device lost: the show goes on without sound\n");
    EXPECT_NE(std::find(log.begin(), log.end(), "frames 165"), log.end()) << "every frame after the loss too";
}

TEST_F(LiveWithoutDisplay, StatsSayWhatWasShown) {
    Platform::setKeySource([](int) { return false; });
    FakeSound::reset(nullptr);
    Manta::Options options;
    options.stats = true;
    // One frame a second over a show of 165 seconds gives the 165 frames expected below.
    options.fps = 1;
    Manta::ProductionSetup setup;
    setup.sound = &FakeSound::library();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Manta::demoMain(options, setup), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // Times differ from run to run, so these checks look for the labels and leave the measured
    // figures out.
    EXPECT_NE(out.find("frames shown: 165 in "), std::string::npos) << out;
    EXPECT_NE(out.find("late frames: "), std::string::npos) << out;
    EXPECT_NE(out.find("worst interval: "), std::string::npos) << out;
    EXPECT_NE(out.find("clock latency: 0 ms (output 0 ms, --av-offset 0 ms)"), std::string::npos) << out;
}

// For 1920x1080 and a 320x240 picture the whole factors are 6 across and 4 down; the smaller gives
// 1280x960, with (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 = 60 as borders. Fit uses the factor
// 4.5 and gets 1440x1080.
TEST(Placement, IntegerScalingShowsTheLargestWholeMultipleCentredOnBlack) {
    using Platform::Scaling;
    const struct {
        int outW, outH, picW, picH;
        Scaling scaling;
        Platform::Placement place;
    } rows[] = {
        {1920, 1080, 320, 240, Scaling::Integer, {320, 60, 1280, 960}},
        {1920, 1080, 320, 240, Scaling::Fit, {240, 0, 1440, 1080}},
        {2560, 1440, 320, 240, Scaling::Integer, {320, 0, 1920, 1440}},
        {1280, 1024, 320, 240, Scaling::Integer, {0, 32, 1280, 960}},
        {1280, 1024, 320, 240, Scaling::Fit, {0, 32, 1280, 960}},
        {1000, 700, 320, 240, Scaling::Integer, {180, 110, 640, 480}},
        {640, 480, 320, 240, Scaling::Integer, {0, 0, 640, 480}},
        {1920, 1080, 640, 480, Scaling::Integer, {320, 60, 1280, 960}},  // the 8-bit console's picture
        {300, 200, 320, 240, Scaling::Integer, {17, 0, 266, 200}},       // smaller than the picture: fit
        {0, 0, 320, 240, Scaling::Integer, {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        // An output smaller than the picture has no whole factor of 1 or more, so integer scaling
        // falls back to fit: 300x200 gives 266.67 cut to 266 wide, and (300 - 266) / 2 = 17 on the
        // left. An empty output gives an empty placement.
        const Platform::Placement p = Platform::placePicture(row.outW, row.outH, row.picW, row.picH, row.scaling);
        EXPECT_EQ(p.x, row.place.x) << row.outW << "x" << row.outH;
        EXPECT_EQ(p.y, row.place.y) << row.outW << "x" << row.outH;
        EXPECT_EQ(p.w, row.place.w) << row.outW << "x" << row.outH;
        EXPECT_EQ(p.h, row.place.h) << row.outW << "x" << row.outH;
    }
}

// The refused rows cover an unknown or missing value, a negative display, an offset out of range
// or not whole, and --from together with --bench.
TEST(LiveOptions, ParseIntoThePresentationAndSync) {
    const struct {
        std::vector<const char*> args;
        bool ok;
        bool vsync, fit;
        int display;  // -1: none given
        int32_t avOffset, from;
        bool stats;
    } rows[] = {
        {{}, true, true, false, -1, 0, 0, false},
        {{"--no-vsync", "--scale", "fit", "--display", "1", "--av-offset", "-120", "--stats"}, true, false, true, 1,
         -120, 0, true},
        {{"--scale", "integer", "--av-offset", "250"}, true, true, false, -1, 250, 0, false},
        {{"--from", "100000"}, true, true, false, -1, 0, 100000, false},  // live, without --record
        {{"--scale", "stretch"}, false, false, false, -1, 0, 0, false},
        {{"--scale"}, false, false, false, -1, 0, 0, false},
        {{"--display", "-1"}, false, false, false, -1, 0, 0, false},
        {{"--display", "x"}, false, false, false, -1, 0, 0, false},
        {{"--av-offset", "20000"}, false, false, false, -1, 0, 0, false},
        {{"--av-offset", "1.5"}, false, false, false, -1, 0, 0, false},
        {{"--from", "1000", "--bench"}, false, false, false, -1, 0, 0, false},
    };
    for (const auto& row : rows) {
        // The program's name takes the first place, as in main().
        std::vector<const char*> argv = {"brisas"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        Manta::Options options;
        std::string error;
        const Manta::ParseResult result = Manta::parseOptions(int(argv.size()), argv.data(), options, error);
        // An empty argument list has no first element to name the row by.
        const std::string what = row.args.empty() ? "(none)" : row.args[0];
        ASSERT_EQ(result == Manta::ParseResult::Run, row.ok) << what << ": " << error;
        if (!row.ok) {
            // A refusal has to explain itself. The option values are not compared after one, so
            // the remaining columns of those rows are mere fillers.
            EXPECT_FALSE(error.empty()) << what;
            continue;
        }
        EXPECT_EQ(options.vsync, row.vsync) << what;
        EXPECT_EQ(options.fitScaling, row.fit) << what;
        // A missing display turns into -1, which cannot be mistaken for a given one because the
        // parser refuses negative numbers.
        EXPECT_EQ(options.display.value_or(-1), row.display) << what;
        EXPECT_EQ(options.avOffsetMs, row.avOffset) << what;
        EXPECT_EQ(options.fromMs, row.from) << what;
        EXPECT_EQ(options.stats, row.stats) << what;
    }
}

}  // namespace
