// The contact sheet. Its compositing follows the drawing modes the scenes use (copy, multiply, alpha blend,
// alpha difference, dodge, add) on 8-bit channels, with nearest-pixel scaling; it is a preview, not the engine.
#include "tools/assets/ContactSheet.h"

#include "tools/assets/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

namespace Brisas::Assets {

namespace {

// The values are the mode numbers quoted in the tile captions, such as "mode 12" for Dodge. Keyed
// is a plain copy that leaves the frame alone wherever the source is pure black.
enum Mode { Copy = 0, Add = 2, AlphaBlend = 4, Multiply = 5, AlphaDifference = 9, Dodge = 12, Keyed = 1 };

// A rectangle in fractions of a picture or frame, not pixels. The default covers the whole of it,
// so a draw without areas stretches the source over the full frame.
struct Area {
    float x = 0, y = 0, w = 1, h = 1;
};

// The drawing target together with the one piece of state that outlives a draw: entry0 stays as
// last set, so a painter has to set it before a Dodge that needs another value.
struct Frame {
    Rgba8 pixels{frameWidth, frameHeight};
    int entry0 = 0;  // the dodge factor for a source channel of 0, switched by the scenes
};

// Brightens d by 255 / (256 - s) in 8-bit fixed point. A source of 1 gives factor 256 and leaves d
// unchanged; 128 gives 510, so d = 100 becomes 199; 255 takes any d above 0 to white. A source of
// 0 uses entry0 instead: 0 turns the pixel black, 255 keeps it to within one level.
int dodge(int d, int s, int entry0)
{
    int factor = s == 0 ? entry0 : 65280 / (256 - s);
    return std::min(255, (d * factor) >> 8);
}

// Walks the target pixels and fetches the nearest source pixel for each, so scaling up leaves no
// holes. Only AlphaBlend and AlphaDifference use the source's alpha, and the frame's own alpha is
// never written.
void draw(Frame& frame, const Rgba8& source, Mode mode, float opacity = 1.0f, Area from = {}, Area to = {})
{
    int sx0 = int(from.x * float(source.width)), sy0 = int(from.y * float(source.height));
    float sw = from.w * float(source.width), sh = from.h * float(source.height);
    int dx0 = int(std::lround(to.x * frameWidth)), dy0 = int(std::lround(to.y * frameHeight));
    int dw = int(std::lround(to.w * frameWidth)), dh = int(std::lround(to.h * frameHeight));
    int o = int(opacity * 255.0f);
    // Full opacity skips the final mix, because a weight of 255 with a shift by 8 would fall
    // short: going from 0 to 255 would end at 254.
    bool opaque = opacity == 1.0f;
    for (int y = 0; y < dh; ++y) {
        int fy = dy0 + y;
        // Targets may overhang the frame, as the sliding horizon and glows placed by their corner
        // can; the parts outside are skipped rather than moved.
        if (fy < 0 || fy >= frameHeight)
            continue;
        // Samples at the pixel's centre, hence the 0.5. The clamp covers only the far edge, so the
        // source area must not start below 0. A target of zero height never gets here, which keeps
        // the division valid.
        int sy = std::min(source.height - 1, sy0 + int((float(y) + 0.5f) * sh / float(dh)));
        for (int x = 0; x < dw; ++x) {
            int fx = dx0 + x;
            if (fx < 0 || fx >= frameWidth)
                continue;
            int sx = std::min(source.width - 1, sx0 + int((float(x) + 0.5f) * sw / float(dw)));
            const uint8_t* s = source.at(sx, sy);
            uint8_t* d = frame.pixels.at(fx, fy);
            if (mode == Keyed && s[0] == 0 && s[1] == 0 && s[2] == 0)
                continue;
            for (int c = 0; c < 3; ++c) {
                int dv = d[c], sv = s[c], a = s[3], e = dv;
                switch (mode) {
                case Copy:
                case Keyed: e = sv; break;
                case Add: e = std::min(255, dv + sv); break;
                case AlphaBlend: e = dv + (((sv - dv) * a) >> 8); break;
                case Multiply: e = (dv * sv) >> 8; break;
                case AlphaDifference: e = std::abs(dv - (sv * a) / 256); break;
                case Dodge: e = dodge(dv, sv, frame.entry0); break;
                }
                if (!opaque)
                    e = dv + (((e - dv) * o) >> 8);
                d[c] = uint8_t(e);
            }
        }
    }
}

// The burn of the moon through its mask at curve level v, with its soft edge 111 levels wide.
void dissolve(Frame& frame, const Rgba8& moon, const Rgba8& mask, int v)
{
    // Mask levels at or below this are burnt through completely. At v = 366 it reaches 255, so no
    // pixel shows the moon any more; at v = 0 every pixel still does.
    int lower = std::clamp(v - 111, 0, 255);
    uint8_t ramp[256] = {};
    for (int j = 0; j <= 110; ++j)
        ramp[j] = uint8_t(255 - int(float(j) * 0.009009009f * 255.0f));
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            // Mask and moon are read at frame coordinates without scaling, so both must be at
            // least as large as the frame.
            int m = mask.at(x, y)[0];
            uint8_t* f = frame.pixels.at(x, y);
            const uint8_t* r = moon.at(x, y);
            if (m >= v) {
                std::copy(r, r + 3, f);
            } else if (m > lower) {
                // The index stays within 1 to 110, since m is below v and above v - 111. At v =
                // 164 a mask level of 100 gives ramp[64] = 108, so the pixel moves 108/256 of the
                // way to the moon.
                int k = ramp[v - m];
                for (int c = 0; c < 3; ++c)
                    f[c] = uint8_t(f[c] + int(std::floor(float((r[c] - f[c]) * k) / 256.0f)));
            }
        }
    }
}

