// Painting helpers of the asset composer: gradients, hashed noise, dithering and the picture forms.
#include "tools/assets/Paint.h"

#include <algorithm>
#include <cmath>

namespace Brisas::Assets {

// Supplies the numbers and conversions that procedural pictures are painted with. Noise runs from
// fbm or turbulence through valueNoise to hash01 and hash, so equal arguments give equal pictures.
// Painted results leave by two routes: Canvas::toRgba8 turns float colours into bytes, and
// indexRamp turns a Field into indices plus a palette sampled from a Ramp. Both can take their
// dither threshold from bayer. Nothing here keeps mutable state between calls.
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float smoothstep(float edge0, float edge1, float v)
{
    // The edges must differ, or v equal to both gives 0/0 and clamp01 passes the NaN on. Swapped
    // edges give a falling curve: edges 1 and 0 with v 0.25 make t 0.75.
    float t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float mix(float a, float b, float t) { return a + (b - a) * t; }
Rgb mix(Rgb a, Rgb b, float t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }

Rgb screen(Rgb base, Rgb light)
{
    return {1.0f - (1.0f - clamp01(base.r)) * (1.0f - clamp01(light.r)),
            1.0f - (1.0f - clamp01(base.g)) * (1.0f - clamp01(light.g)),
            1.0f - (1.0f - clamp01(base.b)) * (1.0f - clamp01(light.b))};
}

// Needs at least one stop, in ascending positions, because the lookup reads front() unchecked and
// takes the first stop that t does not pass.
Ramp::Ramp(std::initializer_list<Stop> list) : stops(list) {}

Rgb Ramp::operator()(float t) const
{
    if (t <= stops.front().at)
        return stops.front().color;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            // The earlier tests failed, so t is above the previous stop and the divisor is
            // positive even where two stops share a position to make a hard colour edge.
            float u = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            return mix(stops[i - 1].color, stops[i].color, smoothstep(0.0f, 1.0f, u));
        }
    }
    return stops.back().color;
}

uint32_t hash(uint32_t a, uint32_t b, uint32_t c)
{
    // A murmur-style finaliser over the three words; good enough spread for lattice noise and placements.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Keeps the top 24 bits, which a float holds exactly, so the largest result is 16777215/16777216
// and 1.0 is never reached.
float hash01(uint32_t a, uint32_t b, uint32_t c) { return float(hash(a, b, c) >> 8) * (1.0f / 16777216.0f); }

static float quintic(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

static int wrap(int i, int period)
{
    if (period <= 0)
        return i;
    // The remainder keeps the sign of i: with period 4, -1 gives -1 and becomes 3.
    int m = i % period;
    return m < 0 ? m + period : m;
}

float valueNoise(float x, float y, uint32_t seed, int periodX)
{
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float tx = quintic(x - fx), ty = quintic(y - fy);
    // Wrapping after the + 1 joins the seam: with period 4, x = 3.5 blends column 3 with column 0.
    int x0 = wrap(ix, periodX), x1 = wrap(ix + 1, periodX);
    auto lattice = [&](int lx, int ly) { return hash01(uint32_t(lx), uint32_t(ly), seed); };
    float a = mix(lattice(x0, iy), lattice(x1, iy), tx);
    float b = mix(lattice(x0, iy + 1), lattice(x1, iy + 1), tx);
    return mix(a, b, ty);
}

float fbm(float x, float y, uint32_t seed, int octaves, int periodX, float gain)
{
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += valueNoise(x, y, seed + uint32_t(i) * 101u, periodX) * amplitude;
        total += amplitude;
        amplitude *= gain;
        x *= 2.0f;
        y *= 2.0f;
        // Doubles along with x so that each octave still closes at the seam; 0 stays 0 and leaves
        // the lattice unwrapped.
        periodX *= 2;
    }
    // The summed weights bring the result back to 0..1: three octaves at gain 0.5 divide by 1.75.
    // Zero octaves would divide 0 by 0.
    return sum / total;
}

float turbulence(float x, float y, uint32_t seed, int octaves, int periodX)
{
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += std::fabs(valueNoise(x, y, seed + uint32_t(i) * 131u, periodX) * 2.0f - 1.0f) * amplitude;
        total += amplitude;
        amplitude *= 0.5f;
        x *= 2.0f;
        y *= 2.0f;
        periodX *= 2;
    }
    return sum / total;
}

