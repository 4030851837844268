// Recording and the bench through the whole production, on the virtual clock and the headless
// console, with the real sound layer and a module the test writes itself.
#include <gtest/gtest.h>

#include <csignal>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "app/Bench.h"
#include "app/DemoMain.h"
#include "app/Recorder.h"
#include "app/SceneSet.h"
#include "display/Screen.h"
#include "platform/ModuleRenderer.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"
#include "tests/production/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using ProductionTest::namesIn;
using ProductionTest::ScratchDirectory;

class RecordTest : public testing::Test {
protected:
    void SetUp() override {
        ProductionTest::writeFile("brisas.it", ProductionTest::tinyModule());
        // No key is ever down, so a recording runs to the show's end unless a test installs a key
        // source of its own.
        Platform::setKeySource([](int) { return false; });
    }
    // A run through demoMain() can leave process-wide settings changed; the next test must find
    // the real counter, the SDL backend and no key source pointing into a finished test.
    void TearDown() override {
        Platform::setKeySource(nullptr);
        Platform::useRealCounter();
        ptc::setBackend(ptc::Backend::Sdl);
    }
    // Runs the production in this process and returns its exit status. The start time is in
    // milliseconds, and the seed is fixed so that it does not vary between runs. Both output
    // pointers may be null.
    int record(const std::string& target, int fps, int32_t fromMs, std::string* errors = nullptr,
               std::vector<std::string>* lifecycle = nullptr) {
        Manta::Options options;
        options.record = target;
        options.fps = fps;
        options.fromMs = fromMs;
        options.seed = 1;
        Manta::ProductionSetup setup;
        setup.lifecycleLog = lifecycle;
        // Googletest allows one stderr capture at a time, so this one is taken and ended on each
        // call, even when the caller does not want the text.
        testing::internal::CaptureStderr();
        const int status = Manta::demoMain(options, setup);
        const std::string text = testing::internal::GetCapturedStderr();
        if (errors) *errors = text;
        return status;
    }
    ScratchDirectory scratch{"record"};
};

bool ffmpegInstalled() { return std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") == 0; }

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // The name is kept as a pointer and must outlive the object, as the literals used here do. The
    // old value is copied, since setenv() may invalidate what getenv() returned.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        if (old) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        // The optional tells a variable that was unset from one that was set to nothing: the first
        // is removed again, the second gets its empty value back.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The bytes are widened before the shift because a byte promoted to int could overflow when moved
// up by 24 bits. The bytes 00 00 01 40 give 320. The caller makes sure that four bytes exist from
// `at` on.
uint32_t bigEndian32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST_F(RecordTest, DirectoryGetsEveryFrameAsPngAndTheMatchingAudio) {
    std::string errors;
    ASSERT_EQ(record("frames/", 1, 0, &errors), 0) << errors;
    EXPECT_NE(errors.find("recorded 165 frames to frames/"), std::string::npos) << errors;
    EXPECT_TRUE(fs::exists("frames/frame_00000.png"));
    EXPECT_TRUE(fs::exists("frames/frame_00164.png"));
    EXPECT_FALSE(fs::exists("frames/frame_00165.png"));
    const std::vector<uint8_t> png = ProductionTest::readFile("frames/frame_00100.png");
    // The height below is read from bytes 20 to 23, so the size has to be checked first.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    // A PNG begins with 8 bytes of signature, then the header chunk's 4-byte length and 4-byte
    // type, which puts the width at 16 and the height at 20.
    EXPECT_EQ(bigEndian32(png, 16), 320u);
    EXPECT_EQ(bigEndian32(png, 20), 240u);
    // The WAV header takes 44 bytes, and each sample takes 4, two channels of 16 bits.
    EXPECT_EQ(fs::file_size("frames/brisas.wav"), 44u + 165u * 44100 * 4) << "165 s to the sample";
}

// At two frames a second 160000 ms is frame 320 of 330, so ten frames are written. Their files are
// numbered from 0, not from 320, and the audio starts with them: 10 times 22050 samples.
TEST_F(RecordTest, FromSimulatesEarlierFramesWithoutWritingThem) {
    ASSERT_EQ(record("late/", 2, 160000), 0);
    int pngs = 0;
    for (const auto& entry : fs::directory_iterator("late")) pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, 10) << "160.0 s to 164.5 s at two frames a second";
    EXPECT_TRUE(fs::exists("late/frame_00009.png"));
    EXPECT_EQ(fs::file_size("late/brisas.wav"), 44u + 10u * 22050 * 4);
}

