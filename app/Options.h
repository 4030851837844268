// The program's command line: the Linux port's own options; with none the show runs as made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Manta {

struct Options {
    bool window = false;              // windowed output
    int fps = 60;                     // the frame pacer's rate; 0 runs unpaced
    std::optional<uint32_t> seed;     // otherwise the calendar time
    bool noSound = false;             // the sound library's no-sound device
    std::string record;               // FILE.mp4/.mkv/.webm, or DIR/ for PNG frames and WAV
    int32_t fromMs = 0;               // frames before this are simulated, not written or shown
    bool bench = false;               // whole timeline on the virtual clock, then timings
    std::string dataDirectory;        // where the show's files are; empty: found next to the program
    bool vsync = true;                // live presents wait for the display's refresh
    bool fitScaling = false;          // --scale fit: the largest size that fits, not a whole multiple
    std::optional<int> display;       // full screen on this display (0-based); otherwise the first
    int32_t avOffsetMs = 0;           // added to the output latency that moves the clock's zero
    bool stats = false;               // a live run ends with its presentation figures
    bool hud = false;                 // the HUD from the start (and in a recording)
    bool loop = false;                // start again after the show's end
};

enum class ParseResult { Run, Help, Version, Bad };

ParseResult parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

const char* usageText();

}  // namespace Manta
