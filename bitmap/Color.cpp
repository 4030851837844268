// Colour conversions to and from every pixel layout, palette ramps and clearing with a colour.
#include "bitmap/Color.h"

#include "app/Exception.h"
#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "bitmap/PixelLayout.h"
#include "render3d/Math.h"

namespace Manta {

namespace {

// Which channel fields a code's values carry. Indexed codes convert their palette entries, so
// 17 uses the fields of 35 and 18 and 19 those of 65; only 129 and 130 carry alpha.
struct ColorFields {
    uint32_t code;
    ChannelField r, g, b, a;
};

template <uint32_t Code, class L, bool WithAlpha = false>
constexpr ColorFields fieldsOf() {
    return {Code, L::red, L::green, L::blue, WithAlpha ? L::alpha : ChannelField{0, 0}};
}

constexpr ColorFields colorFields[] = {
    fieldsOf<Indexed16, PixelLayout<Rgb565>>(),
    fieldsOf<Indexed24, PixelLayout<Rgb888>>(),
    fieldsOf<Indexed32, PixelLayout<Rgb888>>(),
    fieldsOf<Rgb555, PixelLayout<Rgb555>>(),
    fieldsOf<Bgr555, PixelLayout<Bgr555>>(),
    fieldsOf<Rgb565, PixelLayout<Rgb565>>(),
    fieldsOf<Bgr565, PixelLayout<Bgr565>>(),
    fieldsOf<Rgb888, PixelLayout<Rgb888>>(),
    fieldsOf<Bgr888, PixelLayout<Bgr888>>(),
    fieldsOf<Argb8888, PixelLayout<Argb8888>, true>(),
    fieldsOf<Abgr8888, PixelLayout<Abgr8888>, true>(),
};

const ColorFields* findFields(uint32_t config) {
    for (const ColorFields& f : colorFields)
        if (f.code == config) return &f;
    return nullptr;
}

// trunc(c · max) placed at the field's position; no masking, so out-of-range channels spill.
uint32_t place(float c, ChannelField f) { return uint32_t(truncToInt(double(c) * f.max())) << f.shift; }

// The single-precision reciprocals the conversions multiply by.
float unitOf(uint32_t field, ChannelField f) {
    switch (f.bits) {
    case 5: return float(field) * (1.0f / 31.0f);
    case 6: return float(field) * (1.0f / 63.0f);
    default: return float(field) * (1.0f / 255.0f);
    }
}

// The grey tables have 256 entries; a channel outside 0 … 1 must not index past them.
uint32_t tableIndex(float c) {
    const int32_t k = truncToInt(double(c) * 255.0);
    return k < 0 ? 0u : k > 255 ? 255u : uint32_t(k);
}

}  // namespace

uint32_t Color::toPixel(uint32_t config) const {
    if (config == Grey8) {
        const uint32_t y = 75u * pow22Table[tableIndex(r)] + 151u * pow22Table[tableIndex(g)] +
                           29u * pow22Table[tableIndex(b)];
        return powInv22Table[y >> 8];
    }
    const ColorFields* f = findFields(config);
    if (!f) return 0;
    return place(r, f->r) | place(g, f->g) | place(b, f->b);
}

uint32_t Color::toPixelWithAlpha(uint32_t config) const {
    const ColorFields* f = findFields(config);
    uint32_t v = toPixel(config);
    if (f && f->a.bits) v |= place(a, f->a);
    return v;
}

void Color::fromPixel(uint32_t value, uint32_t config) {
    a = 1.0f;
    if (config == Grey8) {
        r = g = b = float(value) * (1.0f / 255.0f);
        return;
    }
    const ColorFields* f = findFields(config);
    if (!f) return;
    r = unitOf(f->r.get(value), f->r);
    g = unitOf(f->g.get(value), f->g);
    b = unitOf(f->b.get(value), f->b);
    if (f->a.bits) a = unitOf(f->a.get(value), f->a);
}

bool colorFields(uint32_t config, ChannelField fields[4]) {
    const ColorFields* f = config == Grey8 ? nullptr : findFields(config);
    if (!f) return false;
    fields[0] = f->r, fields[1] = f->g, fields[2] = f->b, fields[3] = f->a;
    return true;
}

void Bitmap::clear(const Color& color) { clear(color.toPixel(format)); }

void Bitmap::genPal(uint32_t first, uint32_t last, const Vector3& from, const Vector3& to) {
    if (format.config != Indexed24 && format.config != Indexed32)
        throw Exception(Exception::ModuleBitmap, "genPal doesn't support this depth");
    const uint32_t entryBytes = format.paletteEntryBytes;
    if (first > last || !palette_) return;
    const float k = 1.0f / float(uint64_t(last) - first + 1);
    // The palette has 256 entries; the ramp keeps its slope but indices beyond them are not written.
    if (last > 255) last = 255;
    float R = from.x * 255.0f, G = from.y * 255.0f, B = from.z * 255.0f;
    const float dR = float((double(to.x) * 255.0 - R) * k), dG = float((double(to.y) * 255.0 - G) * k),
                dB = float((double(to.z) * 255.0 - B) * k);
    for (uint32_t i = first; i <= last; ++i) {
        uint8_t* e = palette_ + i * entryBytes;
        e[0] = uint8_t(truncToInt(B));
        e[1] = uint8_t(truncToInt(G));
        e[2] = uint8_t(truncToInt(R));
        R += dR;
        G += dG;
        B += dB;
    }
}

}  // namespace Manta