// The curves' values at the moments shown, read off the same keys the curve files hold.
float fuzzLogo(float t) { return t < 14000 ? 0.0f : std::min(366.0f, (t - 14000) * 366.0f / 10000.0f); }
float fireHIn(float t) { return t < 21000 ? 1.0f : std::max(0.0f, 1.0f - (t - 21000) / 4000.0f); }

struct Tile {
    std::string name, caption;
    Frame frame;
};

// Paints the opening at t milliseconds from back to front. The order matters: Front is a dodge and
// brightens whatever already lies beneath it, while the moon then covers the result.
void opening(Frame& f, const std::map<std::string, const Rgba8*>& p, float t, float back)
{
    f.entry0 = 0;
    // The window is half the picture wide, so wrapping the scroll at 0.5 keeps it inside. At 4000
    // ms the offset is 1.333 mod 0.5 = 0.333.
    float scroll = std::fmod(t / 3000.0f, 0.5f);
    if (t < 25000)
        draw(f, *p.at("Back"), Copy, back, {scroll, 0, 0.5f, 1});
    if (t > 21000) {
        // 0.003125 is 1/320, which turns the picture's pixel width into a share of the frame. With
        // v = 1 the left edge sits on the frame's right border, just out of sight; with v = 0 the
        // right edges meet.
        float w = float(p.at("FireHorizont")->width) * 0.003125f, v = fireHIn(t);
        f.entry0 = 255;
        draw(f, *p.at("FireHorizont"), Copy, 1.0f, {}, {(1 - w) + v * w, 0, w, 1});
    }
    draw(f, *p.at("Front"), Dodge);
    if (t > 11000 && t < 25000)
        dissolve(f, *p.at("RedMoon"), *p.at("FuzzMask"), int(fuzzLogo(t)));
}

// Builds the scene up by layers: 1 is the clouds alone, 2 adds the flames on the right, 3 also the
// rocks on the left. Both side pictures keep their own pixel width, so one of 110 pixels starts at
// 210 on the right.
void fire(Frame& f, const std::map<std::string, const Rgba8*>& p, int layers)
{
    draw(f, *p.at("FireClouds"), Copy, 1.0f, {0.21f, 0, 0.5f, 1});
    f.entry0 = 255;
    const Rgba8& right = *p.at("FireFront");
    const Rgba8& left = *p.at("FireFront1");
    if (layers > 1)
        draw(f, right, Dodge, 1.0f, {}, {1 - right.width * 0.003125f, 0, right.width * 0.003125f, 1});
    if (layers > 2)
        draw(f, left, Multiply, 1.0f, {}, {0, 0, left.width * 0.003125f, 1});
}

