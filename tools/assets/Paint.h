// Painting helpers of the asset composer: colours, gradients, noise and the two 8-bit picture forms the writers take.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Brisas::Assets {

using std::size_t;

struct Rgb {
    float r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }

float clamp01(float v);
float smoothstep(float edge0, float edge1, float v);
float mix(float a, float b, float t);
Rgb mix(Rgb a, Rgb b, float t);
// Screen blend of light onto a colour: never exceeds 1, so glows stack without clipping harshly.
Rgb screen(Rgb base, Rgb light);

// A colour gradient through stops at positions 0..1, eased between stops.
class Ramp {
public:
    struct Stop {
        float at;
        Rgb color;
    };
    Ramp(std::initializer_list<Stop> stops);
    Rgb operator()(float t) const;

private:
    std::vector<Stop> stops;
};

// Deterministic integer hash; every random choice of the composer comes from it, never from a runtime generator.
uint32_t hash(uint32_t a, uint32_t b = 0, uint32_t c = 0);
float hash01(uint32_t a, uint32_t b = 0, uint32_t c = 0);

// Value noise on an integer lattice with quintic easing. periodX > 0 wraps the lattice in x, so a picture whose width
// spans a whole number of periods tiles horizontally.
float valueNoise(float x, float y, uint32_t seed, int periodX = 0);
// Sum of octaves, each of double frequency and `gain` amplitude, normalised to about 0..1.
float fbm(float x, float y, uint32_t seed, int octaves, int periodX = 0, float gain = 0.5f);
// The same with folded octaves (|2n - 1|), for flames and ridges.
float turbulence(float x, float y, uint32_t seed, int octaves, int periodX = 0);

// Ordered-dither threshold in [0, 1) from an 8 x 8 Bayer matrix.
float bayer(int x, int y);

// A picture as stored in a direct-colour file: red, green, blue, alpha bytes per pixel, rows top first.
struct Rgba8 {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    Rgba8() = default;
    Rgba8(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 4, 0) {}
    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// A picture as stored in an indexed file: one palette index per pixel, rows top first, palette in red, green, blue.
struct Indexed {
    int width = 0, height = 0;
    std::vector<uint8_t> indices;
    std::vector<std::array<uint8_t, 3>> palette;

    Indexed() = default;
    Indexed(int w, int h) : width(w), height(h), indices(size_t(w) * size_t(h), 0) {}
    uint8_t& at(int x, int y) { return indices[size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t at(int x, int y) const { return indices[size_t(y) * size_t(width) + size_t(x)]; }
    Rgba8 expand() const;
};

uint8_t toByte(float v);

// A float picture being painted, colour plus coverage.
struct Canvas {
    int width = 0, height = 0;
    std::vector<Rgb> color;
    std::vector<float> alpha;

    Canvas(int w, int h, Rgb fill = {}, float a = 1.0f);
    Rgb& at(int x, int y) { return color[size_t(y) * size_t(width) + size_t(x)]; }
    const Rgb& at(int x, int y) const { return color[size_t(y) * size_t(width) + size_t(x)]; }
    float& alphaAt(int x, int y) { return alpha[size_t(y) * size_t(width) + size_t(x)]; }
    // Rounded to bytes; `ditherBits` > 0 adds an ordered dither of one step of that many bits first, so gradients
    // survive a coarser store (5-bit channels) without bands.
    Rgba8 toRgba8(int ditherBits = 0) const;
};

// A scalar picture, 0..1, for masks and indexed images that index a ramp.
struct Field {
    int width = 0, height = 0;
    std::vector<float> value;

    Field(int w, int h, float fill = 0.0f) : width(w), height(h), value(size_t(w) * size_t(h), fill) {}
    float& at(int x, int y) { return value[size_t(y) * size_t(width) + size_t(x)]; }
    float at(int x, int y) const { return value[size_t(y) * size_t(width) + size_t(x)]; }
};

// Three box passes of the given radius: close to a Gaussian, for glows and soft shadows. Edges clamp.
Field blur(const Field& field, int radius);

// Maps a field onto `colours` entries of a ramp. `dithered` spreads each value between its two nearest entries with
// the Bayer threshold; otherwise values round to the nearest entry.
Indexed indexRamp(const Field& field, const Ramp& ramp, int colours, bool dithered);

// Coverage of a disc at pixel centre (x + 0.5, y + 0.5), anti-aliased over one pixel.
float discCoverage(float x, float y, float cx, float cy, float radius);

}  // namespace Brisas::Assets
