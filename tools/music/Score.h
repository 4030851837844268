// Score: the whole song as one grid of rows x channels, written by absolute row, then cut into patterns.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tools/music/ItModule.h"

namespace Music {

inline constexpr int kSpeed = 6;           // ticks per row
inline constexpr int kTempo = 120;         // 2.5 * 6 / 120 s = 125 ms a row, four rows a beat
inline constexpr int kRowMs = 125;
inline constexpr int kRowsPerBar = 16;

class Score {
public:
    Score(int rows, int channels);

    int rows() const { return rows_; }
    int channels() const { return channels_; }
    Cell& at(int row, int channel);

    // A note of `velocity` (0..1 of full volume); the volume column becomes velocity x the channel's level.
    void note(int channel, int row, int note, uint8_t instrument, double velocity);
    // A note that glides from the sounding one (tone portamento), keeping the sample playing.
    void glide(int channel, int row, int note, double velocity);
    void cut(int channel, int row);
    void command(int channel, int row, char letter, uint8_t param);
    // Empties a cell (a fill replacing a groove's hits).
    void clear(int channel, int row);

    // The channel's level (0..1) from row to row, linear between the points; 1 elsewhere by default.
    void level(int channel, std::initializer_list<std::pair<int, double>> points);

    // Writes the volume column wherever a sounding note's level changes, then the tempo corrections
    // into `controlChannel`, then cuts the grid into patterns of `patternRows` rows (the last takes
    // the rest, at least 32).
    void finish(int controlChannel, int patternRows, ItModule& module);

private:
    struct Voice { double velocity = 0.0; bool sounding = false; };

    void applyLevels();
    void correctDrift(int controlChannel);

    int rows_, channels_;
    std::vector<Cell> cells_;
    std::vector<std::vector<double>> level_;        // per channel, per row
    std::vector<std::vector<double>> velocityAt_;   // per channel, per row: velocity of a note there, or < 0
    std::vector<std::vector<int8_t>> cutAt_;
};

}  // namespace Music