void sprites(Frame& f, const Rgba8& sprite)
{
    // A loose swirl of particles as the cloud shows them, each the sprite added at its own depth's size.
    for (uint32_t i = 0; i < 140; ++i) {
        // The square root shifts particles toward the outer radius, where there is more room.
        // Addition saturates per channel, so the order of the sprites doesn't change the sum.
        float a = hash01(i, 1, 401) * 6.2831853f, r = 30.0f + 80.0f * std::sqrt(hash01(i, 2, 401));
        float depth = 0.5f + hash01(i, 3, 401);
        float size = 12.0f * depth + 4.0f;
        float x = 160.0f + std::cos(a) * r * 1.3f, y = 120.0f + std::sin(a) * r * 0.75f;
        draw(f, sprite, Add, 1.0f, {}, {(x - size / 2) / frameWidth, (y - size / 2) / frameHeight, size / frameWidth, size / frameHeight});
    }
}

void fontSample(Frame& f, const Rgba8& strip)
{
    // The strip itself, in rows of 19 glyphs at twice the size, then a line set with it.
    const int perRow = 19;
    // 95 glyphs make five rows. Each takes 19 * 8 = 152 strip pixels and spreads them over 304
    // frame pixels.
    for (int i = 0; i * perRow < 95; ++i) {
        float fromX = float(i * perRow * 8) / float(strip.width), fromW = float(perRow * 8) / float(strip.width);
        draw(f, strip, Keyed, 1.0f, {fromX, 0, fromW, 1}, {8.0f / 320, (20.0f + 20.0f * float(i)) / 240, 304.0f / 320, 16.0f / 240});
    }
}

// Ink coverage also goes into alpha, so a blending blit leaves the sheet untouched between the
// letters.
Rgba8 textStrip(const std::string& text, float scale, uint8_t r, uint8_t g, uint8_t b)
{
    Field ink(textWidth(text, scale) + 2, int(8 * scale) + 1);
    drawText(ink, text, 0, 0, scale);
    Rgba8 out(ink.width, ink.height);
    for (int y = 0; y < ink.height; ++y) {
        for (int x = 0; x < ink.width; ++x) {
            uint8_t* p = out.at(x, y);
            float k = ink.at(x, y);
            p[0] = uint8_t(float(r) * k);
            p[1] = uint8_t(float(g) * k);
            p[2] = uint8_t(float(b) * k);
            p[3] = toByte(k);
        }
    }
    return out;
}

// Copies without scaling and, unlike draw, without clipping, so the image must fit on the sheet at
// x0, y0. Blending divides by 255, which makes full alpha give exactly the source colour.
void blit(Rgba8& sheet, const Rgba8& image, int x0, int y0, bool blend)
{
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* s = image.at(x, y);
            uint8_t* d = sheet.at(x0 + x, y0 + y);
            for (int c = 0; c < 3; ++c)
                d[c] = blend ? uint8_t(d[c] + ((s[c] - d[c]) * s[3]) / 255) : s[c];
            d[3] = 255;
        }
    }
}

}  // namespace

