// Synth: the soundtrack's instruments, synthesised from nothing into 16-bit samples.
//
// Pitched instruments are additive (band-limited, no aliasing when the tracker plays them an octave or two
// up) and looped. Their oscillators run at whole or half hertz and read one sine table by exact integer
// phase, so a loop of a whole number of seconds (or any length holding whole periods of every partial)
// ends on exactly the frame that precedes its start: no click at the loop point. The notes are then tuned
// to concert pitch through each sample's C-5 rate. Drums and effects are one-shots that start and end at
// zero.
#include "tools/music/Sample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Music {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMiddleC = 261.6255653005986;  // Hz of IT note C-5 (MIDI 60): notes sound at concert pitch

// One period of a sine over a half-hertz grid: a partial of h half-hertz at frame n has the phase
// (h * n) mod kTableSize of this table, exactly, for every n.
constexpr int64_t kTableSize = 2 * kRate;

const std::vector<double>& sineTable() {
    static const std::vector<double> table = [] {
        std::vector<double> t(kTableSize);
        for (int64_t i = 0; i < kTableSize; ++i) t[i] = std::sin(2.0 * kPi * double(i) / double(kTableSize));
        return t;
    }();
    return table;
}

// Deterministic white noise in [-1, 1).
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed ? seed : 1u) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return double(state_) / 2147483648.0 - 1.0;
    }
    uint32_t bits() { next(); return state_; }

private:
    uint32_t state_;
};

class OnePole {
public:
    explicit OnePole(double cutoffHz) : a_(1.0 - std::exp(-2.0 * kPi * cutoffHz / kRate)) {}
    double lowPass(double x) { y_ += a_ * (x - y_); return y_; }
    double highPass(double x) { return x - lowPass(x); }

private:
    double a_;
    double y_ = 0.0;
};

// Zero-delay-feedback state-variable filter; stays stable while its cut-off sweeps up to 10 kHz.
class StateVariable {
public:
    double bandPass(double x, double cutoffHz, double q) {
        const double g = std::tan(kPi * cutoffHz / kRate);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double v3 = x - ic2_;
        const double v1 = a1 * ic1_ + a2 * v3;
        const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        return v1;
    }

private:
    double ic1_ = 0.0, ic2_ = 0.0;
};

double seconds(size_t frame) { return double(frame) / kRate; }
size_t frames(double s) { return size_t(std::lround(s * kRate)); }

// A partial of an additive voice: frequency in half-hertz, amplitude, start phase in table steps.
struct Partial {
    int64_t halfHz;
    double amplitude;
    int64_t phase;
};

// Saw-like spectrum (1/k) through a gentle two-pole low-pass, partials up to `topHz`.
void addSaw(std::vector<Partial>& partials, int64_t halfHz, double gain, double cutoffHz, double topHz,
            Noise& phases) {
    for (int64_t k = 1; double(halfHz * k) / 2.0 < topHz; ++k) {
        const double f = double(halfHz * k) / 2.0;
        const double lp = 1.0 / std::sqrt(1.0 + std::pow(f / cutoffHz, 4.0));
        partials.push_back({halfHz * k, gain * lp / double(k), int64_t(phases.bits() % kTableSize)});
    }
}

// Pulse of duty `duty`: cosine partials 2 sin(pi k d) / (pi k).
void addPulse(std::vector<Partial>& partials, int64_t halfHz, double duty, double gain, double cutoffHz,
              double topHz) {
    for (int64_t k = 1; double(halfHz * k) / 2.0 < topHz; ++k) {
        const double f = double(halfHz * k) / 2.0;
        const double lp = 1.0 / std::sqrt(1.0 + std::pow(f / cutoffHz, 4.0));
        const double a = 2.0 * std::sin(kPi * double(k) * duty) / (kPi * double(k));
        partials.push_back({halfHz * k, gain * a * lp, kTableSize / 4});
    }
}

double additive(const std::vector<Partial>& partials, size_t n) {
    const auto& table = sineTable();
    double sum = 0.0;
    for (const Partial& p : partials) sum += p.amplitude * table[(p.halfHz * int64_t(n) + p.phase) % kTableSize];
    return sum;
}

// Scales to the given peak and rounds to 16 bits.
std::vector<int16_t> toPcm(const std::vector<double>& x, double peak = 0.9) {
    double m = 1e-12;
    for (double v : x) m = std::max(m, std::fabs(v));
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) out[i] = int16_t(std::lround(x[i] / m * peak * 32767.0));
    return out;
}

// One-shots: a short fade at both ends so they start and stop at zero.
void fadeEdges(std::vector<double>& x, double inSeconds, double outSeconds) {
    const size_t in = std::max<size_t>(1, frames(inSeconds)), out = std::max<size_t>(1, frames(outSeconds));
    for (size_t i = 0; i < in && i < x.size(); ++i) x[i] *= double(i) / double(in);
    for (size_t i = 0; i < out && i < x.size(); ++i) x[x.size() - 1 - i] *= double(i) / double(out);
}

