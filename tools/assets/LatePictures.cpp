// Pictures of the later scenes: the cells behind the metaballs, the little sun, the nova, the alien world and the
// closing panel with the credits.
#include "tools/assets/Font.h"
#include "tools/assets/Pictures.h"
#include "tools/assets/Writers.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace Brisas::Assets {

namespace {

// Computes the later scenes' pictures pixel by pixel from noise, distances and inside tests, then
// encodes each for its file. There are two routes to a Picture. The cells, the little sun and the
// small nova glow fill a Field with tones, indexRamp turns it into palette indices, and both the
// file bytes and the expanded look come from that one Indexed image. The other four paint a
// Canvas, convert it once with toRgba8 and encode the bytes from that look, so look has to be set
// before bytes. Layers go from back to front, and changing their order changes what hides what.
constexpr float pi = 3.14159265f;

// Coverage of a shape given by an inside test, from 4 x 4 samples per pixel.
float coverage(int x, int y, const std::function<bool(float, float)>& inside)
{
    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel in each direction, so the result
    // is a multiple of 1/16. A vertical edge through the pixel's middle gives 8/16 = 0.5.
    int hits = 0;
    for (int s = 0; s < 16; ++s) {
        if (inside(float(x) + (float(s % 4) + 0.5f) / 4.0f, float(y) + (float(s / 4) + 0.5f) / 4.0f))
            ++hits;
    }
    return float(hits) / 16.0f;
}

}  // namespace

Picture composeAmebaBack()
{
    // Organic cells: a Voronoi diagram of jittered seeds in warped space, with bright walls and nuclei, in sixteen
    // greens with an ordered dither for the retro look of a planar picture.
    constexpr int cellsX = 8, cellsY = 6;
    struct Seed {
        float x, y, nucleus, tone;
    };
    std::vector<Seed> seeds;
    for (int j = 0; j < cellsY; ++j) {
        for (int i = 0; i < cellsX; ++i) {
            uint32_t id = uint32_t(j * cellsX + i);
            // With hash01 in 0..1 the jitter keeps a seed within the middle 60% of its 40-pixel
            // cell: for i = 2, x lies between 88 and 112. Side by side neighbours therefore stay
            // at least 16 pixels apart. The second hash argument, 1 to 4, draws separate values
            // for the same id.
            seeds.push_back({(float(i) + 0.2f + 0.6f * hash01(id, 1, 131)) * 40.0f,
                             (float(j) + 0.2f + 0.6f * hash01(id, 2, 131)) * 40.0f, 3.5f + 4.0f * hash01(id, 3, 131),
                             hash01(id, 4, 131)});
        }
    }
    Field tone(frameWidth, frameHeight);
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            // For noise in 0..1 the warp moves the point up to 14 pixels either way, with a
            // different noise seed per axis. Only the distances to the seeds use the warped point,
            // which is what bends the walls.
            float wx = float(x) + (fbm(float(x) / 40.0f, float(y) / 40.0f, 137, 3) - 0.5f) * 28.0f;
            float wy = float(y) + (fbm(float(x) / 40.0f, float(y) / 40.0f, 139, 3) - 0.5f) * 28.0f;
            float f1 = 1e9f, f2 = 1e9f;
            const Seed* nearest = &seeds[0];
            for (const Seed& s : seeds) {
                float d = std::sqrt((wx - s.x) * (wx - s.x) + (wy - s.y) * (wy - s.y));
                if (d < f1) {
                    // The old nearest distance has to move to f2 before f1 is overwritten.
                    // Distances 30, 12, 20 in turn leave f1 = 12 and f2 = 20.
                    f2 = f1;
                    f1 = d;
                    nearest = &s;
                } else if (d < f2) {
                    f2 = d;
                }
            }
            // Exact on the line joining the two seeds, too small away from it. Distances of 15 and
            // 25 give an edge of 5, where the wall term has already dropped to about 0.06.
            float edge = (f2 - f1) * 0.5f;  // about the distance to the wall
            float wall = std::exp(-edge / 1.8f);
            float inner = smoothstep(2.0f, 18.0f, edge);
            // The edges are given high to low, so the value falls from 1 to 0 as f1 grows;
            // smoothstep must keep accepting that order.
            float nucleus = smoothstep(nearest->nucleus + 1.0f, nearest->nucleus - 1.0f, f1);
            float speckle = fbm(float(x) / 5.0f, float(y) / 5.0f, 141, 3);
            // The last term cuts a thin darker seam into the middle of the bright wall: at edge 0
            // the wall adds 0.48 and the seam takes 0.18 away, while from edge 0.5 outward nothing
            // is taken. Cells with a higher tone get a weaker nucleus, so nuclei end up about
            // equally bright.
            float t = 0.10f + inner * (0.16f + 0.14f * nearest->tone) + 0.08f * speckle + 0.48f * wall +
                      nucleus * (0.45f - 0.2f * nearest->tone) - 0.18f * smoothstep(0.5f, 0.0f, edge);
            tone.at(x, y) = clamp01(t);
        }
    }
    Ramp greens{{0.0f, {0.01f, 0.05f, 0.04f}},
                {0.25f, {0.03f, 0.18f, 0.12f}},
                {0.50f, {0.12f, 0.42f, 0.18f}},
                {0.75f, {0.46f, 0.72f, 0.20f}},
                {1.0f, {0.88f, 0.98f, 0.55f}}};
    Indexed cells = indexRamp(tone, greens, 16, true);
    Picture picture{"AmebaBack", "AmebaBack.pcx", pcxPlanar16(cells), cells.expand()};
    return picture;
}

