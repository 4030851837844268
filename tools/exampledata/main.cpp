// brisas-example-data: composes the data of examples/hello: a picture with an alpha channel, a
// sprite texture, an opacity curve and a short looping module.
//
//   brisas-example-data DIR
//
// Everything comes from fixed formulas and seeds, so every run writes the same bytes.
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/assets/Paint.h"
#include "tools/assets/Writers.h"
#include "tools/music/ItModule.h"

using namespace Brisas::Assets;

namespace {

// 320 × 240: an evening sky over a dark sea with a low sun. Alpha falls off towards the corners,
// so the picture drawn in an alpha mode fades into the frame's clear colour at its edges.
Rgba8 sunset() {
    const int w = 320, h = 240;
    const Ramp sky({{0.0f, {0.05f, 0.04f, 0.20f}},
                    {0.45f, {0.45f, 0.15f, 0.45f}},
                    {0.70f, {0.95f, 0.45f, 0.25f}},
                    {1.0f, {1.0f, 0.80f, 0.45f}}});
    Canvas canvas(w, h);
    const float horizon = 168, sunX = 196, sunY = 150, sunR = 26;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgb c;
            if (y < horizon) {
                c = sky(float(y) / horizon);
                const float clouds = smoothstep(0.55f, 0.8f, fbm(x / 48.0f, y / 14.0f, 7, 5));
                c = mix(c, Rgb{1.0f, 0.6f, 0.55f}, clouds * 0.6f * (float(y) / horizon));
                c = screen(c, Rgb{1.0f, 0.85f, 0.4f} * discCoverage(float(x), float(y), sunX, sunY, sunR));
            } else {
                // The sea mirrors the sky, darker, broken into ripples.
                const float depth = (float(y) - horizon) / float(h - horizon);
                const float ripple = valueNoise(x / 24.0f, y * 1.5f, 11);
                c = sky(1.0f - depth * 0.8f) * (0.35f - 0.2f * depth);
                const float glint = std::exp(-std::fabs(float(x) - sunX) / 18.0f) * smoothstep(0.5f, 0.9f, ripple);
                c = screen(c, Rgb{1.0f, 0.7f, 0.3f} * glint);
            }
            canvas.at(x, y) = c;
            const float dx = (float(x) - w / 2.0f) / (w / 2.0f), dy = (float(y) - h / 2.0f) / (h / 2.0f);
            canvas.alphaAt(x, y) = clamp01(1.25f - 0.6f * (dx * dx + dy * dy));
        }
    }
    return canvas.toRgba8();
}

// 32 × 32: a soft white-blue ball on black, for additive sprites (black adds nothing).
Rgba8 ball() {
    const int n = 32;
    Canvas canvas(n, n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float dx = (x + 0.5f - n / 2.0f) / (n / 2.0f), dy = (y + 0.5f - n / 2.0f) / (n / 2.0f);
            const float glow = std::pow(clamp01(1.0f - std::sqrt(dx * dx + dy * dy)), 2.0f);
            canvas.at(x, y) = Rgb{0.55f, 0.75f, 1.0f} * glow;
        }
    }
    return canvas.toRgba8();
}

// The picture's opacity: in over a second, held, out, repeated every five seconds.
const char* fadeCurve =
    "dim 1\n"
    "interp linear\n"
    "wrapping repeat\n"
    "\n"
    "0 0\n"
    "1000 1\n"
    "3500 1\n"
    "5000 0\n";

// Four bars of A minor, F, C and G at 125 beats a minute, looped: kick, hat, bass and a bell
// arpeggio from the show's own instruments.
Music::ItModule helloModule() {
    const std::vector<Music::Sample> all = Music::synthesiseInstruments();
    Music::ItModule m;
    m.songName = "Hello, Manta";
    m.initialSpeed = 6;
    m.initialTempo = 125;
    m.mixVolume = 48;
    m.channels = 4;
    enum { Kick = 1, Hat, Bass, Bell };  // sample numbers in this module
    for (uint8_t instrument : {Music::Kick, Music::ClosedHat, Music::Bass, Music::Bell})
        m.samples.push_back(all[size_t(instrument) - 1]);
    m.channelPan = {};
    const uint8_t pan[4] = {32, 40, 32, 22};
    for (int ch = 0; ch < 4; ++ch) m.channelPan[size_t(ch)] = pan[ch];

    const int rows = 64;
    Music::Pattern p;
    p.rows = rows;
    p.cells.resize(size_t(rows) * 4);
    auto cell = [&](int row, int channel) -> Music::Cell& { return p.cells[size_t(row) * 4 + size_t(channel)]; };
    auto note = [&](int row, int channel, int key, uint8_t instrument, int volume) {
        Music::Cell& c = cell(row, channel);
        c.note = int16_t(key);
        c.instrument = instrument;
        c.volume = int16_t(volume);
    };
    const int roots[4] = {33, 29, 36, 31};  // A, F, C, G
    const int chords[4][3] = {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}};
    for (int bar = 0; bar < 4; ++bar) {
        const int base = bar * 16;
        for (int beat = 0; beat < 4; ++beat) {
            note(base + beat * 4, 0, 60, Kick, 64);
            note(base + beat * 4 + 2, 1, 60, Hat, 36);
        }
        for (int offset : {0, 6, 8, 14}) note(base + offset, 2, roots[bar] + (offset == 8 ? 12 : 0), Bass, 52);
        for (int step = 0; step < 8; ++step)
            note(base + step * 2, 3, chords[bar][step % 3] + (step < 4 ? 12 : 24), Bell, step % 2 ? 26 : 38);
    }
    m.patterns.push_back(std::move(p));
    m.orders = {0};
    return m;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }


}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: brisas-example-data DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        saveFile(dir + "/sunset.tga", tgaTrueColour(sunset(), 32, {.rle = true, .topFirst = true}));
        saveFile(dir + "/ball.tga", tgaTrueColour(ball(), 24, {.rle = true, .topFirst = true}));
        saveFile(dir + "/fade.mcv", bytesOf(fadeCurve));
        saveFile(dir + "/hello.it", Music::writeIt(helloModule()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brisas-example-data: %s\n", e.what());
        return 1;
    }
    return 0;
}
