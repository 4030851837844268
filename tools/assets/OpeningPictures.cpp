// Pictures of the opening scene: the dusk sky, the hills with the title, the lens flare, the red moon, the mask
// through which the moon burns away, and the horizon on fire that slides in after it.
#include "tools/assets/Font.h"
#include "tools/assets/Pictures.h"
#include "tools/assets/Writers.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Brisas::Assets {

namespace {

constexpr float pi = 3.14159265f;

// Copies the left half over the right, so the file holds exactly two periods of one tiling strip.
template <typename Pixel>
void repeatLeftHalf(std::vector<Pixel>& pixels, int width, int height)
{
    int half = width / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < half; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x + half)] = pixels[size_t(y) * size_t(width) + size_t(x)];
    }
}

}  // namespace

Picture composeBack()
{
    // Drawn through a window half its width that wraps every 1.5 s: one period is 320 pixels, noise periods divide it.
    constexpr int width = 2 * frameWidth, height = frameHeight;
    Canvas canvas(width, height);
    Ramp sky{{0.0f, {0.02f, 0.025f, 0.10f}},
             {0.40f, {0.12f, 0.07f, 0.26f}},
             {0.70f, {0.42f, 0.17f, 0.36f}},
             {0.88f, {0.85f, 0.40f, 0.36f}},
             {1.0f, {1.0f, 0.66f, 0.40f}}};
    for (int y = 0; y < height; ++y) {
        float v = float(y) / float(height - 1);
        for (int x = 0; x < frameWidth; ++x) {
            Rgb color = sky(v);
            // Stars in the clear upper sky, fading into the glow.
            float star = hash01(uint32_t(x), uint32_t(y), 7);
            if (star > 0.9965f)
                color = color + Rgb{0.8f, 0.8f, 0.9f} * ((star - 0.9965f) / 0.0035f) * (1.0f - smoothstep(0.0f, 0.6f, v));
            // Clouds stretched by the wind: a long period along x, short along y, and thin streaks on top.
            float fx = float(x), fy = float(y);
            float body = fbm(fx / 64.0f, fy / 22.0f, 11, 6, 5);
            float streak = fbm(fx / 160.0f, fy / 5.0f, 23, 3, 2);
            float above = fbm(fx / 64.0f, (fy - 5.0f) / 22.0f, 11, 6, 5);
            float band = smoothstep(0.05f, 0.30f, v) * (1.0f - smoothstep(0.80f, 0.97f, v));
            float density = smoothstep(0.44f, 0.70f, body * 0.82f + streak * 0.28f - 0.02f) * band;
            // The sun has set below the horizon: undersides (denser above than here) catch its light.
            float under = clamp01(0.5f + (above - body) * 7.0f);
            float warmth = clamp01(under * (0.35f + 0.75f * v));
            Rgb shadow = mix(Rgb{0.10f, 0.06f, 0.20f}, Rgb{0.30f, 0.14f, 0.32f}, v);
            Rgb lit = mix(Rgb{0.75f, 0.36f, 0.45f}, Rgb{1.0f, 0.72f, 0.50f}, v);
            Rgb cloud = mix(shadow, lit, warmth);
            canvas.at(x, y) = mix(color, cloud, density * 0.92f);
        }
    }
    repeatLeftHalf(canvas.color, width, height);
    Picture picture{"Back", "Back.bmp", {}, canvas.toRgba8()};
    picture.bytes = bmp24(picture.look);
    return picture;
}