Picture composeLittleSun()
{
    // One 64-colour dusk ramp serves sky, sun and sea; the Bayer dither hides its steps.
    const float sunX = 160.0f, sunY = 128.0f, sunRadius = 11.0f, horizon = 150.0f;
    Field tone(frameWidth, frameHeight);
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
            float dx = fx - sunX, dy = fy - sunY;
            float r = std::sqrt(dx * dx + dy * dy);
            float t;
            // The split is made at pixel centres: row 149 (149.5) is sky and row 150 the first of
            // the sea. The sun's lowest point is 128 + 11 = 139, so the disc is needed in the sky
            // branch only.
            if (fy < horizon) {
                t = 0.16f + 0.44f * std::pow(fy / horizon, 1.8f) + 0.30f * std::exp(-r / 34.0f) + 0.12f * std::exp(-r / 120.0f);
                float cloud = smoothstep(0.55f, 0.75f, fbm(fx / 90.0f, fy / 10.0f, 151, 4)) * smoothstep(40.0f, 120.0f, fy);
                t -= cloud * 0.10f;
                // Mixed in after the clouds are subtracted, so no cloud dims the disc: full
                // coverage gives exactly 1, the top of the ramp.
                t = mix(t, 1.0f, discCoverage(float(x), float(y), sunX, sunY, sunRadius));
            } else {
                // The calm sea: the horizon's glow reflected, broken into long ripples, and the sun's path of glitter.
                float depth = (fy - horizon) / (float(frameHeight) - horizon);
                // The noise is stretched 25 times wider than tall (40 against 1.6 pixels), which
                // makes it read as flat ripples. The same value later gates the glitter, so
                // sparkles sit on the bright ripples.
                float ripple = fbm(fx / 40.0f, fy / 1.6f, 153, 4);
                t = 0.10f + 0.38f * std::pow(1.0f - depth, 3.0f) + (ripple - 0.5f) * 0.10f;
                // The glitter's falloff widens from 5 pixels at the horizon to nearly 39 at the
                // bottom edge, spreading towards the viewer.
                float width = 5.0f + depth * 34.0f;
                float path = std::exp(-std::fabs(fx - sunX) / width) * smoothstep(0.42f, 0.62f, ripple);
                t += path * (0.75f - 0.3f * depth);
                // A thin line of light hugging the horizon: it loses about two thirds of its
                // strength every 1.5 rows.
                t += 0.25f * std::exp(-(fy - horizon) / 1.5f) * std::exp(-std::fabs(fx - sunX) / 60.0f);
            }
            tone.at(x, y) = clamp01(t);
        }
    }
    Ramp dusk{{0.0f, {0.02f, 0.02f, 0.08f}},
              {0.22f, {0.14f, 0.07f, 0.24f}},
              {0.45f, {0.52f, 0.17f, 0.30f}},
              {0.65f, {0.92f, 0.42f, 0.20f}},
              {0.82f, {1.0f, 0.72f, 0.28f}},
              {1.0f, {1.0f, 0.97f, 0.84f}}};
    Indexed sun = indexRamp(tone, dusk, 64, true);
    Picture picture{"LittleSun", "LittleSun.bmp", bmpIndexed(sun, 8, BmpPacking::Plain), sun.expand()};
    return picture;
}

