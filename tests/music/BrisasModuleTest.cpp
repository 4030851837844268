// Tests of the composed soundtrack brisas.it: valid for libopenmpt, on the show's clock, clean, and
// following the scenes' loudness.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kRate = 44100;
const char* const kModulePath = BRISAS_DATA_DIR "/brisas.it";
const char* const kComposer = BRISAS_BINARY_DIR "/tools/music/brisas-music-composer";

// What the composer declares: 15 channels (14 voices and the tempo-correction channel), 20 patterns of
// 64 rows and one of 40, the 11 synthesised instruments.
constexpr int kChannels = 15, kPatterns = 21, kSamples = 11, kRows = 1320;

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

const std::vector<uint8_t>& moduleBytes() {
    static const std::vector<uint8_t> bytes = readFile(kModulePath);
    return bytes;
}

// The whole song rendered as libopenmpt plays it for the show: 44100 Hz, default settings, once through.
struct Render {
    std::vector<float> left, right;

    double seconds() const { return double(left.size()) / kRate; }
    size_t frame(double ms) const { return std::min(left.size(), size_t(std::max(0.0, ms) * kRate / 1000.0)); }

    double rmsDb(double fromMs, double toMs) const {
        double sum = 0.0;
        const size_t a = frame(fromMs), b = frame(toMs);
        for (size_t i = a; i < b; ++i) sum += 0.5 * (double(left[i]) * left[i] + double(right[i]) * right[i]);
        return 10.0 * std::log10(std::max(sum / double(std::max<size_t>(1, b - a)), 1e-20));
    }

    // The sharpest rise of high-frequency energy within +-60 ms of `ms`: where the ratio of the next 2 ms
    // to the previous 20 ms peaks, which is where a hit begins.
    double onsetMs(double ms) const {
        const auto energy = [&](size_t a, size_t b) {
            double e = 0.0;
            for (size_t i = a; i < b; ++i) {
                const double d = 0.5 * (double(left[i]) - left[i - 1] + double(right[i]) - right[i - 1]);
                e += d * d;
            }
            return e / double(b - a);
        };
        const size_t pre = frame(20.0), post = frame(2.0);
        double best = -1.0, bestMs = -1.0;
        for (size_t i = frame(ms - 60.0); i < frame(ms + 60.0); i += 11) {
            const double r = energy(i, i + post) / (energy(i - pre, i) + 1e-12);
            if (r > best) { best = r; bestMs = 1000.0 * double(i) / kRate; }
        }
        return bestMs;
    }
};

void writeWav(const Render& r, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(char((v >> (8 * i)) & 0xFF));
    };
    const uint32_t data = uint32_t(r.left.size() * 4);
    out.write("RIFF", 4); put(36 + data, 4); out.write("WAVEfmt ", 8);
    put(16, 4); put(1, 2); put(2, 2); put(kRate, 4); put(kRate * 4, 4); put(4, 2); put(16, 2);
    out.write("data", 4); put(data, 4);
    for (size_t i = 0; i < r.left.size(); ++i)
        for (float v : {r.left[i], r.right[i]}) put(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))), 2);
}

const Render& rendered() {
    static const Render render = [] {
        Render r;
        std::ostringstream log;
        openmpt::module mod(moduleBytes(), log);
        std::vector<float> l(4096), rr(4096);
        while (size_t n = mod.read(kRate, l.size(), l.data(), rr.data())) {
            r.left.insert(r.left.end(), l.begin(), l.begin() + ptrdiff_t(n));
            r.right.insert(r.right.end(), rr.begin(), rr.begin() + ptrdiff_t(n));
        }
        // BRISAS_MUSIC_WAV=path keeps the rendering, for listening and for the spectrogram.
        if (const char* wav = std::getenv("BRISAS_MUSIC_WAV")) writeWav(r, wav);
        return r;
    }();
    return render;
}