TEST_F(RecordTest, VideoFileHasTheShowsLengthAndAnAudioStream) {
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    fs::create_directory("videos");
    // An older video under the same name must be replaced by a successful recording.
    ProductionTest::writeFile("videos/show.mp4", {'o', 'l', 'd'});
    std::string errors;
    ASSERT_EQ(record("videos/show.mp4", 2, 0, &errors), 0) << errors;
    EXPECT_EQ(namesIn("videos"), std::vector<std::string>{"show.mp4"}) << "no temporary is left beside it";
    fs::rename("videos/show.mp4", "show.mp4");
    // The format options make ffprobe print plain key=value lines without section marks, which the
    // searches below rely on.
    std::FILE* probe = popen(
        "ffprobe -v error -show_entries format=duration:stream=codec_type,width,height -of default=nw=1 show.mp4",
        "r");
    ASSERT_NE(probe, nullptr);
    std::string report;
    char line[256];
    while (std::fgets(line, sizeof line, probe)) report += line;
    pclose(probe);
    EXPECT_NE(report.find("codec_type=video"), std::string::npos) << report;
    EXPECT_NE(report.find("codec_type=audio"), std::string::npos) << report;
    // The video is twice as wide as the 320-pixel picture.
    EXPECT_NE(report.find("width=640"), std::string::npos) << report;
    const size_t at = report.find("duration=");
    ASSERT_NE(at, std::string::npos) << report;
    // The 9 skips "duration=". The tolerance leaves room for streams whose length is rounded to
    // whole codec frames.
    EXPECT_NEAR(std::atof(report.c_str() + at + 9), 165.0, 0.1) << report;
}

TEST_F(RecordTest, TargetsThatCannotBeRecordedSayWhyBeforeAnythingIsBuilt) {
    const char* path = std::getenv("PATH");
    // Copied before the loop changes PATH, since the pointer from getenv() may not survive that.
    const std::string savedPath = path ? path : "";
    fs::create_directories("old/");
    ProductionTest::writeFile("old/frame_00000.png", {1});
    fs::create_directories("folder.mp4");
    const bool haveFfmpeg = ffmpegInstalled();
    const struct {
        const char* target;
        const char* pathVariable;  // null: unchanged
        const char* message;
        bool needsFfmpeg;
    } rows[] = {
        {"show.mp4", "/nonexistent", "Exception: Can't record: ffmpeg is not installed", false},
        {"show.avi", nullptr, "Exception: Can't record: show.avi is neither a .mp4, .mkv or .webm file", false},
        {"missing/show.mp4", nullptr, "Exception: Can't record: cannot write in the directory of missing/show.mp4: ", true},
        {"/proc/show.mp4", nullptr, "Exception: Can't record: cannot write in the directory of /proc/show.mp4: ", true},
        {"folder.mp4", nullptr, "Exception: Can't record: folder.mp4 is a directory", true},
        {"old/", nullptr, "Exception: Can't record: old/ already holds the frames of a recording (frame_00000.png", false},
        {"/proc/frames/", nullptr, "Exception: Can't record: cannot create the directory /proc/frames/", false},
    };
    for (const auto& row : rows) {
        // These targets get their message only once ffmpeg has been found; without it they would
        // report the missing program instead. The .avi row needs no such guard, because its ending
        // is refused first.
        if (row.needsFfmpeg && !haveFfmpeg) continue;
        if (row.pathVariable) setenv("PATH", row.pathVariable, 1);
        std::string errors;
        std::vector<std::string> lifecycle;
        const int status = record(row.target, 30, 0, &errors, &lifecycle);
        // PATH is put back before the checks, so a row that hides ffmpeg does not affect the rows
        // after it.
        setenv("PATH", savedPath.c_str(), 1);
        EXPECT_EQ(status, 1) << row.target;
        EXPECT_EQ(errors.rfind(row.message, 0), 0u) << errors;
        // An empty log shows that the refusal came before the production started anything.
        EXPECT_TRUE(lifecycle.empty()) << row.target << ": found only after start-up";
    }
    EXPECT_FALSE(fs::exists("show.mp4"));
    EXPECT_FALSE(fs::exists("show.avi"));
    EXPECT_EQ(namesIn("old"), std::vector<std::string>{"frame_00000.png"});
}

