// Parsing of the command line.
#include "app/Options.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "app/MainLoop.h"

namespace Manta {

namespace {

// Turns the argument list into an Options record in one pass from left to right, then checks the
// combinations that no single option can judge. Two lambdas share the loop's index: one fetches an
// option's value and steps past it, the other passes that text to parseNumber and checks the
// range. The first failure puts its message in error and returns Bad at once, with the fields
// parsed before it already written.
template <class T>
bool parseNumber(const char* text, T& value) {
    const char* end = text + std::strlen(text);
    // from_chars skips no blanks, takes no plus sign, and takes a minus only for a signed T, so
    // "-5" is refused for the uint32_t seed instead of wrapping round.
    auto [ptr, ec] = std::from_chars(text, end, value);
    // A number too large for T shows in ec; trailing text shows in ptr, as "60fps" stops at the f
    // without an error.
    return ec == std::errc() && ptr == end && ptr != text;
}

}  // namespace

// The defaults quoted here are typed by hand and have to follow the initial values in Options.
const char* usageText() {
    return "usage: brisas [--window] [--fps N] [--seed N] [--no-sound] [--record FILE|DIR/]\n"
           "              [--from MS] [--bench] [--data DIR] [--no-vsync] [--scale integer|fit]\n"
           "              [--display N] [--av-offset MS] [--stats] [--hud] [--loop] [--help] [--version]\n"
           "\n"
           "Plays the Brisas demo: 165 seconds of pictures in step with its music. Escape ends it.\n"
           "\n"
           "  --window          windowed output instead of full screen\n"
           "  --fps N           frame rate of the pacer (default 60; 0: as fast as possible)\n"
           "  --seed N          seed the random generator with N instead of the time\n"
           "  --no-sound        play without sound\n"
           "  --record FILE     render offline to a video (.mp4, .mkv, .webm) through ffmpeg;\n"
           "                    DIR/ writes frame_00000.png ... and brisas.wav instead\n"
           "  --from MS         start at MS milliseconds (earlier frames are computed, not shown)\n"
           "  --bench           run the whole show three times on a virtual clock and print timings\n"
           "                    per scene, each frame's best of the three\n"
           "  --data DIR        directory of the show's data files\n"
           "  --no-vsync        present without waiting for the display's refresh\n"
           "  --scale RULE      integer (default): the largest whole multiple of 320 x 240;\n"
           "                    fit: the largest size that fits\n"
           "  --display N       full screen on display N (0 is the first)\n"
           "  --av-offset MS    show the picture MS milliseconds later (negative: earlier),\n"
           "                    for sound outputs with a delay of their own\n"
           "  --stats           at the end, print the frames shown, late frames and the latency\n"
           "  --hud             show the HUD from the start (F1 switches it; recordings carry it only\n"
           "                    with this option)\n"
           "  --loop            start again after the show's end\n"
           "  --help            this text\n"
           "  --version         the program's version\n";
}

// Fields whose option is absent keep what the caller put there, and a repeated option overwrites:
// --fps 30 --fps 50 leaves 50.
ParseResult parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument whatever it begins with, which is how --av-offset -50 gets its
        // negative number. Advancing i keeps the loop from reading the value as an option.
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) {
                error = "missing value for " + arg;
                return false;
            }
            out = argv[++i];
            return true;
        };
        // The option's value as a whole number from `low` to `high`; `message` when it is not.
        auto number = [&](auto& out, int64_t low, int64_t high, const std::string& message) {
            const char* text = nullptr;
            if (!value(text)) return false;
            // The number is stored before its range is tested, so after Bad the field may hold a
            // refused value. Both int and uint32_t widen to the int64_t bounds, so 4294967295
            // stays positive.
            if (!parseNumber(text, out) || out < low || out > high) {
                error = message;
                return false;
            }
            return true;
        };
        const char* text = nullptr;
        // Returns without reading further: --help --foo gives Help, while --foo --help gives Bad.
        if (arg == "--help" || arg == "-h") return ParseResult::Help;
        if (arg == "--version") return ParseResult::Version;
        if (arg == "--window") {
            options.window = true;
        } else if (arg == "--no-sound") {
            options.noSound = true;
        } else if (arg == "--bench") {
            options.bench = true;
        } else if (arg == "--no-vsync") {
            options.vsync = false;
        } else if (arg == "--stats") {
            options.stats = true;
        } else if (arg == "--scale") {
            if (!value(text)) return ParseResult::Bad;
            const std::string rule = text;
            if (rule != "integer" && rule != "fit") {
                error = "--scale takes integer or fit";
                return ParseResult::Bad;
            }
            options.fitScaling = rule == "fit";
        } else if (arg == "--display") {
            // Parsed into a local so that the optional stays empty unless a number is accepted;
            // choosePresentation looks for the display only when it is set.
            int display = 0;
            if (!number(display, 0, 63, "--display takes a display number from 0 to 63")) return ParseResult::Bad;
            options.display = display;
        } else if (arg == "--av-offset") {
            if (!number(options.avOffsetMs, -10000, 10000, "--av-offset takes milliseconds from -10000 to 10000"))
                return ParseResult::Bad;
        } else if (arg == "--hud") {
            options.hud = true;
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--fps") {
            if (!number(options.fps, 0, 10000, "--fps takes a whole number from 0 to 10000")) return ParseResult::Bad;
        } else if (arg == "--seed") {
            uint32_t seed = 0;
            if (!number(seed, 0, UINT32_MAX, "--seed takes a whole number from 0 to 4294967295")) return ParseResult::Bad;
            options.seed = seed;
        } else if (arg == "--record") {
            if (!value(text)) return ParseResult::Bad;
            options.record = text;
            // Production reads an empty record as no recording, so an empty name would start a
            // live show.
            if (options.record.empty()) {
                error = "--record takes a file or directory name";
                return ParseResult::Bad;
            }
        } else if (arg == "--from") {
            // At a low frame rate a time in this range can still have no frame after it; the
            // Recorder tests that.
            if (!number(options.fromMs, 0, showLength - 1,
                        "--from takes a time in milliseconds from 0 to " + std::to_string(showLength - 1)))
                return ParseResult::Bad;
        } else if (arg == "--data") {
            if (!value(text)) return ParseResult::Bad;
            options.dataDirectory = text;
        } else {
            error = "unknown option: " + arg;
            return ParseResult::Bad;
        }
    }
    // Checked after the loop, so the order of the options does not matter. --from 0 equals the
    // default and passes.
    if (options.fromMs > 0 && options.bench) {
        error = "--from does not go with --bench, which runs the whole show";
        return ParseResult::Bad;
    }
    // play() prefers the recorder as its frame sink, so with both set the bench would receive no
    // frames.
    if (options.bench && !options.record.empty()) {
        error = "--bench and --record exclude each other";
        return ParseResult::Bad;
    }
    return ParseResult::Run;
}

}  // namespace Manta