Picture composeNovaAura()
{
    // Centred where the two wobbling glows of the scene circle.
    const float cx = 176.0f, cy = 136.0f;
    Canvas canvas(frameWidth, frameHeight);
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            float r = std::sqrt(dx * dx + dy * dy);
            // The angle jumps from 1 to 0 on the left of the centre. The last fbm argument is the
            // noise period and has to equal the factor on `around` (32, 96, 12, 40), so both sides
            // of the jump read the same noise; changing one alone would show a seam.
            float around = (std::atan2(dy, dx) + pi) / (2.0f * pi);  // 0..1 around the centre
            float rays = std::pow(fbm(around * 32.0f, r / 160.0f, 161, 4, 32), 3.0f) * 2.2f;
            // The second coordinate is constant, so these rays depend on the angle alone and run
            // straight outward. The sixth power keeps just the peaks: noise of 0.5 gives 0.05,
            // noise of 0.8 gives 0.79.
            float fine = std::pow(fbm(around * 96.0f, 0.5f, 163, 2, 96), 6.0f) * 3.0f;
            float core = 1.0f / (1.0f + r * r / 120.0f);
            float shellRadius = 96.0f + 14.0f * (fbm(around * 12.0f, 1.5f, 167, 3, 12) - 0.5f);
            // The base of pow is negative inside the shell, which is fine for the whole exponent
            // 2; a fractional one would yield NaN there.
            float shell = std::exp(-std::pow((r - shellRadius) / 7.0f, 2.0f)) * (0.2f + 0.3f * fbm(around * 40.0f, 2.5f, 169, 3, 40));
            float nebula = std::pow(fbm(float(x) / 55.0f, float(y) / 55.0f, 171, 5), 2.0f) * 0.30f * std::exp(-r / 220.0f);
            float light = core * 1.1f + (rays + fine) * std::exp(-r / 75.0f) * 0.55f + shell + nebula;
            float star = hash01(uint32_t(x), uint32_t(y), 173);
            if (star > 0.997f)
                light += (star - 0.997f) / 0.003f * 0.7f;
            // Compresses the unbounded sum of lights below 1 instead of clipping it: light 1
            // becomes about 0.80 and light 2 about 0.96.
            float v = 1.0f - std::exp(-light * 1.6f);
            // The three channels must stay equal, because the greyscale JPEG path reads the first
            // one only.
            canvas.at(x, y) = {v, v, v};
        }
    }
    Picture picture{"NovaAura", "NovaAura.jpg", {}, canvas.toRgba8()};
    // The look is the picture before JPEG loss; the decoded file can differ from it slightly.
    picture.bytes = jpeg(picture.look, JpegKind::Greyscale, 92);
    return picture;
}

