// Score: absolute-row sequencing, level curves, and the tempo corrections that keep the song on the clock.
#include "tools/music/Score.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Music {

Score::Score(int rows, int channels)
    : rows_(rows),
      channels_(channels),
      cells_(size_t(rows) * size_t(channels)),
      level_(size_t(channels), std::vector<double>(size_t(rows), 1.0)),
      velocityAt_(size_t(channels), std::vector<double>(size_t(rows), -1.0)),
      cutAt_(size_t(channels), std::vector<int8_t>(size_t(rows), 0)) {}

Cell& Score::at(int row, int channel) {
    if (row < 0 || row >= rows_ || channel < 0 || channel >= channels_) throw std::out_of_range("score cell");
    return cells_[size_t(row) * size_t(channels_) + size_t(channel)];
}

void Score::note(int channel, int row, int note, uint8_t instrument, double velocity) {
    Cell& c = at(row, channel);
    c.note = int16_t(note);
    c.instrument = instrument;
    velocityAt_[size_t(channel)][size_t(row)] = velocity;
    cutAt_[size_t(channel)][size_t(row)] = 0;
}

void Score::glide(int channel, int row, int note, double velocity) {
    Cell& c = at(row, channel);
    c.note = int16_t(note);
    c.instrument = 0;
    c.command = effect('G');
    c.param = 0x40;  // four semitones a tick: the voice arrives within the row's second tick
    velocityAt_[size_t(channel)][size_t(row)] = velocity;
}

void Score::cut(int channel, int row) {
    if (row >= rows_) return;  // a note that would end after the song simply ends with it
    Cell& c = at(row, channel);
    if (c.note >= 0) return;   // a new note on the row ends the old one anyway
    c.note = kNoteCut;
    cutAt_[size_t(channel)][size_t(row)] = 1;
}

void Score::command(int channel, int row, char letter, uint8_t param) {
    Cell& c = at(row, channel);
    c.command = effect(letter);
    c.param = param;
}

void Score::clear(int channel, int row) {
    at(row, channel) = Cell{};
    velocityAt_[size_t(channel)][size_t(row)] = -1.0;
    cutAt_[size_t(channel)][size_t(row)] = 0;
}

void Score::level(int channel, std::initializer_list<std::pair<int, double>> points) {
    auto& lv = level_[size_t(channel)];
    const std::pair<int, double>* prev = nullptr;
    for (const auto& p : points) {
        if (prev) {
            for (int r = prev->first; r <= p.first && r < rows_; ++r) {
                const double u = p.first == prev->first ? 1.0 : double(r - prev->first) / double(p.first - prev->first);
                lv[size_t(r)] = prev->second + (p.second - prev->second) * u;
            }
        }
        prev = &p;
    }
}

void Score::applyLevels() {
    for (int ch = 0; ch < channels_; ++ch) {
        Voice v;
        int current = -1;
        for (int r = 0; r < rows_; ++r) {
            Cell& c = at(r, ch);
            const double vel = velocityAt_[size_t(ch)][size_t(r)];
            if (vel >= 0.0) { v.velocity = vel; v.sounding = true; }
            if (cutAt_[size_t(ch)][size_t(r)]) { v.sounding = false; continue; }
            if (!v.sounding) continue;
            const int vol = std::clamp(int(std::lround(64.0 * v.velocity * level_[size_t(ch)][size_t(r)])), 0, 64);
            if (vel >= 0.0 || vol != current) {
                c.volume = int16_t(vol);
                current = vol;
            }
        }
    }
}

// libopenmpt plays a whole number of samples per tick, rounded down: at 44100 Hz a tempo-120 tick is
// 918 samples, not 918.75, so a 125 ms row (ideally 5512.5 samples) renders as 5508 and the song would
// run 0.08 % fast, 0.13 s early after 165 s. A tempo-119 row renders as 6 x 926 = 5556 samples. Going
// through the rows in order, each row takes whichever of the two tempos lands the next row's start
// nearer its ideal k x 5512.5 samples; about one row in eleven gets 119 (T77, with T78 on the row after
// it). Every row then starts within 24 samples (0.55 ms) of k x 125 ms at 44100 Hz, and the song lasts
// 165 s to the sample's width. At other output rates the rounding differs; the show plays at 44100 Hz.
void Score::correctDrift(int controlChannel) {
    const int64_t outputRate = 44100;
    const auto rowSamples = [&](int tempo) { return int64_t(kSpeed) * (outputRate * 5 / (2 * tempo)); };
    // Ideal positions in half samples, to stay in integers: row k starts at k x 11025 half samples.
    const int64_t idealRowHalf = outputRate * 2 * kRowMs / 1000;
    int64_t renderedHalf = 0;
    int tempo = kTempo;
    for (int r = 0; r < rows_; ++r) {
        const int64_t target = int64_t(r + 1) * idealRowHalf;
        const int64_t fast = renderedHalf + 2 * rowSamples(kTempo), slow = renderedHalf + 2 * rowSamples(kTempo - 1);
        const int want = std::llabs(slow - target) < std::llabs(fast - target) ? kTempo - 1 : kTempo;
        if (want != tempo) command(controlChannel, r, 'T', uint8_t(want));
        tempo = want;
        renderedHalf = want == kTempo ? fast : slow;
    }
}

void Score::finish(int controlChannel, int patternRows, ItModule& module) {
    applyLevels();
    correctDrift(controlChannel);
    module.channels = channels_;
    module.patterns.clear();
    module.orders.clear();
    for (int start = 0; start < rows_;) {
        int n = std::min(patternRows, rows_ - start);
        if (rows_ - start - n > 0 && rows_ - start - n < 32) n = rows_ - start;  // no pattern under 32 rows
        Pattern p;
        p.rows = n;
        p.cells.assign(cells_.begin() + ptrdiff_t(size_t(start) * size_t(channels_)),
                       cells_.begin() + ptrdiff_t(size_t(start + n) * size_t(channels_)));
        module.orders.push_back(uint8_t(module.patterns.size()));
        module.patterns.push_back(std::move(p));
        start += n;
    }
}

}  // namespace Music
