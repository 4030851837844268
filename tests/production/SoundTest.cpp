// Our BASS layer and the offline renderer, with a module the test writes itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>

#include "app/FrameClock.h"
#include "app/Recorder.h"
#include "platform/Bass.h"
#include "platform/ModuleRenderer.h"
#include "platform/WindowSystem.h"
#include "tests/production/TestSupport.h"

namespace {

using namespace Platform;
using ProductionTest::ScratchDirectory;

// Drives the BASS-style layer, the offline module renderer and the virtual frame clock against a
// small module generated in memory, so results can be checked to the sample. The BASS tests share
// one process-wide library state: init, load, play, stop and free must come in that order, and the
// fixture frees it after each test. Renderer tests create their own scratch directory first,
// because it becomes the working directory that the relative file names resolve against. The
// frame-time tests touch no files; they compare pure arithmetic with a clock stepped by hand.
class BassTest : public testing::Test {
protected:
    void SetUp() override { ProductionTest::writeFile("brisas.it", ProductionTest::tinyModule()); }
    void TearDown() override { BASS_Free(); }
    // Built before SetUp and destroyed after TearDown, so brisas.it is written inside it and the
    // library is freed before the directory goes.
    ScratchDirectory scratch{"bass"};
};

TEST_F(BassTest, NoSoundDeviceLoadsPlaysStopsAndFrees) {
    EXPECT_EQ(BASS_GetVersion(), 0x80000u);
    ASSERT_NE(BASS_Init(bassNoSoundDevice, 44100, 0, nullptr), 0);
    EXPECT_EQ(BASS_Init(bassNoSoundDevice, 44100, 0, nullptr), 0) << "already initialised";
    EXPECT_NE(BASS_Start(), 0);
    const uint32_t music = BASS_MusicLoad(0, "brisas.it", 0, 0, bassMusicRamp);
    ASSERT_NE(music, 0u);
    EXPECT_NE(BASS_MusicPlayEx(music, 0, bassMusicLoop, 1), 0);
    // The module's order list is order 0 and the end marker, so 5 lies past it.
    EXPECT_EQ(BASS_MusicPlayEx(music, 5, bassMusicLoop, 1), 0) << "order 5 does not exist";
    EXPECT_EQ(BASS_MusicPlayEx(music + 1, 0, bassMusicLoop, 1), 0) << "no such handle";
    EXPECT_NE(BASS_ChannelStop(music), 0);
    BASS_MusicFree(music);
    EXPECT_EQ(BASS_MusicPlayEx(music, 0, 0, 1), 0) << "freed";
    const uint32_t again = BASS_MusicLoad(0, "brisas.it", 0, 0, 0);
    // With a reused number, a stale handle kept by a caller would silently control the new music.
    EXPECT_NE(again, music) << "handles are not reused";
    EXPECT_NE(BASS_Stop(), 0);
    BASS_Free();
    EXPECT_EQ(BASS_MusicPlayEx(again, 0, 0, 1), 0) << "everything went with BASS_Free";
    EXPECT_EQ(BASS_Start(), 0);
}

TEST_F(BassTest, LoadFailsWithZeroForMissingDamagedOrUninitialised) {
    EXPECT_EQ(BASS_MusicLoad(0, "brisas.it", 0, 0, 1), 0u) << "before BASS_Init";
    ASSERT_NE(BASS_Init(bassNoSoundDevice, 44100, 0, nullptr), 0);
    EXPECT_EQ(BASS_MusicLoad(0, "missing.it", 0, 0, 1), 0u);
    // Long enough to hold a header, but without the IMPM signature the module starts with.
    ProductionTest::writeFile("noise.it", std::vector<uint8_t>(3000, 0x5A));
    EXPECT_EQ(BASS_MusicLoad(0, "noise.it", 0, 0, 1), 0u);
    ProductionTest::writeFile("empty.it", {});
    EXPECT_EQ(BASS_MusicLoad(0, "empty.it", 0, 0, 1), 0u);
    // From memory, with an offset into the block.
    std::vector<uint8_t> block(16, 0);
    const std::vector<uint8_t> module = ProductionTest::tinyModule();
    block.insert(block.end(), module.begin(), module.end());
    // Offset 16 skips the zero padding, and the length counts the module alone, not the padding.
    EXPECT_NE(BASS_MusicLoad(1, block.data(), 16, uint32_t(module.size()), 1), 0u);
    // A block in memory needs its length, whereas the file loads pass 0.
    EXPECT_EQ(BASS_MusicLoad(1, block.data(), 16, 0, 1), 0u);
    EXPECT_EQ(BASS_Init(-3, 44100, 0, nullptr), 0) << "unknown device";
}

// Whatever this machine has: either the default output plays the module, or it fails and
// the fall-back says so in one line, without alsa-lib's complaints.
TEST_F(BassTest, DefaultDevicePlaysOrFallsBackQuietly) {
    // The capture spans both BASS_Init calls, so anything printed by the failed attempt also lands
    // in the exact comparison below.
    testing::internal::CaptureStderr();
    const bool opened = BASS_Init(bassDefaultDevice, 44100, 0, nullptr) != 0;
    const bool fellBack = !opened && BASS_Init(bassNoSoundDevice, 44100, 0, nullptr) != 0;
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened || fellBack);
    if (!opened) {
        EXPECT_EQ(errors, "no audio device: playing without sound\n");
        return;
    }
    BASS_Start();
    const uint32_t music = BASS_MusicLoad(0, "brisas.it", 0, 0, bassMusicRamp);
    ASSERT_NE(music, 0u);
    ASSERT_NE(BASS_MusicPlayEx(music, 0, bassMusicLoop, 1), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // 4096 frames last about 93 ms at 44100 Hz; the two-second deadline keeps a stalled device
    // from hanging the test.
    while (bassMixedFrames() < 4096 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(bassMixedFrames(), 4096u) << "the callback mixes";
    BASS_ChannelStop(music);
    BASS_MusicFree(music);
    BASS_Stop();
}

TEST(ModuleRenderer, SamplesPerFrameAddUpWithoutDrift) {
    // The first sample is frame * 44100 / fps rounded down, computed from the frame number each
    // time. At 24 fps frame 1 starts at 1837 (from 1837.5), yet frame 24 is exactly 44100; adding
    // 1837 per frame would give 44088, 12 samples short.
    const struct {
        int fps;
        int64_t frame;
        int64_t first;
    } rows[] = {{60, 1, 735}, {30, 1, 1470}, {30, 4950, 165 * 44100}, {60, 9900, 165 * 44100},
                {7, 1, 6300}, {7, 7, 44100},  {24, 1, 1837},          {24, 24, 44100}};
    for (const auto& row : rows)
        EXPECT_EQ(ModuleRenderer::firstSample(row.frame, row.fps), row.first) << row.fps << " " << row.frame;
}

TEST(ModuleRenderer, RendersTheSameAudioEveryTimeAndSkipsSampleExactly) {
    ScratchDirectory scratch("renderer");
    ProductionTest::writeFile("brisas.it", ProductionTest::tinyModule());
    constexpr int64_t frames = 3000;
    // Stereo samples are interleaved, so each frame takes two int16_t values and frame 1234 starts
    // at index 2468.
    std::vector<int16_t> whole(frames * 2), tail((frames - 1234) * 2);
    ModuleRenderer first("brisas.it");
    first.render(whole.data(), frames);
    ModuleRenderer second("brisas.it");
    second.skip(1234);
    second.render(tail.data(), frames - 1234);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + 1234 * 2));
    int peak = 0;
    for (int16_t s : whole) peak = std::max(peak, std::abs(int(s)));
    // Without this, two silent buffers would pass the comparison above.
    EXPECT_GT(peak, 1000) << "the module sounds";
    EXPECT_THROW(ModuleRenderer("missing.it"), std::runtime_error);
}