Picture composeNovaBrillo()
{
    constexpr int size = 64;
    Field glow(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The centre falls between the four middle pixels, so offsets run from -31.5 to 31.5
            // and the glow is symmetrical. Border pixels all have r above 31.5, where the fade
            // applied last is exactly 0.
            float dx = float(x) + 0.5f - 32.0f, dy = float(y) + 0.5f - 32.0f;
            float r = std::sqrt(dx * dx + dy * dy);
            float v = std::exp(-r * r / 40.0f) + 0.45f * std::exp(-r / 7.0f);
            v += 0.55f * std::exp(-std::fabs(dx) / 1.1f) * std::exp(-std::fabs(dy) / 11.0f);
            v += 0.55f * std::exp(-std::fabs(dy) / 1.1f) * std::exp(-std::fabs(dx) / 11.0f);
            // The offset turned by 45 degrees, so the same narrow-times-long product that made the
            // upright cross makes a fainter, shorter diagonal one.
            float ex = (dx + dy) * 0.70710678f, ey = (dx - dy) * 0.70710678f;
            v += 0.22f * std::exp(-std::fabs(ex) / 1.0f) * std::exp(-std::fabs(ey) / 6.0f);
            v += 0.22f * std::exp(-std::fabs(ey) / 1.0f) * std::exp(-std::fabs(ex) / 6.0f);
            // Black at the cell's border: dodged with entry 0 at 255, black leaves the frame as it is.
            v = clamp01((v - 0.02f) / 0.98f) * smoothstep(31.5f, 26.0f, r);
            glow.at(x, y) = clamp01(v);
        }
    }
    Ramp blue{{0.0f, {0.0f, 0.0f, 0.0f}},
              {0.25f, {0.05f, 0.10f, 0.42f}},
              {0.55f, {0.25f, 0.55f, 1.0f}},
              {0.80f, {0.70f, 0.90f, 1.0f}},
              {1.0f, {1.0f, 1.0f, 1.0f}}};
    Indexed brillo = indexRamp(glow, blue, 256, false);
    Picture picture{"NovaBrillo", "NovaBrillo.tga", tgaColourMapped(brillo, {.rle = true, .topFirst = true}),
                    brillo.expand()};
    return picture;
}

