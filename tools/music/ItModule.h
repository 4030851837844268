// ItModule: an Impulse Tracker module in memory (sample mode) and its writer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/music/Sample.h"

namespace Music {

inline constexpr int kMaxChannels = 64;
inline constexpr uint8_t kNoteCut = 254;

// One cell of a pattern; a field below zero (or 0 for the instrument and the command) is absent.
struct Cell {
    int16_t note = -1;        // 0..119, or kNoteCut
    uint8_t instrument = 0;   // sample number, 1-based
    int16_t volume = -1;      // volume column byte
    uint8_t command = 0;      // effect letter number, 'A' = 1
    uint8_t param = 0;

    bool empty() const { return note < 0 && instrument == 0 && volume < 0 && command == 0; }
};

struct Pattern {
    int rows = 0;
    std::vector<Cell> cells;  // rows x channels, row-major
};

struct ItModule {
    std::string songName;
    std::string message;       // lines separated by '\n'; stored with the CR line ends of the format
    uint8_t initialSpeed = 6;
    uint8_t initialTempo = 120;
    uint8_t mixVolume = 48;
    int channels = 0;
    std::array<uint8_t, kMaxChannels> channelPan{};  // 0 (left) .. 32 .. 64 (right)
    std::vector<Sample> samples;
    std::vector<Pattern> patterns;
    std::vector<uint8_t> orders;                     // pattern indices, without the final 255
};

// Lays the module out as an IT 2.14 file: header, orders, pointer tables, message, sample headers,
// patterns, sample data.
std::vector<uint8_t> writeIt(const ItModule& module);

// The effect letter as the command byte ('A' = 1 ... 'Z' = 26).
constexpr uint8_t effect(char letter) { return uint8_t(letter - 'A' + 1); }

}  // namespace Music