// A recording that fails (here ffmpeg dies after emptying its output, as a kill or a full disk
// leaves it) says what happened, keeps the file that was there and leaves no temporary behind.
TEST_F(RecordTest, AFailedVideoKeepsTheOldFileAndSaysHowFfmpegEnded) {
    fs::create_directories("bin");
    fs::create_directories("tmp");
    {
        std::ofstream fake("bin/ffmpeg");
        // The empty loop leaves the last argument, the output file, in `last`. The script empties
        // that file, reads a million bytes of frames so that the recording is under way, and then
        // kills itself with signal 9.
        fake << "#!/bin/sh\nfor last; do :; done\n: > \"$last\"\nhead -c 1000000 >/dev/null\nkill -KILL $$\n";
    }
    fs::permissions("bin/ffmpeg", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The fake comes first in the search path, and the rest stays so that the script still finds
    // head.
    ScopedVariable searchPath("PATH", (scratch.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    // A temporary directory of its own makes any leftover audio file visible to the last check.
    ScopedVariable temporary("TMPDIR", (scratch.path() / "tmp").string());
    fs::create_directory("videos");
    ProductionTest::writeFile("videos/show.mp4", {'o', 'l', 'd'});
    std::string errors;
    EXPECT_EQ(record("videos/show.mp4", 2, 160000, &errors), 1);
    EXPECT_NE(errors.find("Can't record: ffmpeg stopped taking frames: it was killed by signal 9"), std::string::npos)
        << errors;
    EXPECT_EQ(ProductionTest::readFile("videos/show.mp4"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(namesIn("videos"), std::vector<std::string>{"show.mp4"});
    EXPECT_TRUE(namesIn("tmp").empty()) << "the temporary audio is removed";
}

TEST_F(RecordTest, AMissingTemporaryDirectoryIsReported) {
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    ScopedVariable temporary("TMPDIR", (scratch.path() / "missing").string());
    std::string errors;
    EXPECT_EQ(record("show.mp4", 1, 160000, &errors), 1);
    const std::string expected =
        "Exception: Can't record: cannot create a temporary audio file in " + (scratch.path() / "missing").string();
    EXPECT_EQ(errors.rfind(expected, 0), 0u) << errors;
    EXPECT_FALSE(fs::exists("show.mp4"));
    // Temporary files have names that begin with a dot, so none may be left in the working
    // directory.
    EXPECT_EQ(std::count_if(fs::directory_iterator("."), fs::directory_iterator(),
                            [](const fs::directory_entry& e) { return e.path().filename().string()[0] == '.'; }),
              0);
}

// A frame that cannot be written whole (here a file size limit) leaves no truncated PNG.
TEST_F(RecordTest, AFrameThatCannotBeWrittenLeavesNoPartialPicture) {
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the recorder can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // 164875 ms at 8 fps is frame 1319, the show's last. Its audio is about 5513 samples of 4
    // bytes, some 22 kB with the header. Only the soft limit is lowered, so the old one can be
    // restored without privileges.
    limit.rlim_cur = 30000;  // above the one frame's audio, below its picture
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string errors;
    const int status = record("frames/", 8, 164875, &errors);
    // Restored before any check, so that neither the test's own output nor a later test runs into
    // the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.find("Can't record: cannot write frames/frame_00000.png"), std::string::npos) << errors;
    ASSERT_TRUE(fs::is_directory("frames"));
    // The search covers the whole name, so a temporary named after the frame is found as well.
    for (const std::string& name : namesIn("frames")) EXPECT_EQ(name.find("frame_"), std::string::npos) << name;
}

// Ending early (Escape here, Ctrl-C the same way) leaves the audio as long as the frames.
TEST_F(RecordTest, AnEarlyEndCutsTheAudioToTheFramesWritten) {
    // Escape is read once before the first frame and once after each; frames before 160 s are
    // simulated, not written. Held after the fourth written frame:
    static int64_t escapeQueries, heldFrom;
    // The statics keep their values when the test is repeated in one process, so both are set
    // anew.
    escapeQueries = 0;
    // firstFrameAt() gives 320 here, so the limit is 324. Query 325 is the one after 320 simulated
    // and 4 written frames, and the first to be answered with Escape held.
    heldFrom = Manta::firstFrameAt(160000, 2) + 4;
    Platform::setKeySource([](int key) { return key == Platform::KeyEscape && ++escapeQueries > heldFrom; });
    ASSERT_EQ(record("early/", 2, 160000), 0);
    int pngs = 0;
    for (const auto& entry : fs::directory_iterator("early")) pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, 4);
    const int64_t first = Manta::firstFrameAt(160000, 2);
    // The length is the difference between two frame starts, which stays exact for rates that do
    // not divide 44100. Here it is 4 times 22050 = 88200 samples.
    const int64_t samples = Platform::ModuleRenderer::firstSample(first + pngs, 2) -
                            Platform::ModuleRenderer::firstSample(first, 2);
    EXPECT_EQ(fs::file_size("early/brisas.wav"), uint64_t(44 + samples * 4));
    const std::vector<uint8_t> wav = ProductionTest::readFile("early/brisas.wav");
    ASSERT_GE(wav.size(), 44u);
    // WAV sizes are little-endian. The data size at byte 40 must be 352800 and the RIFF size at
    // byte 4 must be 36 more, so cutting the file without correcting its header would fail here.
    EXPECT_EQ(uint32_t(wav[40]) | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24, uint32_t(samples * 4));
    EXPECT_EQ(uint32_t(wav[4]) | wav[5] << 8 | wav[6] << 16 | uint32_t(wav[7]) << 24, uint32_t(36 + samples * 4));
}

// The number after `key` in the bench's line of JSON.
double jsonNumber(const std::string& json, const std::string& key) {
    // The 3 stands for the two quotes and the colon. The opening quote keeps "p99_ms" from
    // matching inside "first_pass_p99_ms". The first match in the text wins, so a caller
    // interested in one scene passes text that starts there; a missing key gives -1.
    const size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

TEST_F(RecordTest, BenchPrintsATableOfScenesAndOneLineOfJson) {
    Manta::Options options;
    options.bench = true;
    options.fps = 1;
    testing::internal::CaptureStdout();
    const int status = Manta::demoMain(options);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    // At one frame a second each scene gets one frame per second of its window.
    const struct {
        const char* scene;
        int frames;
    } rows[] = {{"opening", 49}, {"fire", 24}, {"metaballs", 20}, {"sun", 7}, {"nova", 38}, {"alien", 27}, {"show", 165}};
    // The six scenes add up to the show's 165 frames. Each count is looked for in the table, where
    // the leading newline ties the name to the start of a row, and in the JSON.
    for (const auto& row : rows) {
        char tableRow[64], json[64];
        std::snprintf(tableRow, sizeof tableRow, "\n%-10s %8d ", row.scene, row.frames);
        std::snprintf(json, sizeof json, "\"%s\":{\"frames\":%d,", row.scene, row.frames);
        EXPECT_NE(out.find(tableRow), std::string::npos) << row.scene << "\n" << out;
        EXPECT_NE(out.find(json), std::string::npos) << row.scene << "\n" << out;
    }
    EXPECT_NE(out.find("start-up (resources loaded): "), std::string::npos) << out;
    // Starting two characters before the end skips the final newline, so the search finds the one
    // in front of the last line.
    const size_t lastLine = out.rfind('\n', out.size() - 2);
    ASSERT_NE(lastLine, std::string::npos);
    const std::string json = out.substr(lastLine + 1);
    EXPECT_EQ(json.substr(0, 8), "{\"fps\":1") << out;
    // The floors measured in the same run, and every scene's times in frame copies.
    for (const char* key : {"memcpy_ms", "jpeg_decode_ms"}) EXPECT_GT(jsonNumber(json, key), 0.0) << key << "\n" << json;
    size_t scenes = 0;
    for (size_t at = json.find("\"median_ms\":"); at != std::string::npos; at = json.find("\"median_ms\":", at + 1)) {
        ++scenes;
        // Each scene's text ends at its closing brace, so that a field missing here cannot be
        // found in the next scene instead.
        const size_t end = json.find('}', at);
        const std::string scene = json.substr(at, end - at);
        EXPECT_NE(scene.find(",\"p95_ms\":"), std::string::npos) << scene;
        EXPECT_NE(scene.find(",\"p99_ms\":"), std::string::npos) << scene;
        EXPECT_NE(scene.find(",\"median_in_copies\":"), std::string::npos) << scene;
        EXPECT_NE(scene.find(",\"first_pass_p99_ms\":"), std::string::npos) << scene;
    }
    EXPECT_EQ(scenes, std::size(rows));
    EXPECT_NE(json.find(",\"passes\":3,"), std::string::npos) << json;
}

// An interruption lands on a frame of one pass: the frame counts with its best time, and only
// the first pass's figures show it. The start-up is the first pass's, the one cold start.
TEST(BenchPasses, AFrameSlowInOnePassCountsWithItsBestTime) {
    Manta::Bench bench(60, 4096);
    Manta::Screen screen;
    for (int pass = 0; pass < Manta::Bench::passes; ++pass) {
        bench.beginPass();
        // The first pass's 5 is neither the best nor the latest value, so the expected 5.0 shows
        // which pass the report takes.
        bench.startedUp(pass == 0 ? 5 : 1);
        for (int frame = 0; frame < 50; ++frame) {
            bench.frameStarted();
            // The sleep lies between the frame's start and its presentation, so it counts as that
            // frame's time. The later passes run frame 20 without it.
            if (pass == 0 && frame == 20) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            bench.framePresented(Manta::Scene::Opening, frame * 17, screen);
        }
    }
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    bench.report(out);
    std::rewind(out);
    std::string text;
    // The character is held in an int because EOF has to differ from every byte value.
    for (int c; (c = std::fgetc(out)) != EOF;) text += char(c);
    std::fclose(out);
    // Searching backwards from "scenes" finds the brace that opens the JSON object and leaves out
    // the table printed before it.
    const std::string json = text.substr(text.rfind('{', text.find("\"scenes\"")));
    const std::string opening = json.substr(json.find("\"opening\":"));
    // Of 50 frames the 99th percentile by nearest rank is the slowest.
    EXPECT_GE(jsonNumber(opening, "first_pass_p99_ms"), 30.0) << text;
    // Frame 20 took at least 30 ms in the first pass, but its best time over the passes is far
    // shorter, so the slowest of the 50 best times stays below 30.
    EXPECT_LT(jsonNumber(opening, "p99_ms"), 30.0) << text;
    EXPECT_EQ(jsonNumber(opening, "frames"), 50) << text;
    EXPECT_DOUBLE_EQ(jsonNumber(json, "startup_ms"), 5.0) << text;
}

// Percentiles by nearest rank: p95 and p99 of 1 … 200 ms are 190 and 198 ms.
TEST(BenchSummary, PercentilesByNearestRank) {
    std::vector<double> durations;
    // The durations go in from longest to shortest, so the result cannot depend on sorted input.
    for (int i = 200; i >= 1; --i) durations.push_back(i);
    const Manta::FrameTimes t = Manta::summarise(durations);
    EXPECT_EQ(t.frames, 200);
    // With an even count the median is the mean of the middle two, 100 and 101. The 95th
    // percentile is the value at rank 0.95 * 200 = 190, without interpolation.
    EXPECT_DOUBLE_EQ(t.medianMs, 100.5);
    EXPECT_DOUBLE_EQ(t.p95Ms, 190);
    EXPECT_DOUBLE_EQ(t.p99Ms, 198);
}

}  // namespace
