// Recording and the bench through the whole production, on the virtual clock and the headless
// console, with the real sound layer and a module the test writes itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/Bench.h"
#include "app/DemoMain.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"
#include "tests/production/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using ProductionTest::ScratchDirectory;

class RecordTest : public testing::Test {
protected:
    void SetUp() override {
        ProductionTest::writeFile("brisas.it", ProductionTest::tinyModule());
        Platform::setKeySource([](int) { return false; });
    }
    void TearDown() override {
        Platform::setKeySource(nullptr);
        Platform::useRealCounter();
        ptc::setBackend(ptc::Backend::Sdl);
    }
    int record(const std::string& target, int fps, int32_t fromMs, std::string* errors = nullptr) {
        Manta::Options options;
        options.record = target;
        options.fps = fps;
        options.fromMs = fromMs;
        options.seed = 1;
        testing::internal::CaptureStderr();
        const int status = Manta::demoMain(options);
        const std::string text = testing::internal::GetCapturedStderr();
        if (errors) *errors = text;
        return status;
    }
    ScratchDirectory scratch{"record"};
};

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
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(bigEndian32(png, 16), 320u);
    EXPECT_EQ(bigEndian32(png, 20), 240u);
    EXPECT_EQ(fs::file_size("frames/brisas.wav"), 44u + 165u * 44100 * 4) << "165 s to the sample";
}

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
    std::string errors;
    ASSERT_EQ(record("show.mp4", 2, 0, &errors), 0) << errors;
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
    EXPECT_NE(report.find("width=640"), std::string::npos) << report;
    const size_t at = report.find("duration=");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_NEAR(std::atof(report.c_str() + at + 9), 165.0, 0.1) << report;
}

TEST_F(RecordTest, TargetsThatCannotBeRecordedSayWhyBeforeAnythingIsBuilt) {
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    const struct {
        const char* target;
        const char* pathVariable;  // null: unchanged
        const char* message;
    } rows[] = {
        {"show.mp4", "/nonexistent", "Exception: Can't record: ffmpeg is not installed"},
        {"show.avi", nullptr, "Exception: Can't record: show.avi is neither a .mp4, .mkv or .webm file"},
    };
    for (const auto& row : rows) {
        if (row.pathVariable) setenv("PATH", row.pathVariable, 1);
        std::string errors;
        const int status = record(row.target, 30, 0, &errors);
        setenv("PATH", savedPath.c_str(), 1);
        EXPECT_EQ(status, 1) << row.target;
        EXPECT_EQ(errors.rfind(row.message, 0), 0u) << errors;
        EXPECT_FALSE(fs::exists(row.target));
    }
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
    for (const auto& row : rows) {
        char tableRow[64], json[64];
        std::snprintf(tableRow, sizeof tableRow, "\n%-10s %8d ", row.scene, row.frames);
        std::snprintf(json, sizeof json, "\"%s\":{\"frames\":%d,", row.scene, row.frames);
        EXPECT_NE(out.find(tableRow), std::string::npos) << row.scene << "\n" << out;
        EXPECT_NE(out.find(json), std::string::npos) << row.scene << "\n" << out;
    }
    EXPECT_NE(out.find("start-up (resources loaded): "), std::string::npos) << out;
    const size_t lastLine = out.rfind('\n', out.size() - 2);
    ASSERT_NE(lastLine, std::string::npos);
    const std::string json = out.substr(lastLine + 1);
    EXPECT_EQ(json.substr(0, 8), "{\"fps\":1") << out;
    // The floors measured in the same run, and every scene's times in frame copies.
    for (const char* key : {"\"memcpy_ms\":", "\"jpeg_decode_ms\":"}) {
        const size_t at = json.find(key);
        ASSERT_NE(at, std::string::npos) << key << "\n" << json;
        EXPECT_GT(std::strtod(json.c_str() + at + std::strlen(key), nullptr), 0.0) << key;
    }
    size_t scenes = 0;
    for (size_t at = json.find("\"median_ms\":"); at != std::string::npos; at = json.find("\"median_ms\":", at + 1)) {
        ++scenes;
        const size_t end = json.find('}', at);
        const std::string scene = json.substr(at, end - at);
        EXPECT_NE(scene.find(",\"p95_ms\":"), std::string::npos) << scene;
        EXPECT_NE(scene.find(",\"p99_ms\":"), std::string::npos) << scene;
        EXPECT_NE(scene.find(",\"median_in_copies\":"), std::string::npos) << scene;
    }
    EXPECT_EQ(scenes, std::size(rows));
}

// Percentiles by nearest rank: p95 and p99 of 1 … 200 ms are 190 and 198 ms.
TEST(BenchSummary, PercentilesByNearestRank) {
    std::vector<double> durations;
    for (int i = 200; i >= 1; --i) durations.push_back(i);
    const Manta::FrameTimes t = Manta::summarise(durations);
    EXPECT_EQ(t.frames, 200);
    EXPECT_DOUBLE_EQ(t.medianMs, 100.5);
    EXPECT_DOUBLE_EQ(t.p95Ms, 190);
    EXPECT_DOUBLE_EQ(t.p99Ms, 198);
}

}  // namespace