TEST(ModuleRenderer, WavFileHoldsExactlyTheRequestedSamples) {
    ScratchDirectory scratch("wav");
    ProductionTest::writeFile("brisas.it", ProductionTest::tinyModule());
    renderModuleToWav("brisas.it", "out.wav", 100, 44100 + 17);
    const std::vector<uint8_t> wav = ProductionTest::readFile("out.wav");
    // A 44-byte header, then 4 bytes per stereo frame: 44 + 44117 * 4 = 176512.
    ASSERT_EQ(wav.size(), 44u + (44100 + 17) * 4);
    // Reads little-endian; the top byte is widened to unsigned before the shift because 0x80 or
    // more shifted by 24 does not fit a signed int.
    auto u32 = [&](size_t at) { return uint32_t(wav[at]) | wav[at + 1] << 8 | wav[at + 2] << 16 | uint32_t(wav[at + 3]) << 24; };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8-byte start, the tag and the size field.
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(40), (44100u + 17) * 4);
    // The same samples as a renderer that skipped the first 100.
    ModuleRenderer renderer("brisas.it");
    renderer.skip(100);
    std::vector<int16_t> expected((44100 + 17) * 2);
    renderer.render(expected.data(), 44100 + 17);
    EXPECT_EQ(std::memcmp(wav.data() + 44, expected.data(), expected.size() * 2), 0);
}