Picture composeAlienBack()
{
    // Panned back and forth over its whole width; stored in 15-bit colour with an ordered dither against banding.
    constexpr int width = 2 * frameWidth, height = frameHeight;
    Canvas canvas(width, height);
    Ramp sky{{0.0f, {0.01f, 0.04f, 0.09f}},
             {0.40f, {0.05f, 0.16f, 0.24f}},
             {0.70f, {0.22f, 0.20f, 0.40f}},
             {1.0f, {0.62f, 0.30f, 0.62f}}};
    const float planetX = 440.0f, planetY = 72.0f, planetR = 46.0f;
    const float moonX = 150.0f, moonY = 46.0f, moonR = 9.0f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
            // Sky position, reaching 1 at height 185, within the range of the far ridge's crest.
            // It also fades aurora and stars towards the horizon.
            float v = fy / 185.0f;
            Rgb color = sky(v);
            float aurora = std::pow(fbm(fx / 120.0f, fy / 18.0f, 181, 4), 3.0f) * smoothstep(0.9f, 0.2f, v);
            color = screen(color, Rgb{0.10f, 0.55f, 0.45f} * (aurora * 0.9f));
            float star = hash01(uint32_t(x), uint32_t(y), 183);
            if (star > 0.9965f)
                color = screen(color, Rgb{0.7f, 0.9f, 0.9f} * ((star - 0.9965f) / 0.0035f) * (1.0f - v));
            // The ringed planet: a banded sphere lit from the left, and its ring, in front below and behind above.
            float px = (fx - planetX) / planetR, py = (fy - planetY) / planetR;
            float pr = std::sqrt(px * px + py * py);
            // Ring coordinates in planet radii: the shear by px * 0.25 tilts the ring up to the
            // right, and dividing by 0.28 flattens it. The circle test on them then covers radii
            // 1.35 to 2.25, about 62 to 104 pixels along the sheared axis.
            float ringX = px, ringY = (py + px * 0.25f) / 0.28f;
            float ringR = std::sqrt(ringX * ringX + ringY * ringY);
            float ring = smoothstep(1.35f, 1.45f, ringR) * smoothstep(2.25f, 2.05f, ringR) *
                         (0.55f + 0.45f * std::sin(ringR * 40.0f));
            // With y pointing down, positive ringY is the near half. That half is drawn after the
            // sphere and the other before it, so each pixel gets the ring once.
            bool ringInFront = ringY > 0.0f;
            auto drawRing = [&] { color = mix(color, Rgb{0.75f, 0.62f, 0.85f}, ring * 0.75f); };
            if (!ringInFront)
                drawRing();
            // The distance to the rim in pixels plus a half, giving a one-pixel soft edge: 0.5 on
            // the rim, 1 from half a pixel inside.
            float cover = clamp01((1.0f - pr) * planetR + 0.5f);
            if (cover > 0.0f) {
                // The soft edge lets in pixels just outside the unit disc, where the root's
                // argument is negative; without the max they would become NaN.
                float nz = std::sqrt(std::max(0.0f, 1.0f - px * px - py * py));
                float light = clamp01(-px * 0.65f - py * 0.35f + nz * 0.65f);
                // The noise axes are swapped and scaled so that it changes quickly down the sphere
                // and slowly across it, which gives horizontal bands.
                float bands = fbm(py * 6.0f + 3.0f, px * 0.8f + 3.0f, 187, 4);
                Rgb surface = mix(Rgb{0.30f, 0.12f, 0.42f}, Rgb{0.30f, 0.72f, 0.70f}, smoothstep(0.35f, 0.65f, bands));
                color = mix(color, surface * (0.08f + 0.95f * light), cover);
            }
            if (ringInFront)
                drawRing();
            float mr = std::sqrt((fx - moonX) * (fx - moonX) + (fy - moonY) * (fy - moonY));
            // Brightness is 0.9 at the left rim, 0.3 in the centre and 0 from 4.5 pixels right of
            // it. The dark part is still mixed in, so it hides the stars behind.
            float moonLight = clamp01(0.3f + (moonX - fx) / moonR * 0.6f);
            color = mix(color, Rgb{0.65f, 0.92f, 0.88f} * moonLight, clamp01(moonR - mr + 0.5f));
            color = screen(color, Rgb{0.2f, 0.4f, 0.4f} * (0.5f * std::exp(-std::max(0.0f, mr - moonR) / 6.0f)));
            // Two ridges: a far one in violet haze and a near one of teal rock with glowing crystals.
            float far = 150.0f + 38.0f * fbm(fx / 70.0f, 0.5f, 191, 5);
            // Smaller y is higher on the picture, so subtracting the bell raises the near ridge by
            // up to 16 rows around x = 300.
            float near = 186.0f + 34.0f * fbm(fx / 38.0f, 4.5f, 193, 5) - 16.0f * std::exp(-std::pow((fx - 300.0f) / 50.0f, 2.0f));
            float farCover = clamp01(fy - far + 0.5f), nearCover = clamp01(fy - near + 0.5f);
            Rgb haze = mix(Rgb{0.42f, 0.22f, 0.52f}, Rgb{0.20f, 0.10f, 0.28f}, clamp01((fy - far) / 40.0f));
            color = mix(color, haze, farCover);
            float rock = fbm(fx / 9.0f, fy / 9.0f, 197, 4);
            Rgb ground = mix(Rgb{0.04f, 0.16f, 0.17f}, Rgb{0.02f, 0.07f, 0.09f}, clamp01((fy - near) / 30.0f)) * (0.7f + 0.6f * rock);
            float crystals = smoothstep(0.72f, 0.80f, fbm(fx / 6.0f, fy / 14.0f, 199, 3));
            ground = screen(ground, Rgb{0.20f, 0.85f, 0.75f} * (crystals * 0.8f));
            color = mix(color, ground, nearCover);
            canvas.at(x, y) = color;
        }
    }
    Picture picture{"AlienBack", "AlienBack.tga", {}, canvas.toRgba8(5)};
    // The 5 given to toRgba8 matches the five bits per channel of a 16-bit TGA; the two have to
    // change together.
    picture.bytes = tgaTrueColour(picture.look, 16, {.rle = true, .topFirst = false});
    return picture;
}

