// The frame clock's rounding, and the platform's counters and random generator.
#include <gtest/gtest.h>

#include "app/FrameClock.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"

namespace {

struct ManualCounter : ::testing::Test {
    // The counter is global to the platform layer, so it is restored after each test, also after a
    // failed assertion, or later tests would read a frozen clock.
    void TearDown() override { Platform::useRealCounter(); }
};

}  // namespace

using ClockTest = ManualCounter;

TEST_F(ClockTest, RoundsToTheNearestMillisecond) {
    struct Case {
        int64_t ticks;
        int32_t ms;
    };
    // At 3579545 ticks a second, half a second is 1789772.5 ticks, and the values on both sides
    // round to 500. One millisecond is 3579.545 ticks, so 1789 lies just under half and gives 0,
    // while 1790 gives 1.
    const Case cases[] = {{0, 0}, {1789773, 500}, {1789772, 500}, {1790, 1}, {1789, 0}, {3579545, 1000}};
    for (const Case& c : cases) {
        // Starting at 1000 and not 0 shows that the difference from reset is measured.
        Platform::useManualCounter(1000, 3579545);
        Manta::FrameClock clock;
        clock.reset();
        Platform::useManualCounter(1000 + c.ticks, 3579545);
        EXPECT_EQ(clock.elapsed(), c.ms) << c.ticks << " ticks";
    }
}

TEST_F(ClockTest, ReadsPastTheThirtyTwoBitWrapOfANanosecondCounter) {
    Platform::useManualCounter(0, 1000000000);
    Manta::FrameClock clock;
    clock.reset();
    clock.offset = 5;
    // 165 seconds in nanoseconds is far above 2^32, so a difference cut to 32 bits would be wrong.
    // The result is 165000 ms plus the offset of 5.
    Platform::useManualCounter(165'000'000'000, 1000000000);
    EXPECT_EQ(clock.elapsed(), 165005);
    clock.reset();
    EXPECT_EQ(clock.offset, 0);
}

TEST_F(ClockTest, VirtualCounterStepsExactlyOneFrame) {
    Platform::useVirtualCounter(60);
    Manta::FrameClock clock;
    clock.reset();
    EXPECT_EQ(clock.elapsed(), 0);
    EXPECT_EQ(clock.elapsed(), 0);  // stands still within a frame
    // 60 * 165 = 9900 frames make exactly 165 seconds. Adding a rounded 16 or 17 ms per frame
    // would drift; the next frame gives 165016.67, rounded to 165017.
    for (int i = 0; i < 60 * 165; ++i) Platform::stepVirtualCounter();
    EXPECT_EQ(clock.elapsed(), 165000);  // no drift from the 1/60 s steps
    Platform::stepVirtualCounter();
    EXPECT_EQ(clock.elapsed(), 165017);
}

TEST_F(ClockTest, RealCounterNeverGoesBack) {
    Manta::FrameClock clock;
    clock.reset();
    int32_t last = clock.elapsed();
    EXPECT_LE(last, 1);
    for (int i = 0; i < 1000; ++i) {
        int32_t now = clock.elapsed();
        // Equal readings are fine, as many calls fall within the same millisecond.
        EXPECT_GE(now, last);
        last = now;
    }
}

TEST(Random, ReproducesTheGeneratorsFirstOutputsForSeedOne) {
    // The generator's state is global, so the seed must be set before its outputs can be compared.
    Platform::seedRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected) EXPECT_EQ(Platform::nextRandom(), value);
}

TEST(Paths, SplitAndJoin) {
    struct Case {
        const char *path, *directory, *base, *extension;
    };
    // The directory keeps its final slash and the extension its dot, so joining is plain
    // concatenation. Only the last dot after the last slash counts: "a.b/c" has no extension, and
    // "x.tar.gz" splits before ".gz".
    const Case cases[] = {
        {"Front", "", "Front", ""},
        {"Front.jpg", "", "Front", ".jpg"},
        {"data/sub/flare.TGA", "data/sub/", "flare", ".TGA"},
        {"a.b/c", "a.b/", "c", ""},
        {"/abs/x.tar.gz", "/abs/", "x.tar", ".gz"},
    };
    for (const Case& c : cases) {
        Platform::PathParts parts = Platform::splitPath(c.path);
        EXPECT_EQ(parts.directory, c.directory) << c.path;
        EXPECT_EQ(parts.base, c.base) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
        EXPECT_EQ(Platform::joinPath(parts), c.path);
    }
}
