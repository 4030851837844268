// Pictures of the fire scene: the scrolling fire clouds, the flames at the right edge and the rocks at the left,
// and the sprite texture shared by every particle and metaball.
#include "tools/assets/Pictures.h"
#include "tools/assets/Writers.h"

#include <algorithm>
#include <cmath>

namespace Brisas::Assets {

namespace {

const Ramp& fireRamp()
{
    static const Ramp ramp{{0.0f, {0.0f, 0.0f, 0.0f}},
                           {0.25f, {0.36f, 0.03f, 0.02f}},
                           {0.50f, {0.80f, 0.20f, 0.03f}},
                           {0.75f, {1.0f, 0.55f, 0.10f}},
                           {1.0f, {1.0f, 0.86f, 0.45f}}};
    return ramp;
}

}  // namespace

Picture composeSprite()
{
    // A soft round glow that reaches exact black before the cell's edge, so quads never show their corners.
    constexpr int size = 32;
    Indexed glow(size, size);
    glow.palette.resize(256);
    for (int i = 0; i < 256; ++i)
        glow.palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float dx = float(x) + 0.5f - 16.0f, dy = float(y) + 0.5f - 16.0f;
            float r = std::sqrt(dx * dx + dy * dy) / 15.0f;
            float v = r < 1.0f ? std::pow(1.0f - r * r, 2.2f) : 0.0f;
            v = 0.75f * v + 0.25f * std::exp(-r * r * 18.0f);
            glow.at(x, y) = toByte(v);
        }
    }
    Picture picture{"p", "p.tga", tgaGrey(glow, {.rle = true, .topFirst = true}), glow.expand()};
    return picture;
}

Picture composeFireClouds()
{
    // Scrolled through a half-width window: two identical halves, each one period of the noise (5 lattice cells).
    constexpr int width = 2 * frameWidth, height = frameHeight;
    Field heat(width, height);
    for (int y = 0; y < height; ++y) {
        float v = float(y) / float(height - 1);
        for (int x = 0; x < frameWidth; ++x) {
            float fx = float(x), fy = float(y);
            float billow = fbm(fx / 64.0f, fy / 30.0f, 101, 6, 5);
            float detail = turbulence(fx / 32.0f, fy / 12.0f, 103, 4, 10);
            float density = smoothstep(0.36f, 0.80f, billow * 0.85f + detail * 0.30f);
            // Lit from the fire below: brighter toward the bottom, never quite white so the later brightening shows.
            float t = density * (0.30f + 0.62f * v) + 0.10f * v + 0.04f;
            heat.at(x, y) = heat.at(x + frameWidth, y) = clamp01(t);
        }
    }
    Indexed clouds = indexRamp(heat, fireRamp(), 256, false);
    Picture picture{"FireClouds", "FireClouds.bmp", bmpIndexed(clouds, 8, BmpPacking::Rle8), clouds.expand()};
    return picture;
}

Picture composeFireFront()
{
    // Dodged over the clouds with entry 0 at 255: black leaves them alone, the flames light them up.
    constexpr int width = 110, height = frameHeight;
    Canvas canvas(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float fx = float(x), fy = float(y);
            float toEdge = std::pow(fx / float(width - 1), 0.8f);
            float rise = (float(height) - fy) / float(height);
            // Tongues: each column reaches its own height; the flames wave more the higher they climb.
            float wx = fx + (fbm(fx / 30.0f, fy / 26.0f, 113, 3) - 0.5f) * 26.0f * rise;
            float tongue = fbm(wx / 6.5f, 0.5f, 111, 3);
            float reach = 0.16f + toEdge * (0.42f + 0.85f * std::pow(tongue, 1.4f));
            float flame = smoothstep(reach, reach - 0.30f, rise);
            float flicker = turbulence(wx / 9.0f, fy / 16.0f, 117, 4);
            float intensity = flame * (0.45f + 0.35f * (1.0f - rise) + 0.45f * flicker);
            Rgb c = fireRamp()(intensity);
            canvas.at(x, y) = Rgb{c.r * 0.92f, c.g * 0.85f, c.b * 0.8f};
        }
    }
    Picture picture{"FireFront", "FireFront.tga", {}, canvas.toRgba8()};
    picture.bytes = tgaTrueColour(picture.look, 24, {.rle = true, .topFirst = false});
    return picture;
}

Picture composeFireFront1()
{
    // Multiplied over the clouds: white leaves them alone, the rocks are dark with a rim lit by the fire.
    constexpr int width = 110, height = frameHeight;
    Field tone(width, height, 1.0f);
    auto edgeAt = [](float y) {
        float v = y / float(height);
        return 16.0f + 66.0f * std::pow(v, 1.5f) + (fbm(y / 16.0f, 0.5f, 121, 4) - 0.5f) * 26.0f +
               (fbm(y / 3.0f, 7.5f, 123, 2) - 0.5f) * 6.0f + 24.0f * std::exp(-std::pow((y - 34.0f) / 16.0f, 2.0f));
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Coverage of the rock from 4 x 4 samples across its jagged edge.
            int inside = 0;
            for (int s = 0; s < 16; ++s) {
                float sx = float(x) + (float(s % 4) + 0.5f) / 4.0f, sy = float(y) + (float(s / 4) + 0.5f) / 4.0f;
                if (sx < edgeAt(sy))
                    ++inside;
            }
            float cover = float(inside) / 16.0f;
            float depth = edgeAt(float(y) + 0.5f) - (float(x) + 0.5f);
            float grain = fbm(float(x) / 7.0f, float(y) / 7.0f, 127, 4);
            float cracks = smoothstep(0.06f, 0.0f, std::fabs(fbm(float(x) / 18.0f, float(y) / 30.0f, 129, 3) - 0.5f));
            float rock = 0.04f + 0.14f * grain - 0.04f * cracks;
            float rim = std::exp(-std::max(0.0f, depth) / 3.5f) * (0.45f + 0.25f * grain);
            tone.at(x, y) = mix(1.0f, std::max(rock, rim), cover);
        }
    }
    Ramp ramp{{0.0f, {0.03f, 0.02f, 0.03f}},
              {0.18f, {0.15f, 0.07f, 0.06f}},
              {0.42f, {0.58f, 0.22f, 0.09f}},
              {0.62f, {0.96f, 0.55f, 0.24f}},
              {0.85f, {1.0f, 0.86f, 0.68f}},
              {1.0f, {1.0f, 1.0f, 1.0f}}};
    Indexed rocks = indexRamp(tone, ramp, 16, true);
    Picture picture{"FireFront1", "FireFront1.bmp", bmpIndexed(rocks, 4, BmpPacking::Rle4), rocks.expand()};
    return picture;
}

}  // namespace Brisas::Assets
