// Composition: the soundtrack of the show, A minor at 120 beats a minute, section by section.
//
// Every time of the show falls on a 125 ms row, so the song is written by absolute row (row = ms / 125).
// The sections, with the scene each one accompanies:
//   row    0  (    0 ms) intro: the pad alone from silence; a swell that peaks at 7500 ms (lens flare)
//   row   88  (11000 ms) the red moon: impact, the bass enters; rising tension, riser into 25000 ms
//   row  200  (25000 ms) the fire horizon: quiet, the bell arpeggio alone over pad and bass
//   row  232  (29000 ms) the particle swarm: drums start; from 45000 ms a build-up into ...
//   row  388  (48500 ms) ... the fire scene: impact, the first full section with the main melody;
//                        riser from 69000 ms into the crash and impact at 72000 ms (the white flash)
//   row  584  (73000 ms) metaballs: a new four-on-the-floor groove whose kicks carry the spin pulses
//   row  744  (93000 ms) a small sun: break, pad and lead only; riser 95000..99750 ms
//   row  800 (100000 ms) nova: impact, the biggest section; riser from 134000 ms into ...
//   row 1104 (138000 ms) ... the alien world: the final section and its new melody, crash and impact at
//                        139000 ms, a hit at 148000 ms
//   row 1296 (162000 ms) outro: the last chord fades with the picture; silence from 164500 ms
#include "tools/music/Composition.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tools/music/Score.h"

namespace Music {
namespace {

// Section starts, in rows.
constexpr int kTension = 88, kHorizon = 200, kSwarm = 232, kSwarmBuild = 360, kFire = 388, kFlash = 576,
              kGroove = 584, kBreak = 744, kNova = 800, kFinal = 1104, kFinalHit = 1112, kLastHit = 1184,
              kOutro = 1296, kSilence = 1316;

struct Chord {
    int bass;                 // root, low octave
    std::array<int, 3> pad;   // close voicing around A3..F4; the bell plays it one and two octaves up
};

// A natural minor, with E major as the dominant.
const Chord Am{33, {57, 60, 64}}, F{29, {57, 60, 65}}, C{36, {55, 60, 64}}, G{31, {55, 59, 62}},
    Dm{38, {57, 62, 65}}, E{28, {56, 59, 64}}, Em{28, {55, 59, 64}};

struct Span {
    int row, length;
    const Chord* chord;
};

// A melody note: row offset from the phrase start, note, length in rows.
struct Tone {
    int row, note, length;
};

// The main theme, eight bars over Am F C G | Am F C G.
const std::vector<Tone> kThemeA = {
    {0, 76, 4},   {4, 81, 4},   {8, 84, 6},   {14, 83, 2},  {16, 81, 6},  {22, 79, 2},  {24, 77, 4},
    {28, 76, 4},  {32, 79, 4},  {36, 84, 4},  {40, 88, 6},  {46, 86, 2},  {48, 86, 8},  {56, 83, 4},
    {60, 79, 4},  {64, 88, 6},  {70, 86, 2},  {72, 84, 4},  {76, 83, 4},  {80, 84, 4},  {84, 81, 4},
    {88, 77, 8},  {96, 79, 4},  {100, 76, 4}, {104, 79, 4}, {108, 84, 4}, {112, 83, 8}, {120, 86, 4},
    {124, 83, 4}};

// The final section's new melody, eight bars over F G Em Am | F G Em Am.
const std::vector<Tone> kThemeB = {
    {0, 69, 4},   {4, 72, 4},   {8, 77, 8},   {16, 76, 4},  {20, 74, 4},  {24, 71, 4},  {28, 67, 4},
    {32, 79, 6},  {38, 77, 2},  {40, 76, 4},  {44, 71, 4},  {48, 72, 8},  {56, 69, 8},  {64, 72, 4},
    {68, 77, 4},  {72, 81, 6},  {78, 79, 2},  {80, 79, 4},  {84, 74, 4},  {88, 71, 4},  {92, 74, 4},
    {96, 76, 4},  {100, 79, 4}, {104, 83, 4}, {108, 79, 4}, {112, 81, 12}, {124, 76, 4}};

// The groove's answering motif, four bars over Am Dm F E.
const std::vector<Tone> kGrooveMotif = {
    {0, 81, 2},  {3, 84, 2},  {6, 88, 4},  {12, 86, 2}, {14, 84, 2}, {16, 86, 2}, {19, 89, 2}, {22, 86, 4},
    {28, 84, 2}, {30, 81, 2}, {32, 84, 2}, {35, 81, 2}, {38, 77, 4}, {44, 79, 2}, {46, 81, 2}, {48, 80, 6},
    {54, 83, 2}, {56, 88, 8}};

class Song {
public:
    Song() : score_(kSongRows, ChannelCount) {}