uint32_t c5SpeedFor(double fundamentalHz) { return uint32_t(std::lround(kRate * kMiddleC / fundamentalHz)); }

Sample kick() {
    std::vector<double> x(frames(0.5));
    Noise noise(0x1234);
    OnePole clickTone(5000.0);
    double phase = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = seconds(n);
        const double f = 46.0 + 150.0 * std::exp(-t / 0.028);
        const double body = std::sin(2.0 * kPi * phase) * std::exp(-std::max(0.0, t - 0.04) / 0.13);
        phase += f / kRate;
        const double click = 0.35 * clickTone.lowPass(noise.next()) * std::exp(-t / 0.004);
        x[n] = std::tanh(1.5 * (body + click));
    }
    fadeEdges(x, 0.0002, 0.03);
    return {"Kick", "kick.raw", toPcm(x), 0, 0, kRate, 64};
}

Sample snare() {
    std::vector<double> x(frames(0.32));
    Noise noise(0x5151);
    OnePole hp(1400.0), lp(9000.0);
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = seconds(n);
        const double tone = 0.55 * std::sin(2.0 * kPi * 185.0 * t) * std::exp(-t / 0.06) +
                            0.3 * std::sin(2.0 * kPi * 330.0 * t) * std::exp(-t / 0.035);
        const double hiss = 0.9 * lp.lowPass(hp.highPass(noise.next())) * std::exp(-t / 0.085);
        x[n] = std::tanh(1.2 * (tone + hiss));
    }
    fadeEdges(x, 0.0005, 0.03);
    return {"Snare", "snare.raw", toPcm(x), 0, 0, kRate, 64};
}

// The metallic source of the hats and the crash: six detuned square waves (a classic drum machine
// recipe) mixed with noise, then high-passed.
std::vector<double> metal(double lengthSeconds, double pitch, double highPassHz, double decaySeconds,
                          uint32_t seed) {
    static const double ratios[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    std::vector<double> x(frames(lengthSeconds));
    Noise noise(seed);
    OnePole hp1(highPassHz), hp2(highPassHz), lp(15000.0);
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = seconds(n);
        double sq = 0.0;
        for (double r : ratios) sq += std::sin(2.0 * kPi * r * pitch * t) >= 0.0 ? 1.0 : -1.0;
        const double src = 0.45 * sq / 6.0 + 0.55 * noise.next();
        x[n] = lp.lowPass(hp2.highPass(hp1.highPass(src))) * std::exp(-t / decaySeconds);
    }
    return x;
}

Sample closedHat() {
    auto x = metal(0.12, 1.0, 7000.0, 0.016, 0x4a7);
    fadeEdges(x, 0.0003, 0.02);
    return {"Closed hi-hat", "hatc.raw", toPcm(x), 0, 0, kRate, 64};
}

Sample openHat() {
    auto x = metal(0.6, 1.0, 6500.0, 0.13, 0x0be);
    fadeEdges(x, 0.0003, 0.08);
    return {"Open hi-hat", "hato.raw", toPcm(x), 0, 0, kRate, 64};
}

Sample crash() {
    auto x = metal(3.0, 1.6, 3200.0, 0.75, 0xc4a);
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = seconds(n);
        x[n] *= std::min(1.0, t / 0.002) * (0.85 + 0.15 * std::sin(2.0 * kPi * 6.0 * t));
    }
    fadeEdges(x, 0.0003, 0.25);
    return {"Crash", "crash.raw", toPcm(x), 0, 0, kRate, 64};
}

// Bass: a saw at 55 Hz whose low-pass closes from 1.8 kHz to 350 Hz in the first 150 ms (a pluck), then a
// steady loop of 11 periods; a sine at the fundamental under it for weight.
Sample bass() {
    const size_t attack = frames(0.15), loop = 8820;  // 8820 frames = 11 periods of 55 Hz
    std::vector<Partial> dark, bright;
    Noise phases(1);
    addSaw(dark, 110, 1.0, 350.0, 6000.0, phases);
    Noise samePhases(1);
    addSaw(bright, 110, 1.0, 1800.0, 6000.0, samePhases);
    std::vector<double> x(attack + loop);
    const auto& table = sineTable();
    for (size_t n = 0; n < x.size(); ++n) {
        const double e = n < attack ? std::pow(1.0 - double(n) / double(attack), 3.0) : 0.0;
        const double saw = (1.0 - e) * additive(dark, n) + e * additive(bright, n);
        const double sub = 0.6 * table[(110 * int64_t(n)) % kTableSize];
        x[n] = (saw + sub) * std::min(1.0, seconds(n) / 0.003);
    }
    return {"Bass", "bass.raw", toPcm(x), uint32_t(attack), uint32_t(attack + loop), c5SpeedFor(55.0), 64};
}