Picture composeFront()
{
    // Drawn by dodging: 0 blackens (before 21 s), a small value leaves the sky alone, mid tones brighten it.
    Canvas canvas(frameWidth, frameHeight);
    Field title(frameWidth, frameHeight);
    const std::string word = "BRISAS";
    float scale = 6.0f;
    float tx = std::floor((float(frameWidth) - float(textWidth(word, scale))) * 0.5f), ty = 54.0f;
    drawText(title, word, tx, ty, scale);
    Field glow = blur(title, 5);
    Field wide = blur(title, 14);
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            float fx = float(x);
            // A headland on the left, rolling hills on the right, a low saddle between them.
            float headland = 118.0f + 70.0f * smoothstep(0.0f, 130.0f, fx);
            float hills = 176.0f - 22.0f * std::sin(fx * 0.021f + 0.6f) - 9.0f * std::sin(fx * 0.057f);
            float ridge = std::min(headland, hills) + (fbm(fx / 9.0f, 0.5f, 31, 4) - 0.5f) * 10.0f;
            float fy = float(y);
            // The sky: just above "leave alone", a haze over the ridge that lifts the horizon's glow.
            float haze = std::exp(-std::max(0.0f, ridge - fy) / 26.0f);
            float base = 0.075f + 0.20f * haze;
            // A rim of light along the ridge, then the land in black.
            float land = clamp01(fy - ridge + 0.5f);
            // The rim fades smoothly into the land: a hard step would ring in the JPEG, and in a
            // dodged picture any trace above 0 in the black lets the sky behind show through.
            float rimDistance = (fy - ridge - 0.5f) / 1.6f;
            float rim = 0.50f * std::exp(-rimDistance * rimDistance);
            float shade = std::max(base * (1.0f - land), rim);
            Rgb color{shade * 1.05f, shade * 0.95f, shade * 0.9f};
            // The title: pale gold letters, lit from above, in a soft warm halo.
            float letter = title.at(x, y);
            float gradient = 1.0f - clamp01((fy - ty) / (8.0f * scale)) * 0.30f;
            Rgb ink{0.86f * gradient, 0.78f * gradient, 0.62f * gradient};
            Rgb halo = Rgb{0.40f, 0.30f, 0.26f} * glow.at(x, y) + Rgb{0.14f, 0.10f, 0.12f} * wide.at(x, y);
            color = screen(color, halo);
            color = mix(color, ink, letter);
            canvas.at(x, y) = color;
        }
    }
    Picture picture{"Front", "Front.jpg", {}, canvas.toRgba8()};
    picture.bytes = jpeg(picture.look, JpegKind::Baseline, 100);
    return picture;
}

Picture composeFlare()
{
    // Drawn by "alpha difference" stretched to the frame: what counts is colour times alpha, so the light is built
    // premultiplied and split into colour and alpha at the end; where it is nothing both are 0 and the runs are long.
    constexpr int width = 256, height = 192;
    Canvas canvas(width, height, {}, 0.0f);
    const float sx = 78.0f, sy = 62.0f;            // the light source
    const float cx = width * 0.5f, cy = height * 0.5f;  // the lens axis; ghosts line up through it
    struct Ghost {
        float along, radius, strength;
        Rgb color;
        bool ring;
    };
    const Ghost ghosts[] = {
        {0.55f, 7.0f, 0.16f, {0.55f, 1.0f, 0.65f}, false}, {1.25f, 13.0f, 0.10f, {1.0f, 0.55f, 0.30f}, false},
        {1.55f, 5.0f, 0.20f, {0.60f, 0.70f, 1.0f}, false}, {1.95f, 22.0f, 0.07f, {0.70f, 0.50f, 1.0f}, true},
        {2.30f, 9.0f, 0.12f, {1.0f, 0.80f, 0.40f}, false}, {2.70f, 16.0f, 0.06f, {0.45f, 0.90f, 1.0f}, true},
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float px = float(x) + 0.5f, py = float(y) + 0.5f;
            float dx = px - sx, dy = py - sy;
            float r = std::sqrt(dx * dx + dy * dy), angle = std::atan2(dy, dx);
            Rgb light = Rgb{1.0f, 0.97f, 0.92f} * std::exp(-r * r / 50.0f);
            light = light + Rgb{1.0f, 0.78f, 0.55f} * (0.45f * std::exp(-r / 18.0f));
            // The anamorphic streak and six star rays of slightly uneven length.
            light = light + Rgb{0.60f, 0.78f, 1.0f} * (0.7f * std::exp(-std::fabs(dy) / 1.6f) * std::exp(-std::fabs(dx) / 85.0f));
            float rays = std::pow(std::fabs(std::cos(angle * 3.0f + 0.3f)), 60.0f);
            light = light + Rgb{1.0f, 0.9f, 0.8f} * (0.5f * rays * std::exp(-r / (28.0f + 8.0f * std::sin(angle * 5.0f))));
            // A faint halo ring around the source.
            light = light + Rgb{0.9f, 0.6f, 0.9f} * (0.07f * std::exp(-std::pow((r - 52.0f) / 5.0f, 2.0f)));
            for (const Ghost& g : ghosts) {
                float gx = sx + (cx - sx) * g.along, gy = sy + (cy - sy) * g.along;
                float d = std::sqrt((px - gx) * (px - gx) + (py - gy) * (py - gy));
                float shape = g.ring ? std::exp(-std::pow((d - g.radius) / 1.8f, 2.0f))
                                     : smoothstep(g.radius + 1.5f, g.radius - 1.5f, d) * (0.6f + 0.4f * d / g.radius);
                light = light + g.color * (g.strength * shape);
            }
            // Cut the faint tail to exact zero so the file's runs are long and the frame outside the flare untouched.
            auto cut = [](float v) { return clamp01((v - 0.012f) / 0.988f); };
            Rgb c{cut(light.r), cut(light.g), cut(light.b)};
            float a = std::max({c.r, c.g, c.b});
            canvas.alphaAt(x, y) = a;
            canvas.at(x, y) = a > 0.0f ? Rgb{c.r / a, c.g / a, c.b / a} : Rgb{};
        }
    }
    Picture picture{"flare", "flare.tga", {}, canvas.toRgba8()};
    picture.bytes = tgaTrueColour(picture.look, 32, {.rle = true, .topFirst = false, .id = "Brisas lens flare"});
    return picture;
}