Rgba8 contactSheet(const std::vector<Picture>& pictures)
{
    // The map points into the caller's vector, so it holds only as long as that stays unchanged. A
    // repeated name replaces the earlier one and lowers the count checked below; a wrong name
    // passes the count but makes p.at throw when its tile is painted.
    std::map<std::string, const Rgba8*> p;
    for (const Picture& picture : pictures)
        p[picture.name] = &picture.look;
    if (p.size() != 18)
        throw std::runtime_error("contact sheet: expected every picture and the font strip");

    std::vector<Tile> tiles;
    // Paints at once, before add returns, so the lambdas may capture local variables by reference.
    auto add = [&](std::string name, std::string caption, auto paint) {
        Tile tile{std::move(name), std::move(caption), {}};
        paint(tile.frame);
        tiles.push_back(std::move(tile));
    };
    add("Back", "2 s  mode 0, cloudsFade 0.67", [&](Frame& f) { opening(f, p, 2000, 0.6667f); });
    add("Front", "4 s  mode 12, entry 0 at 0", [&](Frame& f) { opening(f, p, 4000, 1.0f); });
    add("flare", "5.4 s  mode 9 at its peak", [&](Frame& f) {
        opening(f, p, 5400, 1.0f);
        draw(f, *p.at("flare"), AlphaDifference);
    });
    add("RedMoon", "12 s  before the burn", [&](Frame& f) { opening(f, p, 12000, 1.0f); });
    add("FuzzMask", "18.5 s  the burn half way", [&](Frame& f) { opening(f, p, 18500, 1.0f); });
    add("FireHorizont", "23 s  sliding in", [&](Frame& f) { opening(f, p, 23000, 1.0f); });
    add("p", "particles, added", [&](Frame& f) { sprites(f, *p.at("p")); });
    add("FireClouds", "50 s  mode 0", [&](Frame& f) { fire(f, p, 1); });
    add("FireFront", "50 s  mode 12 at the right", [&](Frame& f) { fire(f, p, 2); });
    add("FireFront1", "50 s  mode 5 at the left", [&](Frame& f) { fire(f, p, 3); });
    add("AmebaBack", "80 s  mode 0", [&](Frame& f) { draw(f, *p.at("AmebaBack"), Copy); });
    add("LittleSun", "94 s  mode 0", [&](Frame& f) { draw(f, *p.at("LittleSun"), Copy); });
    add("NovaAura", "110 s  mode 0", [&](Frame& f) { draw(f, *p.at("NovaAura"), Copy); });
    add("NovaBrillo", "110 s  mode 12, twice", [&](Frame& f) {
        draw(f, *p.at("NovaAura"), Copy);
        f.entry0 = 255;
        const Rgba8& glow = *p.at("NovaBrillo");
        float w = glow.width * 0.003125f, h = glow.height * 0.004166667f;
        float a = 0.3f * 6.2831853f, b = 0.65f * 6.2831853f;
        // The glow is placed by its lower right corner, which circles between 0.55 and 0.75 across
        // and 0.6 and 0.8 down. The second dodge works on the result of the first, so overlaps
        // brighten twice.
        draw(f, glow, Dodge, 1.0f, {}, {(std::cos(a) + 1) * 0.1f + 0.55f - w, (std::sin(a) + 1) * 0.1f + 0.6f - h, w, h});
        draw(f, glow, Dodge, 1.0f, {}, {(std::sin(b) + 1) * 0.1f + 0.55f - w, (std::cos(b) + 1) * 0.1f + 0.6f - h, w, h});
    });
    add("AlienBack", "140 s  panning", [&](Frame& f) { draw(f, *p.at("AlienBack"), Copy, 1.0f, {0.36f, 0, 0.5f, 1}); });
    add("AlienFront", "140 s  mode 12, entry 0 at 0", [&](Frame& f) {
        draw(f, *p.at("AlienBack"), Copy, 1.0f, {0.36f, 0, 0.5f, 1});
        f.entry0 = 0;
        draw(f, *p.at("AlienFront"), Dodge);
    });
    add("panel", "150 s  mode 4", [&](Frame& f) {
        draw(f, *p.at("AlienBack"), Copy, 1.0f, {0.12f, 0, 0.5f, 1});
        f.entry0 = 0;
        draw(f, *p.at("AlienFront"), Dodge);
        draw(f, *p.at("panel"), AlphaBlend);
    });
    add("system", "the font strip, keyed", [&](Frame& f) { fontSample(f, *p.at("system")); });

    const int columns = 6, gap = 10, label = 16, margin = 16;
    // Rounds up, so a part-filled last row still gets its space: 18 tiles in 6 columns make (18 +
    // 5) / 6 = 3 rows.
    const int rows = int(tiles.size() + columns - 1) / columns;
    const int header = 30;
    Rgba8 sheet(margin * 2 + columns * frameWidth + (columns - 1) * gap,
                header + margin * 2 + rows * (frameHeight + label) + (rows - 1) * gap);
    // The background must be filled first, because the text blits blend with what is already on
    // the sheet.
    for (size_t i = 0; i < sheet.pixels.size(); i += 4) {
        sheet.pixels[i] = 18;
        sheet.pixels[i + 1] = 17;
        sheet.pixels[i + 2] = 24;
        sheet.pixels[i + 3] = 255;
    }
    blit(sheet, textStrip("BRISAS  -  the pictures as their scenes draw them", 2.0f, 230, 220, 200), margin, margin, true);
    for (size_t i = 0; i < tiles.size(); ++i) {
        int x = margin + int(i % columns) * (frameWidth + gap);
        // Each cell is a 16-pixel label strip with the frame below it, so with 240-pixel frames
        // the rows are 266 pixels apart, gap included.
        int y = header + margin + int(i / columns) * (frameHeight + label + gap);
        blit(sheet, textStrip(tiles[i].name, 1.0f, 255, 210, 140), x, y + 3, true);
        blit(sheet, textStrip(tiles[i].caption, 1.0f, 150, 150, 165), x + textWidth(tiles[i].name, 1.0f) + 10, y + 3, true);
        blit(sheet, tiles[i].frame.pixels, x, y + label, false);
    }
    return sheet;
}

}  // namespace Brisas::Assets