TEST(BrisasModule, LoadsCleanlyWithTheDeclaredLayout) {
    const auto& b = moduleBytes();
    ASSERT_GT(b.size(), 192u) << "missing " << kModulePath;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "IMPM");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), "Brisas");
    EXPECT_EQ(u16(b, 0x20), uint32_t(kPatterns + 1));  // orders, with the closing 255
    EXPECT_EQ(u16(b, 0x22), 0u);                       // sample mode
    EXPECT_EQ(u16(b, 0x24), uint32_t(kSamples));
    EXPECT_EQ(u16(b, 0x26), uint32_t(kPatterns));

    std::ostringstream log;
    openmpt::module mod(b, log);
    EXPECT_EQ(log.str(), "") << "libopenmpt complained while loading";
    EXPECT_EQ(mod.get_num_channels(), kChannels);
    EXPECT_EQ(mod.get_num_patterns(), kPatterns);
    EXPECT_EQ(mod.get_num_orders(), kPatterns);
    EXPECT_EQ(mod.get_num_samples(), kSamples);
    EXPECT_EQ(mod.get_num_instruments(), 0);
    EXPECT_EQ(mod.get_num_subsongs(), 1);
    EXPECT_EQ(mod.get_metadata("type"), "it");
    EXPECT_EQ(mod.get_metadata("tracker"), "Impulse Tracker 2.14");
    EXPECT_EQ(mod.get_metadata("title"), "Brisas");
    const std::string message = mod.get_metadata("message_raw");
    EXPECT_EQ(message.rfind("Brisas\n", 0), 0u) << message;
    EXPECT_NE(message.find("Brisas team"), std::string::npos) << message;
    int rows = 0;
    for (int o = 0; o < mod.get_num_orders(); ++o) rows += mod.get_pattern_num_rows(mod.get_order_pattern(o));
    EXPECT_EQ(rows, kRows);
}

TEST(BrisasModule, RendersCleanAndFollowsTheSyncSheet) {
    const Render& r = rendered();
    EXPECT_NEAR(r.seconds(), 165.0, 0.25);

    float peak = 0.0f;
    for (size_t i = 0; i < r.left.size(); ++i) peak = std::max({peak, std::fabs(r.left[i]), std::fabs(r.right[i])});
    EXPECT_LT(20.0 * std::log10(peak), -0.5) << "peak " << peak;
    std::printf("length %.4f s, peak %.2f dBFS\n", r.seconds(), 20.0 * std::log10(peak));

    // The impact hits of the moon, the fire, the two white flashes and the nova.
    for (double ms : {11000.0, 48500.0, 72000.0, 100000.0, 139000.0}) {
        const double onset = r.onsetMs(ms);
        EXPECT_NEAR(onset, ms, 5.0) << "impact at " << ms << " ms";
        std::printf("impact %6.0f ms: onset %9.2f ms\n", ms, onset);
    }

    // Where a scene change brings the music in harder: the 750 ms just after against the 750 ms just before.
    for (double ms : {29000.0, 48500.0, 73000.0, 100000.0}) {
        const double before = r.rmsDb(ms - 800.0, ms - 50.0), after = r.rmsDb(ms + 50.0, ms + 800.0);
        EXPECT_GE(after - before, 6.0) << "at " << ms << " ms: " << before << " dB, then " << after << " dB";
        std::printf("at %6.0f ms: %6.2f dB before, %6.2f dB after (+%.2f dB)\n", ms, before, after, after - before);
    }
    // The break under the small sun, and the end.
    std::printf("85000-93000 ms %.2f dB, 93000-95000 ms %.2f dB, after 164500 ms %.2f dB\n",
                r.rmsDb(85000.0, 93000.0), r.rmsDb(93000.0, 95000.0), r.rmsDb(164500.0, 165000.0));
    EXPECT_LE(r.rmsDb(93000.0, 95000.0), r.rmsDb(85000.0, 93000.0) - 6.0);
    EXPECT_LT(r.rmsDb(164500.0, 165000.0), -60.0);
    EXPECT_GT(r.rmsDb(1000.0, 2000.0), -40.0) << "the pad is heard from the first second";
}