Picture composeFuzzMask()
{
    // Grey levels give the order in which the moon burns: soft clouds of noise, biased so the moon goes last. The
    // levels are then spread evenly (by rank), so the burn eats the same area in every moment of its ten seconds.
    Field raw(frameWidth, frameHeight);
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            float dx = float(x) - 160.0f, dy = float(y) - 118.0f;
            float r = std::sqrt(dx * dx + dy * dy) / 200.0f;
            float clouds = fbm(float(x) / 46.0f, float(y) / 46.0f, 41, 5);
            raw.at(x, y) = clouds * 0.62f + (1.0f - clamp01(r)) * 0.38f;
        }
    }
    std::vector<uint32_t> order(raw.value.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return raw.value[a] < raw.value[b]; });
    Indexed mask(frameWidth, frameHeight);
    for (size_t rank = 0; rank < order.size(); ++rank)
        mask.indices[order[rank]] = uint8_t(rank * 256 / order.size());
    mask.palette.resize(256);
    for (int i = 0; i < 256; ++i)
        mask.palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    Picture picture{"FuzzMask", "FuzzMask.pcx", pcx8(mask), mask.expand()};
    return picture;
}

Picture composeRedMoon()
{
    Canvas canvas(frameWidth, frameHeight);
    const float cx = 160.0f, cy = 116.0f, radius = 88.0f;
    // Craters as a height field over the disc: bowls with raised rims, a few large, many small.
    Field height(frameWidth, frameHeight);
    for (uint32_t i = 0; i < 48; ++i) {
        float angle = hash01(i, 1, 51) * 2.0f * pi, dist = std::sqrt(hash01(i, 2, 51)) * 0.92f;
        float size = 0.02f + 0.16f * std::pow(hash01(i, 3, 51), 4.0f);
        float u = std::cos(angle) * dist, v = std::sin(angle) * dist;
        float depth = 0.15f + 0.25f * hash01(i, 4, 51);
        for (int y = 0; y < frameHeight; ++y) {
            for (int x = 0; x < frameWidth; ++x) {
                float du = (float(x) + 0.5f - cx) / radius - u, dv = (float(y) + 0.5f - cy) / radius - v;
                float d = std::sqrt(du * du + dv * dv) / size;
                if (d < 1.0f)
                    height.at(x, y) += (d * d - 1.0f) * depth * size;
                else if (d < 1.4f)
                    height.at(x, y) += (1.0f - smoothstep(1.0f, 1.4f, d)) * 0.35f * depth * size;
            }
        }
    }
    Ramp surface{{0.0f, {0.05f, 0.0f, 0.01f}},
                 {0.25f, {0.32f, 0.03f, 0.03f}},
                 {0.55f, {0.78f, 0.14f, 0.07f}},
                 {0.80f, {1.0f, 0.42f, 0.22f}},
                 {1.0f, {1.0f, 0.80f, 0.62f}}};
    const float lx = -0.66f, ly = -0.40f, lz = 0.635f;
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            float fx = float(x), fy = float(y);
            float v = fy / float(frameHeight - 1);
            Rgb color = mix(Rgb{0.015f, 0.0f, 0.025f}, Rgb{0.09f, 0.015f, 0.035f}, v);
            color = color + Rgb{0.10f, 0.01f, 0.03f} * smoothstep(0.5f, 0.9f, fbm(fx / 60.0f, fy / 60.0f, 57, 5));
            float star = hash01(uint32_t(x), uint32_t(y), 59);
            if (star > 0.996f)
                color = color + Rgb{0.85f, 0.75f, 0.8f} * ((star - 0.996f) / 0.004f);
            float dx = (fx + 0.5f - cx) / radius, dy = (fy + 0.5f - cy) / radius;
            float r = std::sqrt(dx * dx + dy * dy);
            // The halo in the haze around the disc.
            color = screen(color, Rgb{0.55f, 0.06f, 0.04f} * (0.55f * std::exp(-std::max(0.0f, r - 1.0f) * radius / 16.0f)));
            float cover = clamp01((1.0f - r) * radius + 0.5f);
            if (cover > 0.0f) {
                float nz = std::sqrt(std::max(0.0f, 1.0f - dx * dx - dy * dy));
                // Tilt the sphere's normal by the crater slopes.
                int xl = std::max(0, x - 1), xr = std::min(frameWidth - 1, x + 1);
                int yu = std::max(0, y - 1), yd = std::min(frameHeight - 1, y + 1);
                float gx = (height.at(xr, y) - height.at(xl, y)) * radius * 0.5f;
                float gy = (height.at(x, yd) - height.at(x, yu)) * radius * 0.5f;
                float nx = dx - gx, ny = dy - gy, nzz = nz + 0.05f;
                float len = std::sqrt(nx * nx + ny * ny + nzz * nzz);
                float diffuse = std::max(0.0f, (nx * lx + ny * ly + nzz * lz) / len);
                float maria = smoothstep(0.40f, 0.58f, fbm(dx * 2.2f + 5.0f, dy * 2.2f + 5.0f, 61, 4));
                float albedo = (0.80f + 0.30f * fbm(dx * 9.0f + 9.0f, dy * 9.0f + 9.0f, 67, 5)) * (1.0f - 0.38f * maria);
                float light = clamp01(0.06f + std::pow(diffuse, 1.3f) * albedo * 0.98f);
                color = mix(color, surface(light), cover);
            }
            canvas.at(x, y) = color;
        }
    }
    Picture picture{"RedMoon", "RedMoon.tga", {}, canvas.toRgba8()};
    picture.bytes = tgaTrueColour(picture.look, 24, {.rle = false, .topFirst = false});
    return picture;
}