Picture composeAlienFront()
{
    // Dodged with entry 0 at 0: the black structures cover the world behind, the faint sky leaves it alone and the
    // windows blaze with whatever light is behind them.
    struct Tower {
        float left, right, top, dome;  // dome: radius of a cap on the top, 0 for a flat roof
    };
    const Tower towers[] = {
        {14, 50, 96, 18},  {62, 74, 58, 0},    {74, 84, 120, 0},  {104, 168, 150, 32}, {184, 206, 70, 11},
        {212, 222, 128, 0}, {236, 280, 112, 0}, {280, 300, 86, 10}, {300, 320, 160, 0},
    };
    auto inTower = [&](float x, float y, const Tower& t) {
        // The right side is excluded, so towers that touch, such as 62..74 and 74..84, meet
        // without a gap or an overlap.
        if (x < t.left || x >= t.right)
            return false;
        if (y >= t.top)
            return true;
        // Has to come before the ellipse test, which divides by the dome's height.
        if (t.dome <= 0)
            return false;
        float cx = (t.left + t.right) * 0.5f, dx = x - cx, dy = y - t.top;
        // Half an ellipse as wide as the tower. In the table each dome equals half its tower's
        // width, so the caps are round: the first, 14..50 with dome 18, peaks at 96 - 18 = 78.
        return dx * dx / ((t.right - t.left) * (t.right - t.left) * 0.25f) + dy * dy / (t.dome * t.dome) < 1.0f;
    };
    auto solid = [&](float x, float y) {
        if (y > 206.0f + 4.0f * std::sin(x * 0.05f) + 2.0f * std::sin(x * 0.17f))
            return true;
        for (const Tower& t : towers) {
            if (inTower(x, y, t))
                return true;
        }
        // Spires and masts: a needle over the thin tower, an antenna with a beacon over the right dome.
        if (std::fabs(x - 68.0f) < 0.5f + (y - 18.0f) * 0.06f && y > 18.0f)
            return true;
        // The mast runs down to 62, past the dome's peak at 59, and the beacon's ball overlaps its
        // upper end, so no sky shows between the parts.
        if (std::fabs(x - 195.0f) < 0.8f && y > 28.0f && y < 62.0f)
            return true;
        if ((x - 195.0f) * (x - 195.0f) + (y - 27.0f) * (y - 27.0f) < 6.0f)
            return true;
        // A bridge between the two middle towers.
        return x > 168.0f && x < 184.0f && y > 150.0f && y < 156.0f;
    };
    Field windows(frameWidth, frameHeight);
    Field amber(frameWidth, frameHeight);
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            for (uint32_t i = 0; i < sizeof towers / sizeof towers[0]; ++i) {
                const Tower& t = towers[i];
                float lx = float(x) - t.left, ly = float(y) - t.top;
                // Keeps windows off the walls and roof line, and also keeps negative offsets from
                // the divisions below, which round towards zero and would misplace the panes.
                if (lx < 3 || float(x) > t.right - 4 || ly < 4)
                    continue;
                // Panes are 3 x 5 pixels in a 6 x 9 grid. In the first tower pixel (21, 106) has
                // offsets 7 and 10, so column 1, row 1, and is glass. All pixels of a pane share
                // column and row, hence the same hash, and light up together.
                int col = int(lx) / 6, row = int(ly) / 9;
                bool glass = int(lx) % 6 < 3 && int(ly) % 9 < 5;
                if (glass && hash01(i, uint32_t(col), uint32_t(row) + 211u) > 0.62f) {
                    (hash01(i, uint32_t(col), uint32_t(row) + 223u) > 0.8f ? amber : windows).at(x, y) = 1.0f;
                }
            }
            if (std::fabs(float(x) - 195.0f) < 2.5f && std::fabs(float(y) - 27.0f) < 2.5f)
                amber.at(x, y) = 1.0f;  // the beacon
        }
    }
    // Blurred copies made from the finished window fields; the sharp panes are mixed in last, over
    // their own glow.
    Field glowTeal = blur(windows, 3), glowAmber = blur(amber, 3);
    Canvas canvas(frameWidth, frameHeight);
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            float fy = float(y);
            float haze = 0.075f + 0.16f * smoothstep(120.0f, 206.0f, fy);
            // Full coverage brings the colour to exactly 0, the value that hides the world behind;
            // outside the buildings the haze thickens from 0.075 to 0.235 towards the ground.
            Rgb color = Rgb{haze * 0.9f, haze * 1.05f, haze * 1.1f} * (1.0f - coverage(x, y, solid));
            color = screen(color, Rgb{0.10f, 0.45f, 0.42f} * glowTeal.at(x, y) + Rgb{0.45f, 0.30f, 0.10f} * glowAmber.at(x, y));
            color = mix(color, Rgb{0.55f, 0.96f, 0.90f}, windows.at(x, y));
            color = mix(color, Rgb{0.98f, 0.74f, 0.38f}, amber.at(x, y));
            canvas.at(x, y) = color;
        }
    }
    Picture picture{"AlienFront", "AlienFront.jpg", {}, canvas.toRgba8()};
    // Highest quality, since compression ripples in the black would let the world behind shine
    // through.
    picture.bytes = jpeg(picture.look, JpegKind::Progressive, 100);
    return picture;
}

