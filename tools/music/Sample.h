// Sample: one synthesised instrument of the soundtrack, as it is stored in the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Music {

inline constexpr int kRate = 44100;  // every sample is synthesised at the show's output rate

struct Sample {
    std::string name;             // shown in trackers (at most 25 characters)
    std::string fileName;         // the 8.3 name trackers show beside it
    std::vector<int16_t> frames;  // mono, signed 16-bit
    uint32_t loopBegin = 0;       // loop [loopBegin, loopEnd) when loopEnd > loopBegin
    uint32_t loopEnd = 0;
    uint32_t c5Speed = kRate;     // playback rate of note C-5; tunes the sample to concert pitch
    uint8_t defaultVolume = 64;

    bool looped() const { return loopEnd > loopBegin; }
};

// The instruments in the order of their sample numbers (1-based in the patterns).
enum Instrument : uint8_t {
    Kick = 1,
    Snare,
    ClosedHat,
    OpenHat,
    Crash,
    Bass,
    Pad,
    Lead,
    Bell,
    Riser,
    Impact,
    InstrumentCount = Impact
};

// Synthesises every instrument, deterministically: the same frames on every run.
std::vector<Sample> synthesiseInstruments();

}  // namespace Music