Picture composeFireHorizont()
{
    Canvas canvas(frameWidth, frameHeight);
    const float horizon = 164.0f;
    Ramp sky{{0.0f, {0.10f, 0.01f, 0.03f}},
             {0.45f, {0.42f, 0.05f, 0.04f}},
             {0.80f, {0.85f, 0.25f, 0.06f}},
             {1.0f, {1.0f, 0.60f, 0.18f}}};
    Ramp fire{{0.0f, {0.0f, 0.0f, 0.0f}},
              {0.30f, {0.55f, 0.06f, 0.01f}},
              {0.60f, {1.0f, 0.40f, 0.05f}},
              {0.85f, {1.0f, 0.78f, 0.30f}},
              {1.0f, {1.0f, 0.97f, 0.80f}}};
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            float fx = float(x), fy = float(y);
            Rgb color;
            if (fy < horizon) {
                float v = fy / horizon;
                color = sky(v);
                // Smoke drifting low over the fire, its undersides lit.
                float smoke = smoothstep(0.48f, 0.78f, fbm(fx / 80.0f, fy / 26.0f, 71, 5)) * smoothstep(0.15f, 0.6f, v);
                float lit = clamp01((v - 0.3f) * 1.4f);
                color = mix(color, mix(Rgb{0.10f, 0.02f, 0.02f}, Rgb{0.55f, 0.16f, 0.05f}, lit), smoke * 0.85f);
                // Tongues of flame of uneven height along the horizon.
                float reach = 14.0f + 46.0f * fbm(fx / 34.0f, 3.5f, 73, 4);
                float rise = (horizon - fy) / reach;
                float flicker = turbulence(fx / 14.0f, fy / 22.0f, 79, 5);
                float flame = clamp01((1.0f - rise) * 1.25f + flicker * 0.9f - 0.55f);
                flame *= 1.0f - smoothstep(0.8f, 1.6f, rise);
                color = screen(color, fire(flame));
            } else {
                // Burnt ground with embers, glowing most near the fire line.
                float depth = (fy - horizon) / (float(frameHeight) - horizon);
                color = mix(Rgb{0.14f, 0.03f, 0.02f}, Rgb{0.03f, 0.01f, 0.01f}, smoothstep(0.0f, 0.5f, depth));
                float embers = smoothstep(0.60f, 0.80f, fbm(fx / 10.0f, fy / 4.0f, 83, 4)) * (1.0f - depth * 0.8f);
                color = screen(color, fire(embers * 0.85f));
                color = screen(color, Rgb{1.0f, 0.5f, 0.1f} * (0.8f * std::exp(-(fy - horizon) / 3.0f)));
            }
            canvas.at(x, y) = color;
        }
    }
    Picture picture{"FireHorizont", "FireHorizont.pcx", {}, canvas.toRgba8()};
    picture.bytes = pcx24(picture.look);
    return picture;
}

}  // namespace Brisas::Assets