Picture composePanel()
{
    // Alpha-blended over the alien world: the panel translucent, its border and the text opaque.
    const float left = 30, right = 290, top = 22, bottom = 218, corner = 10;
    auto inPanel = [&](float x, float y) {
        // Distance beyond the corner centres, 0 along the straight middle, so one circle test
        // handles sides and corners. Point (31, 23) gives 9 and 9, and 162 is not below 100:
        // outside.
        float dx = std::max({left + corner - x, 0.0f, x - (right - corner)});
        float dy = std::max({top + corner - y, 0.0f, y - (bottom - corner)});
        return dx * dx + dy * dy < corner * corner;
    };
    auto inInner = [&](float x, float y) {
        // Inset and radius both shrink by 1.5, so the corner centres stay the same and the border
        // is equally thick around the bends.
        const float c = corner - 1.5f, l = left + 1.5f, r = right - 1.5f, t = top + 1.5f, b = bottom - 1.5f;
        float dx = std::max({l + c - x, 0.0f, x - (r - c)});
        float dy = std::max({t + c - y, 0.0f, y - (b - c)});
        return dx * dx + dy * dy < c * c;
    };
    struct Line {
        std::string text;
        float scale;
        Rgb color;
        float x = -1.0f;            // left edge; negative centres the line in the panel
        bool sameRow = false;       // the next line shares this row
    };
    const Rgb title{0.70f, 1.0f, 0.95f}, heading{1.0f, 0.80f, 0.45f}, body{0.86f, 0.93f, 0.95f}, role{0.55f, 0.80f, 0.82f};
    const float roleX = left + 34, workX = left + 100;
    // The rows fill the panel: the first starts at 34, the last at 208, and its 8-pixel cells end
    // at 216, just inside the inner edge at 216.5. Another row needs a taller panel or tighter
    // spacing.
    const Line lines[] = {
        {"BRISAS", 2.0f, title},
        {"a real-time demo on the MANTA engine", 1.0f, body},
        {"", 1.0f, body},
        {"CREDITS", 1.0f, heading},
        {"code", 1.0f, role, roleX, true},
        {"engine, effects, scenes", 1.0f, body, workX},
        {"music", 1.0f, role, roleX, true},
        {"tracked at 120 beats", 1.0f, body, workX},
        {"pictures", 1.0f, role, roleX, true},
        {"composed in code", 1.0f, body, workX},
        {"font", 1.0f, role, roleX, true},
        {"our own, eight by eight", 1.0f, body, workX},
        {"", 1.0f, body},
        {"GREETINGS", 1.0f, heading},
        {"to all who still push pixels", 1.0f, body},
        {"by hand, to the trackers and", 1.0f, body},
        {"the sceners, to the night owls", 1.0f, body},
        {"at every party, and to you.", 1.0f, body},
        {"", 1.0f, body},
        {"thanks for watching!", 1.0f, title},
    };
    Field ink(frameWidth, frameHeight), inkColorIndex(frameWidth, frameHeight, -1.0f);
    std::vector<Rgb> colors;
    float y = top + 12;
    for (const Line& line : lines) {
        Field one(frameWidth, frameHeight);
        // Rounded down to a whole pixel, because drawText would blur letters set at a fraction.
        float x = line.x >= 0.0f ? line.x : std::floor((left + right - float(textWidth(line.text, line.scale))) * 0.5f);
        drawText(one, line.text, x, y, line.scale);
        for (size_t i = 0; i < one.value.size(); ++i) {
            // The strongest coverage wins and brings its line's colour along. The index is the
            // current size of `colors`, the slot this line's colour takes when it is pushed after
            // the loop.
            if (one.value[i] > ink.value[i]) {
                ink.value[i] = one.value[i];
                inkColorIndex.value[i] = float(colors.size());
            }
        }
        colors.push_back(line.color);
        if (!line.sameRow)
            y += line.scale > 1.0f ? 20.0f : 11.0f;
    }
    Field shadow = blur(ink, 1);
    // Starts fully transparent, so pixels skipped outside the panel need no writing.
    Canvas canvas(frameWidth, frameHeight, {}, 0.0f);
    for (int py = 0; py < frameHeight; ++py) {
        for (int px = 0; px < frameWidth; ++px) {
            float panel = coverage(px, py, inPanel), inner = coverage(px, py, inInner);
            if (panel <= 0.0f)
                continue;
            float v = (float(py) - top) / (bottom - top);
            Rgb fill = mix(Rgb{0.02f, 0.09f, 0.12f}, Rgb{0.08f, 0.03f, 0.13f}, v);
            // The inner shape lies inside the outer one and uses the same sample points, so the
            // difference is never negative. A pixel fully in the panel but half in the border gets
            // 0.33 + 0.46 = 0.79.
            float alpha = 0.66f * inner + 0.92f * (panel - inner);
            Rgb color = mix(Rgb{0.45f, 0.85f, 0.85f}, fill, inner);
            // A soft dark shadow under the text keeps it readable over bright windows.
            int sx = std::max(0, px - 1), sy = std::max(0, py - 1);
            // Reading one pixel up and to the left moves the shadow down and to the right of the
            // letters.
            float s = shadow.at(sx, sy) * 0.8f;
            color = mix(color, Rgb{}, s);
            alpha = alpha + (1.0f - alpha) * s * 0.6f;
            float k = ink.at(px, py);
            // Also guards the lookup: where ink is 0 the index is still -1, and wherever ink is
            // above 0 a line has set it.
            if (k > 0.0f) {
                color = mix(color, colors[size_t(inkColorIndex.at(px, py))], k);
                // Covers part of the remaining transparency: full ink takes 0.66 to 1, half ink to
                // 0.83.
                alpha = alpha + (1.0f - alpha) * k;
            }
            canvas.at(px, py) = color;
            canvas.alphaAt(px, py) = alpha * panel;
        }
    }
    Picture picture{"panel", "panel.tga", {}, canvas.toRgba8()};
    picture.bytes = tgaTrueColour(picture.look, 32, {.rle = false, .topFirst = true});
    return picture;
}

}  // namespace Brisas::Assets