    Score& score() { return score_; }

    void harmony(int row, int length, const Chord& chord) { spans_.push_back({row, length, &chord}); }

    const Chord& chordAt(int row) const {
        for (const Span& s : spans_)
            if (row >= s.row && row < s.row + s.length) return *s.chord;
        return Am;
    }

    // The pad holds the harmony from `from` to `to`: the three voices glide from chord to chord so the
    // sound never restarts; a fresh attack only where the pad starts.
    void pad(int from, int to, double velocity) {
        bool first = true;
        for (const Span& s : spans_) {
            if (s.row < from || s.row >= to) continue;
            for (int v = 0; v < 3; ++v) {
                const int ch = PadChannel1 + v;
                if (first) score_.note(ch, s.row, s.chord->pad[size_t(v)], Pad, velocity);
                else score_.glide(ch, s.row, s.chord->pad[size_t(v)], velocity);
            }
            first = false;
        }
        for (int v = 0; v < 3; ++v) score_.cut(PadChannel1 + v, to);
    }

    // Bass by a one-bar rhythm: R root, O octave, F fifth, - stop, . hold.
    void bass(int from, int to, const std::string& bar, double velocity) {
        for (int r = from; r < to; ++r) {
            const char c = bar[size_t((r - from) % int(bar.size()))];
            const int root = chordAt(r).bass;
            if (c == 'R') score_.note(BassChannel, r, root, Bass, velocity);
            if (c == 'O') score_.note(BassChannel, r, root + 12, Bass, velocity * 0.9);
            if (c == 'F') score_.note(BassChannel, r, root + 7, Bass, velocity * 0.9);
            if (c == '-') score_.cut(BassChannel, r);
        }
        score_.cut(BassChannel, to);
    }

    // Drums by one-bar rhythms: X accent, x normal, g ghost; on the hat line o / O open.
    void drums(int from, int to, const std::string& kick, const std::string& snare, const std::string& hat,
               double velocity) {
        for (int r = from; r < to; ++r) {
            const size_t i = size_t((r - from) % kRowsPerBar);
            hit(KickChannel, r, kick[i], Kick, velocity);
            hit(SnareChannel, r, snare[i], Snare, velocity * 0.8);
            const char h = hat[i];
            if (h == 'o' || h == 'O') hit(HatChannel, r, h == 'O' ? 'X' : 'x', OpenHat, velocity * 0.45);
            else hit(HatChannel, r, h, ClosedHat, velocity * 0.45);
        }
    }

    // A snare fill over the bar's last rows, replacing whatever the snare had there.
    void fill(int barEnd, const std::string& pattern, double velocity) {
        const int start = barEnd - int(pattern.size());
        for (int r = start; r < barEnd; ++r) {
            score_.clear(SnareChannel, r);
            hit(SnareChannel, r, pattern[size_t(r - start)], Snare, velocity * 0.8);
        }
    }

    // A snare roll rising from `from` to `to`, one hit per row.
    void roll(int from, int to, double v0, double v1) {
        for (int r = from; r < to; ++r)
            score_.note(SnareChannel, r, 60, Snare, v0 + (v1 - v0) * double(r - from) / double(to - from));
    }

    void crash(int row, double velocity) { score_.note(CrashChannel, row, 60, Crash, velocity); }
    void impact(int row, double velocity) { score_.note(ImpactChannel, row, 60, Impact, velocity); }