// Pad: five detuned saws around 220 Hz (one an octave down), slow attack, a two-second loop: every partial
// runs at a half-hertz frequency, so two seconds hold whole periods of all of them.
Sample pad() {
    const size_t attack = frames(1.2), loop = 2 * kRate;
    std::vector<Partial> p;
    Noise phases(0xfade);
    addSaw(p, 440, 1.0, 2000.0, 7000.0, phases);  // 220.0 Hz
    addSaw(p, 437, 0.8, 2000.0, 7000.0, phases);  // 218.5 Hz
    addSaw(p, 443, 0.8, 2000.0, 7000.0, phases);  // 221.5 Hz
    addSaw(p, 221, 0.5, 1200.0, 7000.0, phases);  // 110.5 Hz
    addSaw(p, 881, 0.25, 2500.0, 7000.0, phases); // 440.5 Hz
    std::vector<double> x(attack + loop);
    for (size_t n = 0; n < x.size(); ++n) {
        const double a = n < attack ? 0.5 - 0.5 * std::cos(kPi * double(n) / double(attack)) : 1.0;
        x[n] = a * additive(p, n);
    }
    return {"Pad", "pad.raw", toPcm(x), uint32_t(attack), uint32_t(attack + loop), c5SpeedFor(220.0), 64};
}

// Lead: two pulses of slightly different duty, 440 and 441 Hz (a slow chorus), quick attack and a decay to
// a sustain level that the one-second loop holds.
Sample lead() {
    const size_t attack = frames(0.3), loop = kRate;
    std::vector<Partial> p;
    addPulse(p, 880, 0.30, 1.0, 2200.0, 5000.0);
    addPulse(p, 882, 0.36, 0.8, 2200.0, 5000.0);
    std::vector<double> x(attack + loop);
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = seconds(n);
        // A pulse made of cosines starts at its peak: the first 6 ms ramp it up from zero.
        const double a = std::min(1.0, t / 0.006) *
                         (n < attack ? 0.72 + 0.28 * std::pow(1.0 - double(n) / double(attack), 2.0) : 0.72);
        x[n] = a * additive(p, n);
    }
    return {"Lead", "lead.raw", toPcm(x), uint32_t(attack), uint32_t(attack + loop), c5SpeedFor(440.0), 64};
}

// Bell: two-operator FM (modulator at twice the carrier, index falling as the note decays) with an
// inharmonic 3.5x partial for shimmer; a one-shot for arpeggios.
Sample bell() {
    std::vector<double> x(frames(1.6));
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = seconds(n);
        const double index = 0.4 + 2.4 * std::exp(-t / 0.12);
        const double body = std::sin(2.0 * kPi * 440.0 * t + index * std::sin(2.0 * kPi * 880.0 * t));
        const double shimmer = 0.25 * std::sin(2.0 * kPi * 1540.0 * t) * std::exp(-t / 0.18);
        x[n] = (body + shimmer) * std::exp(-t / 0.42);
    }
    fadeEdges(x, 0.002, 0.2);
    return {"Bell", "bell.raw", toPcm(x), 0, 0, c5SpeedFor(440.0), 64};
}

// Riser: noise through a band-pass that sweeps from 250 Hz to 10 kHz over five seconds, with a rising
// tone under it, getting louder to the end. Shorter risers start into it with a sample offset.
Sample riser() {
    const double length = 5.0;
    std::vector<double> x(frames(length));
    Noise noise(0x515e);
    StateVariable svf;
    double tonePhase = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double u = seconds(n) / length;
        const double cutoff = 250.0 * std::pow(40.0, u);
        const double swept = svf.bandPass(noise.next(), cutoff, 2.5);
        const double tone = 0.12 * std::sin(2.0 * kPi * tonePhase);
        tonePhase += 150.0 * std::pow(8.0, u) / kRate;
        x[n] = (swept + tone) * std::pow(u, 1.8);
    }
    fadeEdges(x, 0.001, 0.02);
    return {"Riser", "riser.raw", toPcm(x), 0, 0, kRate, 64};
}

// Impact: a falling sub boom with a noise crack on top and a dark rumbling tail.
Sample impact() {
    std::vector<double> x(frames(3.0));
    Noise noise(0x1a1a);
    OnePole crackTone(3500.0), rumbleTone(380.0), rumbleTone2(380.0);
    double phase = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = seconds(n);
        const double boom = std::sin(2.0 * kPi * phase) * std::exp(-t / 0.9);
        phase += (30.0 + 70.0 * std::exp(-t / 0.12)) / kRate;
        const double crack = 1.2 * crackTone.lowPass(noise.next()) * std::exp(-t / 0.025);
        const double rumble = 1.6 * rumbleTone2.lowPass(rumbleTone.lowPass(noise.next())) * std::exp(-t / 0.7);
        x[n] = std::tanh(1.3 * (boom + crack + rumble));
    }
    fadeEdges(x, 0.0002, 0.3);
    return {"Impact", "impact.raw", toPcm(x), 0, 0, kRate, 64};
}

}  // namespace

std::vector<Sample> synthesiseInstruments() {
    // In the order of the Instrument numbers.
    return {kick(), snare(), closedHat(), openHat(), crash(), bass(), pad(), lead(), bell(), riser(), impact()};
}

}  // namespace Music