// The tempo corrections keep every row within 2 ms of k x 125 ms, as libopenmpt renders at 44100 Hz.
TEST(BrisasModule, EveryRowStartsOnTheClock) {
    openmpt::module mod(moduleBytes());
    std::vector<int> orderStart(size_t(mod.get_num_orders()) + 1, 0);
    for (int o = 0; o < mod.get_num_orders(); ++o)
        orderStart[size_t(o) + 1] = orderStart[size_t(o)] + mod.get_pattern_num_rows(mod.get_order_pattern(o));

    constexpr size_t kChunk = 16;  // the row start is known to within this many frames
    std::vector<float> l(kChunk), rr(kChunk);
    size_t frames = 0;
    int lastRow = -1, seen = 0;
    double worstMs = 0.0;
    while (true) {
        const size_t n = mod.read(kRate, kChunk, l.data(), rr.data());
        if (n == 0) break;
        const int row = orderStart[size_t(mod.get_current_order())] + mod.get_current_row();
        if (row < lastRow) break;  // the song has ended; libopenmpt hands out a short tail from order 0
        if (row != lastRow) {
            // The row began somewhere in the chunk just read.
            EXPECT_EQ(row, lastRow + 1);
            const double ms = 1000.0 * (double(frames) + kChunk / 2.0) / kRate;
            worstMs = std::max(worstMs, std::fabs(ms - row * 125.0));
            lastRow = row;
            ++seen;
        }
        frames += n;
    }
    EXPECT_EQ(seen, kRows);
    EXPECT_LT(worstMs, 2.0);
    std::printf("worst row start %.3f ms from k x 125 ms (to within %zu frames), song ends at %.4f s\n", worstMs,
                kChunk / 2, double(frames) / kRate);
    EXPECT_NEAR(double(frames) / kRate, 165.0, 0.002);
}

// Looped samples wrap without a step: the jump from the loop's last frame to its first is no bigger than
// the steps inside the loop.
TEST(BrisasModule, SampleLoopsAreSeamless) {
    const auto& b = moduleBytes();
    const uint32_t orders = u16(b, 0x20), samples = u16(b, 0x24);
    int looped = 0;
    for (uint32_t s = 0; s < samples; ++s) {
        const size_t h = u32(b, 0xC0 + orders + 4 * s);
        ASSERT_EQ(std::string(b.begin() + ptrdiff_t(h), b.begin() + ptrdiff_t(h) + 4), "IMPS");
        const std::string name(reinterpret_cast<const char*>(&b[h + 0x14]));
        const uint8_t flags = b[h + 0x12];
        EXPECT_EQ(flags & 0x03, 0x03) << name << ": 16-bit data";
        const uint32_t length = u32(b, h + 0x30), begin = u32(b, h + 0x34), end = u32(b, h + 0x38);
        const size_t data = u32(b, h + 0x48);
        ASSERT_LE(data + 2 * size_t(length), b.size()) << name;
        const auto frame = [&](uint32_t i) { return int(int16_t(u16(b, data + 2 * size_t(i)))); };
        if (!(flags & 0x10)) {
            // One-shots start and end at (almost) zero.
            EXPECT_LE(std::abs(frame(0)), 64) << name;
            EXPECT_LE(std::abs(frame(length - 1)), 64) << name;
            continue;
        }
        ++looped;
        ASSERT_LT(begin + 2, end) << name;
        ASSERT_LE(end, length) << name;
        int steepest = 0;
        for (uint32_t i = begin + 1; i < end; ++i) steepest = std::max(steepest, std::abs(frame(i) - frame(i - 1)));
        EXPECT_LE(std::abs(frame(begin) - frame(end - 1)), steepest) << name;
        // And the wrap continues the waveform's slope, not only its level.
        const int predicted = 2 * frame(end - 1) - frame(end - 2);
        EXPECT_LE(std::abs(frame(begin) - predicted), steepest / 4 + 2) << name;
    }
    EXPECT_EQ(looped, 3);  // bass, pad, lead
}

TEST(BrisasModule, ComposerIsDeterministic) {
    const auto dir = std::filesystem::temp_directory_path() / ("brisas-music-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::vector<uint8_t>> runs;
    for (int i = 0; i < 2; ++i) {
        const auto out = dir / ("run" + std::to_string(i) + ".it");
        const std::string command = std::string(kComposer) + " " + out.string() + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        runs.push_back(readFile(out.string()));
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], moduleBytes()) << "the data directory holds an older composition";
}

}  // namespace