    // A riser of `seconds` ending at row `end`: the five-second sample started that far from its end,
    // through the high (SAy, on the row before) and low (Oxx) sample offset.
    void riser(int end, double seconds, double velocity, int cutRow = -1) {
        const int start = end - int(std::lround(seconds * 1000.0)) / kRowMs;
        const int offset = int(std::lround((5.0 - seconds) * kRate));
        score_.command(RiserChannel, start - 1, 'S', uint8_t(0xA0 | (offset >> 16)));
        score_.note(RiserChannel, start, 60, Riser, velocity);
        if ((offset & 0xFFFF) >= 256) score_.command(RiserChannel, start, 'O', uint8_t((offset & 0xFFFF) >> 8));
        // Stopped a sixth of a row early (SC5: after five of the row's six ticks), so that the hit it leads
        // into starts from a breath of quiet.
        score_.command(RiserChannel, (cutRow >= 0 ? cutRow : end) - 1, 'S', 0xC5);
    }

    // Bell arpeggio over the chord tones one and two octaves up, one step every `step` rows, echoed a
    // dotted eighth later on the other side.
    void arp(int from, int to, const std::vector<int>& order, int step, double velocity) {
        for (int r = from, i = 0; r < to; r += step, ++i) {
            const Chord& c = chordAt(r);
            const int k = order[size_t(i) % order.size()];
            const int n = c.pad[size_t(k % 3)] + 12 * (1 + k / 3);
            score_.note(BellChannel, r, n, Bell, velocity);
            if (r + 3 < to) score_.note(BellEchoChannel, r + 3, n, Bell, velocity * 0.45);
        }
    }

    // A melody on the lead, with vibrato on long notes and an echo a dotted eighth later.
    void melody(int start, const std::vector<Tone>& tones, double velocity, int transpose = 0) {
        for (size_t i = 0; i < tones.size(); ++i) {
            const Tone& t = tones[i];
            const int r = start + t.row, end = r + t.length;
            const bool legato = i + 1 < tones.size() && tones[i + 1].row == t.row + t.length;
            for (int ch : {LeadChannel, LeadEchoChannel}) {
                const int delay = ch == LeadChannel ? 0 : 3;
                if (r + delay >= kSongRows) continue;
                score_.note(ch, r + delay, t.note + transpose, Lead, ch == LeadChannel ? velocity : velocity * 0.35);
                if (t.length >= 6)
                    for (int v = r + delay + 3; v < end + delay && v < kSongRows; ++v)
                        score_.command(ch, v, 'H', 0x43);
                if (!legato) score_.cut(ch, end + delay);
            }
        }
    }

    // Bell doubling a melody an octave up (the second pass of the theme).
    void bellMelody(int start, const std::vector<Tone>& tones, double velocity) {
        for (const Tone& t : tones) {
            score_.note(BellChannel, start + t.row, t.note + 12, Bell, velocity);
            score_.note(BellEchoChannel, start + t.row + 3, t.note + 12, Bell, velocity * 0.45);
        }
    }

private:
    void hit(int channel, int row, char c, uint8_t instrument, double velocity) {
        if (c == 'X') score_.note(channel, row, 60, instrument, velocity);
        else if (c == 'x') score_.note(channel, row, 60, instrument, velocity * 0.75);
        else if (c == 'g') score_.note(channel, row, 60, instrument, velocity * 0.4);
    }