float bayer(int x, int y)
{
    static const uint8_t matrix[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
    return (float(matrix[y & 7][x & 7]) + 0.5f) / 64.0f;
}

uint8_t toByte(float v) { return uint8_t(std::lround(clamp01(v) * 255.0f)); }

Rgba8 Indexed::expand() const
{
    Rgba8 out(width, height);
    for (size_t i = 0; i < indices.size(); ++i) {
        const auto& entry = palette[indices[i]];
        out.pixels[i * 4 + 0] = entry[0];
        out.pixels[i * 4 + 1] = entry[1];
        out.pixels[i * 4 + 2] = entry[2];
        out.pixels[i * 4 + 3] = 255;
    }
    return out;
}

Canvas::Canvas(int w, int h, Rgb fill, float a)
    : width(w), height(h), color(size_t(w) * size_t(h), fill), alpha(size_t(w) * size_t(h), a)
{
}

Rgba8 Canvas::toRgba8(int ditherBits) const
{
    Rgba8 out(width, height);
    float levels = ditherBits > 0 ? float((1 << ditherBits) - 1) : 255.0f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& c = at(x, y);
            uint8_t* p = out.at(x, y);
            if (ditherBits > 0) {
                // Quantise to the coarse grid with the threshold, then widen back so the writer's truncation is exact.
                float t = bayer(x, y);
                auto q = [&](float v) {
                    // With 5 bits, 0.5 scales to 15.5: thresholds below 0.5 give level 15 (byte
                    // 123), the others level 16 (byte 132), and a shift right by 3 recovers both
                    // levels.
                    int level = std::min(int(levels), int(clamp01(v) * levels + t));
                    return uint8_t(std::lround(float(level) * 255.0f / levels));
                };
                p[0] = q(c.r);
                p[1] = q(c.g);
                p[2] = q(c.b);
            } else {
                p[0] = toByte(c.r);
                p[1] = toByte(c.g);
                p[2] = toByte(c.b);
            }
            p[3] = toByte(alpha[size_t(y) * size_t(width) + size_t(x)]);
        }
    }
    return out;
}

Field blur(const Field& field, int radius)
{
    Field a = field, b = field;
    auto pass = [&](const Field& from, Field& to, bool horizontal) {
        int n = horizontal ? from.width : from.height, lines = horizontal ? from.height : from.width;
        float scale = 1.0f / float(2 * radius + 1);
        for (int line = 0; line < lines; ++line) {
            auto get = [&](int i) {
                i = std::clamp(i, 0, n - 1);
                return horizontal ? from.at(i, line) : from.at(line, i);
            };
            float sum = 0.0f;
            for (int i = -radius; i <= radius; ++i)
                sum += get(i);
            for (int i = 0; i < n; ++i) {
                (horizontal ? to.at(i, line) : to.at(line, i)) = sum * scale;
                // Slides the window by adding the sample that enters and dropping the one that
                // leaves, so the cost per pixel does not grow with the radius.
                sum += get(i + radius + 1) - get(i - radius);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(a, b, true);
        // The second pass writes back into a, so a holds the finished picture after each round and
        // b is only scratch.
        pass(b, a, false);
    }
    return a;
}

Indexed indexRamp(const Field& field, const Ramp& ramp, int colours, bool dithered)
{
    Indexed out(field.width, field.height);
    out.palette.resize(size_t(colours));
    for (int i = 0; i < colours; ++i) {
        // colours must be 2 to 256: one entry would divide by zero here, and more would not fit
        // the byte indices.
        Rgb c = ramp(float(i) / float(colours - 1));
        out.palette[size_t(i)] = {toByte(c.r), toByte(c.g), toByte(c.b)};
    }
    float top = float(colours - 1);
    for (int y = 0; y < field.height; ++y) {
        for (int x = 0; x < field.width; ++x) {
            float position = clamp01(field.at(x, y)) * top + (dithered ? bayer(x, y) : 0.5f);
            out.at(x, y) = uint8_t(std::min(colours - 1, int(position)));
        }
    }
    return out;
}

float discCoverage(float x, float y, float cx, float cy, float radius)
{
    float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
    // The edge ramp is centred on the radius: a distance of radius - 0.5 gives 1, the radius
    // itself 0.5, and radius + 0.5 gives 0.
    return clamp01(radius - std::sqrt(dx * dx + dy * dy) + 0.5f);
}

}  // namespace Brisas::Assets