// The recorder cuts the audio by its own reckoning of the frames' times; it must agree with
// the frame clock on the virtual counter.
TEST(VirtualFrameTime, AgreesWithTheFrameClockOnTheVirtualCounter) {
    for (int fps : {1, 7, 24, 30, 60, 144}) {
        Platform::useVirtualCounter(fps);
        Manta::FrameClock clock;
        clock.reset();
        // Runs just past three seconds; rates such as 7, 24 and 144 have frame times that are not
        // whole milliseconds, so a rounding difference would show.
        for (int64_t frame = 0; frame < 3 * fps + 5; ++frame) {
            ASSERT_EQ(clock.elapsed(), Manta::virtualFrameTime(frame, fps)) << fps << " " << frame;
            Platform::stepVirtualCounter();
        }
    }
    // The counter choice is global, so later tests would otherwise read the virtual one.
    Platform::useRealCounter();
    EXPECT_EQ(Manta::firstFrameAt(165000, 30), 4950);
    EXPECT_EQ(Manta::firstFrameAt(165000, 60), 9900);
    EXPECT_EQ(Manta::firstFrameAt(165000, 7), 1155);
    EXPECT_EQ(Manta::firstFrameAt(0, 60), 0);
    EXPECT_EQ(Manta::firstFrameAt(17, 60), 1);  // frame 1 reads 17 ms
    // Frame 1 is already past at 18 ms, so the search rounds up to the next frame.
    EXPECT_EQ(Manta::firstFrameAt(18, 60), 2);
}

// Frame times are 64-bit: past 2^31 ms they neither wrap nor stop a search for a frame.
TEST(VirtualFrameTime, DoesNotWrapAtTwoToTheThirtyOneMilliseconds) {
    // 128849019 * 1000 / 60 is exactly 2147483650, two past 2^31; the frame before reads about
    // 2147483633, so this is also the first frame at or after INT32_MAX.
    ASSERT_EQ(Manta::virtualFrameTime(128849019, 60), int64_t(2147483650));
    EXPECT_EQ(Manta::firstFrameAt(INT32_MAX, 60), 128849019);
    EXPECT_EQ(Manta::virtualFrameTime(int64_t(1) << 40, 1000), int64_t(1) << 40);
}

// The module is read whole, so only a regular file of a bounded size is read at all: a
// directory, a device that never ends or a FIFO nobody writes to give nothing, at once.
TEST(ModuleRenderer, ReadsOnlyRegularFilesOfBoundedSize) {
    ScratchDirectory scratch("module-file");
    ProductionTest::writeFile("brisas.it", ProductionTest::tinyModule());
    EXPECT_EQ(readModuleFile("brisas.it").size(), ProductionTest::tinyModule().size());
    std::filesystem::create_directory("directory.it");
    EXPECT_TRUE(readModuleFile("directory.it").empty());
    std::filesystem::create_symlink("/dev/zero", "zero.it");
    EXPECT_TRUE(readModuleFile("zero.it").empty());
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that did not
    // check the file type would hang here.
    ASSERT_EQ(mkfifo("fifo.it", 0600), 0);
    EXPECT_TRUE(readModuleFile("fifo.it").empty());
    ProductionTest::writeFile("huge.it", {});
    // One byte over the limit, the smallest size that must be refused.
    ASSERT_EQ(truncate("huge.it", off_t(maxModuleBytes) + 1), 0);  // sparse: costs no disk
    EXPECT_TRUE(readModuleFile("huge.it").empty());
}

}  // namespace