    Score score_;
    std::vector<Span> spans_;
};

void writeHarmony(Song& s) {
    // Intro: Am, F into the flare at row 60, G, and E leading back to Am at the moon.
    s.harmony(0, 32, Am); s.harmony(32, 28, F); s.harmony(60, 16, G); s.harmony(76, 12, E);
    // Tension.
    s.harmony(88, 32, Am); s.harmony(120, 32, F); s.harmony(152, 16, Dm); s.harmony(168, 32, E);
    // Horizon.
    s.harmony(200, 16, Am); s.harmony(216, 8, F); s.harmony(224, 8, G);
    // Swarm: Am F C G twice, then Dm and the E of the build-up.
    for (int r = kSwarm; r < kSwarmBuild; r += 64) {
        s.harmony(r, 16, Am); s.harmony(r + 16, 16, F); s.harmony(r + 32, 16, C); s.harmony(r + 48, 16, G);
    }
    s.harmony(360, 16, Dm); s.harmony(376, 12, E);
    // Fire: the theme's Am F C G twice, then Dm F E into the flash.
    for (int r = kFire; r < 516; r += 64) {
        s.harmony(r, 16, Am); s.harmony(r + 16, 16, F); s.harmony(r + 32, 16, C); s.harmony(r + 48, 16, G);
    }
    s.harmony(516, 16, Dm); s.harmony(532, 16, F); s.harmony(548, 28, E); s.harmony(576, 8, Am);
    // Groove: Am Dm F E twice, then F G.
    for (int r = kGroove; r < 712; r += 64) {
        s.harmony(r, 16, Am); s.harmony(r + 16, 16, Dm); s.harmony(r + 32, 16, F); s.harmony(r + 48, 16, E);
    }
    s.harmony(712, 16, F); s.harmony(728, 16, G);
    // Break.
    s.harmony(744, 16, F); s.harmony(760, 16, G); s.harmony(776, 24, Am);
    // Nova: Am F C G four times, Dm, then E under the riser.
    for (int r = kNova; r < 1056; r += 64) {
        s.harmony(r, 16, Am); s.harmony(r + 16, 16, F); s.harmony(r + 32, 16, C); s.harmony(r + 48, 16, G);
    }
    s.harmony(1056, 16, Dm); s.harmony(1072, 32, E);
    // Final: F G Em Am three times; outro on Am.
    for (int r = kFinal; r < kOutro; r += 64) {
        s.harmony(r, 16, F); s.harmony(r + 16, 16, G); s.harmony(r + 32, 16, Em); s.harmony(r + 48, 16, Am);
    }
    s.harmony(kOutro, kSongRows - kOutro, Am);
}

void writeDrums(Song& s) {
    // Swarm: a half-time groove, with a fill closing every four bars.
    const std::string swarmKick = "X.....x...X.....", swarmSnare = "....X.......X...", swarmHat = "x.g.x.g.x.g.x.go";
    s.drums(kSwarm, kSwarmBuild, swarmKick, swarmSnare, swarmHat, 0.85);
    s.fill(kSwarm + 64, "X.gXgX", 0.85);
    s.fill(kSwarmBuild, "XgXgXXXX", 0.85);
    s.crash(kSwarm, 0.6);
    // Build-up: the kit drops out; a snare roll and a riser rise into the fire.
    s.drums(kSwarmBuild, 376, "X.......X.......", "................", "................", 0.5);
    s.roll(376, kFire, 0.1, 0.5);
    // Fire: four on the floor, sixteenth hats.
    s.drums(kFire, 548, "X...X...X...X...", "....X.......X...", "xgxgxgxgxgxgxgxo", 1.0);
    for (int bar = kFire + 64; bar <= 516; bar += 64) s.fill(bar, "XgXgXXXX", 0.9);
    s.drums(548, 560, "X...X...X...X...", "..x...x...x...x.", "x.x.x.x.x.x.x.x.", 0.9);
    s.roll(560, kFlash, 0.35, 0.8);
    s.drums(560, kFlash, "X...X...X...X...", "................", "................", 0.9);
    // Groove: the kick on every beat carries the spin pulses; open hats on the off-beats.
    s.drums(kGroove, kBreak, "X...X...X...X...", "....X.......X...", "g.O.g.O.g.O.g.Og", 1.0);
    for (int bar = kGroove + 64; bar <= kBreak; bar += 64) s.fill(bar, "XgXgX.XX", 0.9);
    // Nova: the biggest beat, crashes every four bars.
    s.drums(kNova, 1072, "X...X...X...X.x.", "....X.......X..g", "xgxgxgoxxgxgxgxo", 1.0);
    for (int bar = kNova + 64; bar <= 1056; bar += 64) {
        s.fill(bar, "XgXgXXXX", 0.95);
        if (bar < 1056) s.crash(bar, 0.75);
    }
    s.drums(1072, 1096, "X...X...X...X...", "..x...x...x...x.", "x.x.x.x.x.x.x.x.", 0.9);
    s.roll(1096, kFinal, 0.5, 0.9);
    // Final: a snare fill into the flash, then the full beat.
    s.roll(kFinal, kFinalHit, 0.6, 0.95);
    s.drums(kFinalHit, kOutro, "X...X...X...X...", "....X..g....X.g.", "xgxoxgxoxgxoxgxo", 1.0);
    for (int bar = kFinal + 64; bar < kOutro; bar += 64) s.fill(bar, "XgXgXXXX", 0.95);
    s.fill(kOutro, "XXgXXgXXXXXX", 0.95);
    s.score().note(KickChannel, kOutro, 60, Kick, 1.0);
}

void writeHits(Song& s) {
    s.riser(60, 2.5, 0.3);                       // the swell peaking with the lens flare
    s.crash(60, 0.35);
    s.impact(kTension, 1.0);                     // the red moon
    s.crash(kTension, 0.5);
    s.riser(kHorizon, 4.0, 0.45);                // into the fire horizon
    s.crash(kHorizon, 0.35);
    s.riser(kFire, 1.5, 0.4);                    // the build-up
    s.impact(kFire, 1.0);
    s.crash(kFire, 0.85);
    s.riser(kFlash, 3.0, 0.5);                   // the white flash
    s.impact(kFlash, 0.8);
    s.crash(kFlash, 0.9);
    s.score().cut(ImpactChannel, kGroove - 1);   // choked before the groove comes in
    s.score().cut(CrashChannel, kGroove - 1);
    s.crash(kGroove, 0.6);
    s.riser(kNova, 5.0, 0.4, kNova - 2);         // into the nova, a breath of silence before it
    s.impact(kNova, 1.0);
    s.crash(kNova, 0.9);
    s.riser(kFinal, 4.0, 0.5);                   // into the alien world
    s.crash(kFinal, 0.4);
    s.impact(kFinalHit, 1.0);                    // the second white flash
    s.crash(kFinalHit, 0.9);
    s.impact(kLastHit, 0.8);                     // the flash of 148 s
    s.crash(kLastHit, 0.8);
    s.impact(kOutro, 0.7);
    s.crash(kOutro, 0.7);
}

void writeTonal(Song& s) {
    s.pad(0, kSilence, 0.5);

    // Intro: a few bell notes over the pad, after its first second alone.
    const int introBells[][2] = {{16, 76}, {22, 72}, {28, 69}, {40, 81}, {46, 77}, {52, 72}, {66, 74}, {72, 71},
                                 {80, 76}, {84, 80}};
    for (const auto& b : introBells) s.score().note(BellChannel, b[0], b[1], Bell, 0.3);

    // Bass.
    s.bass(kTension, kHorizon, "R.R.R.R.R.R.R.R.", 0.7);
    s.bass(kHorizon, kSwarm, "R.......R.......", 0.32);
    s.bass(kSwarm, kSwarmBuild, "R.R.O.R.R.R.O.R.", 0.8);
    s.bass(kSwarmBuild, 376, "R.......R.......", 0.6);  // then out for the build-up
    s.bass(kFire, kFlash, "R.ROR.ROR.ROR.RO", 0.85);
    s.bass(kGroove, kBreak, "..O..RO...O..RO.", 0.85);
    s.bass(kNova, kFinal, "R.ROR.ROR.ROR.RO", 0.9);
    s.bass(kFinal, kOutro, "R.R.O.R.R.R.O.RF", 0.9);
    s.bass(kOutro, kSilence, "R...............", 0.8);

    // Bell arpeggios.
    const std::vector<int> up = {0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 4, 3, 2, 1};
    const std::vector<int> wave = {0, 2, 1, 3, 2, 4, 3, 5};
    s.arp(120, kHorizon, wave, 2, 0.22);
    s.arp(kHorizon, kSwarm, wave, 2, 0.16);
    s.arp(kSwarm, kSwarmBuild, up, 1, 0.3);
    s.arp(kFire, 516, wave, 2, 0.2);
    s.arp(kGroove, kBreak, {0, 3, 1, 4, 2, 5, 4, 3}, 2, 0.3);
    s.arp(kNova, 928, up, 1, 0.3);
    s.bellMelody(928, kThemeA, 0.3);
    s.arp(1056, kFinal, wave, 2, 0.3);
    s.arp(kFinalHit, kOutro, up, 1, 0.28);
    s.score().note(BellChannel, kOutro, 81, Bell, 0.35);

    // Lead.
    s.melody(296, {{0, 76, 16}, {16, 77, 16}, {32, 79, 16}, {48, 79, 8}, {56, 83, 8}}, 0.35);
    s.melody(kFire, kThemeA, 0.55);
    s.melody(516, {{0, 86, 12}, {12, 84, 2}, {14, 81, 2}, {16, 84, 8}, {24, 81, 8}, {32, 83, 12}, {44, 80, 16}}, 0.55);
    s.melody(648, kGrooveMotif, 0.45);
    s.melody(712, {{0, 81, 8}, {8, 84, 8}, {16, 86, 8}, {24, 83, 8}}, 0.45);
    s.melody(kBreak, {{0, 81, 8}, {8, 84, 8}, {16, 83, 8}, {24, 86, 8}, {32, 88, 16}, {48, 84, 8}}, 0.4);
    s.melody(kNova, kThemeA, 0.6);
    s.melody(928, kThemeA, 0.6);
    s.melody(1056, {{0, 86, 12}, {12, 88, 4}, {16, 88, 16}, {32, 83, 8}, {40, 80, 8}}, 0.6);
    s.melody(kFinal, kThemeB, 0.6);
    s.melody(kFinal + 128, std::vector<Tone>(kThemeB.begin(), kThemeB.begin() + 11), 0.6);
    s.melody(kFinal + 176, {{0, 69, 16}}, 0.6);
    s.melody(kOutro, {{0, 69, 18}}, 0.5);
}

void writeLevels(Score& sc) {
    // The pad: from silence (its attack), the swell at the flare, quiet under the horizon, the break a
    // little forward, and the last chord fading with the picture.
    for (int ch = PadChannel1; ch <= PadChannel3; ++ch)
        sc.level(ch, {{0, 0.55}, {40, 0.55}, {60, 1.0}, {76, 0.6}, {88, 0.75}, {kHorizon, 0.75}, {kHorizon, 0.35},
                      {kSwarm, 0.35}, {kSwarm, 0.6}, {kFlash, 0.6}, {kFlash, 0.4}, {kGroove, 0.4}, {kGroove, 0.6},
                      {kBreak, 0.6}, {kBreak, 0.6}, {kNova, 0.6}, {kOutro, 0.6}, {kOutro, 0.75}, {1313, 0.0},
                      {kSongRows - 1, 0.0}});
    // Tension: the bass and the bell grow towards the horizon.
    sc.level(BassChannel, {{kTension, 0.6}, {kHorizon - 1, 1.0}, {kHorizon, 1.0}});
    sc.level(BellChannel, {{120, 0.5}, {kHorizon - 1, 1.0}, {kHorizon, 1.0}});
    // The flash: crash and impact choked so the groove arrives into quiet.
    sc.level(CrashChannel, {{kFlash, 1.0}, {kGroove - 2, 0.1}, {kGroove, 1.0}, {kOutro, 1.0}, {1313, 0.0}});
    sc.level(ImpactChannel, {{kFlash, 1.0}, {kFlash + 4, 0.08}, {kGroove, 0.08}, {kGroove, 1.0}, {kOutro, 1.0}, {1313, 0.0}});
    // Outro: everything fades out with the picture.
    for (int ch : {BassChannel, LeadChannel, LeadEchoChannel, BellChannel, BellEchoChannel})
        sc.level(ch, {{kOutro, 1.0}, {1313, 0.0}, {kSongRows - 1, 0.0}});
    for (int ch = 0; ch < ControlChannel; ++ch) sc.cut(ch, kSilence);
}

const char* const kMessage =
    "Brisas\n"
    "\n"
    "Soundtrack of the real-time demo Brisas.\n"
    "165 seconds, A minor, 120 beats a minute.\n"
    "\n"
    "Music composed, synthesised and sequenced\n"
    "by brisas-music-composer: every sample is\n"
    "made from sine tables and noise at build time.\n"
    "\n"
    "Code, pictures and music: the Brisas team.\n"
    "Played by libopenmpt at 44100 Hz.";

}  // namespace

ItModule composeBrisas() {
    Song song;
    writeHarmony(song);
    writeDrums(song);
    writeHits(song);
    writeTonal(song);
    writeLevels(song.score());

    ItModule m;
    m.songName = "Brisas";
    m.message = kMessage;
    m.initialSpeed = kSpeed;
    m.initialTempo = kTempo;
    m.mixVolume = 56;  // peaks near -2 dBFS, the loudest at the impacts
    m.samples = synthesiseInstruments();
    const uint8_t pan[ChannelCount] = {32, 30, 40, 24, 32, 32, 32, 16, 32, 48, 28, 46, 38, 18, 32};
    for (int ch = 0; ch < ChannelCount; ++ch) m.channelPan[size_t(ch)] = pan[ch];
    song.score().finish(ControlChannel, kPatternRows, m);
    return m;
}

}  // namespace Music
