// The music after a seek: the module jumped to a time plays what a straight render plays from
// that time on, as the studio's seek asks the live output to do (bassMusicSeek).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>
#include <vector>

#include "platform/ModuleRenderer.h"

namespace {

constexpr int rate = 44100;

std::vector<int16_t> render(openmpt::module& module, int64_t frames) {
    std::vector<int16_t> samples(size_t(frames) * 2);
    int64_t done = 0;
    while (done < frames) {
        const size_t got = module.read_interleaved_stereo(rate, size_t(frames - done), samples.data() + done * 2);
        if (got == 0) break;
        done += int64_t(got);
    }
    return samples;
}

std::unique_ptr<openmpt::module> open(const std::vector<char>& bytes) {
    auto module = Platform::openModule(bytes, true);  // as the live output loads it
    module->set_repeat_count(-1);
    return module;
}

}  // namespace

// libopenmpt's seek accuracy: it rebuilds the channels' state from the pattern data, so notes
// begun on earlier rows sound from where a straight play has them, but volume ramps, filters and
// effect memories start afresh, and the position it reports after the seek is its own estimate
// (up to 0.12 s off in this module) rather than where the sound is. So the test looks for where
// 100 ms of the sound after the seek lie in a straight render: within 1 ms of the time asked for
// (searched over ±0.3 s), with a residue below 6 % of full scale (RMS), never bit for bit.
TEST(MusicSeek, PlaysFromTheTimeAStraightRenderPlays) {
    const std::vector<char> bytes = Platform::readModuleFile(std::string(BRISAS_DATA_DIR) + "/brisas.it");
    ASSERT_FALSE(bytes.empty());
    const int64_t span = rate / 10, reach = rate * 3 / 10;
    for (double seconds : {30.0, 48.5, 73.0, 100.0, 138.0, 160.0}) {
        SCOPED_TRACE("seek to " + std::to_string(seconds) + " s");
        auto seeked = open(bytes);
        seeked->set_position_seconds(seconds);
        const std::vector<int16_t> actual = render(*seeked, span);

        auto straight = open(bytes);
        const int64_t target = std::llround(seconds * rate);
        render(*straight, target - reach);
        const std::vector<int16_t> expected = render(*straight, 2 * reach + span);
        double best = 1e300;
        int64_t bestLag = 0;
        for (int64_t lag = 0; lag <= 2 * reach; ++lag) {
            double squares = 0;
            for (size_t i = 0; i < actual.size() && squares < best; ++i) {
                const double d = double(actual[i]) - expected[size_t(lag) * 2 + i];
                squares += d * d;
            }
            if (squares < best) best = squares, bestLag = lag;
        }
        const double offsetMs = double(bestLag - reach) * 1000.0 / rate;
        EXPECT_LE(std::abs(offsetMs), 1.0);
        EXPECT_LT(std::sqrt(best / double(actual.size())) / 32768.0, 0.06);
    }
}
