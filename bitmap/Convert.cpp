// Bitmap preparation for a destination and conversion between colour configurations: the table
// of direct conversions, then the general conversion through Color.
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "bitmap/Color.h"
#include "bitmap/PixelLayout.h"
#include "files/Stream.h"

namespace Manta {

namespace {

// New blocks built by a conversion. Nothing is committed until every allocation has succeeded,
// so a failure leaves the bitmap as it was.
struct ConvertedBlocks {
    uint8_t* pixels = nullptr;   // replaces the pixel block when set
    uint8_t* palette = nullptr;  // replaces the palette when set
    bool dropPalette = false;    // the bitmap has no palette afterwards
    bool clearKeepAlpha = false;

    ~ConvertedBlocks() {
        delete[] pixels;
        delete[] palette;
    }
};

uint32_t pack565(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3); }

size_t pixelCount(const Bitmap& bm) { return size_t(bm.width) * bm.height; }

// Every conversion writes each pixel of its new block, so the block is not zero-filled first.
uint8_t* allocatePixels(const Bitmap& bm, uint32_t bytes) {
    const uint64_t size = uint64_t(bm.width) * bm.height * bytes;
    if (size > 0xFFFFFFFFu) throw Exception(Exception::ModuleBitmap, Exception::KindNoMemory, nullptr);
    return allocateBlockToFill(size);
}

// A new 16-bit palette packed from entries whose bytes are B, G, R (and A).
template <uint32_t EntryBytes>
void palette565(Bitmap& bm, ConvertedBlocks& out) {
    out.palette = allocateBlock(256 * 2);
    const uint8_t* e = bm.palette();
    for (uint32_t i = 0; i < 256; ++i, e += EntryBytes)
        storeLE<2>(out.palette + 2 * i, pack565(e[2], e[1], e[0]));
}

void palette32From24(Bitmap& bm, ConvertedBlocks& out) {
    out.palette = allocateBlock(256 * 4);
    const uint8_t* e = bm.palette();
    for (uint32_t i = 0; i < 256; ++i, e += 3) {
        uint8_t* d = out.palette + 4 * i;
        d[0] = e[0], d[1] = e[1], d[2] = e[2], d[3] = 255;
    }
    out.clearKeepAlpha = true;
}

void pixels565FromIndexed24(Bitmap& bm, ConvertedBlocks& out) {
    out.pixels = allocatePixels(bm, 2);
    const uint8_t* src = bm.pixels();
    const uint8_t* pal = bm.palette();
    for (size_t i = 0, n = pixelCount(bm); i < n; ++i) {
        const uint8_t* e = pal + 3 * src[i];
        storeLE<2>(out.pixels + 2 * i, pack565(e[2], e[1], e[0]));
    }
    out.dropPalette = true;
}

// 16-bit pixels from direct pixels of SrcBytes bytes with red at byte R and blue at byte B.
template <uint32_t SrcBytes, uint32_t R, uint32_t B>
void pixels565(Bitmap& bm, ConvertedBlocks& out) {
    out.pixels = allocatePixels(bm, 2);
    const uint8_t* p = bm.pixels();
    for (size_t i = 0, n = pixelCount(bm); i < n; ++i, p += SrcBytes)
        storeLE<2>(out.pixels + 2 * i, pack565(p[R], p[1], p[B]));
}

// 3-byte pixels from the palette entries, in their order or reversed.
template <bool Reverse>
void pixels24FromIndexed24(Bitmap& bm, ConvertedBlocks& out) {
    out.pixels = allocatePixels(bm, 3);
    const uint8_t* src = bm.pixels();
    const uint8_t* pal = bm.palette();
    for (size_t i = 0, n = pixelCount(bm); i < n; ++i) {
        const uint8_t* e = pal + 3 * src[i];
        uint8_t* d = out.pixels + 3 * i;
        d[0] = e[Reverse ? 2 : 0], d[1] = e[1], d[2] = e[Reverse ? 0 : 2];
    }
    out.dropPalette = true;
}

// 4-byte pixels with alpha 255 from 3-byte ones, the bytes in their order or red and blue
// swapped. Four pixels at a time: pixel k of a 16-byte load moves up k bytes into lane k.
template <bool SwapRedBlue>
void widen24To32(const uint8_t* p, uint8_t* d, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i lane0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0), lane1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0),
                  lane2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0), lane3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
    const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u)), green = _mm_set1_epi32(0x0000FF00),
                  low = _mm_set1_epi32(0xFF);
    for (; 3 * i + 16 <= 3 * n; i += 4, p += 12, d += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(x, lane0), _mm_and_si128(_mm_slli_si128(x, 1), lane1)),
                                 _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 2), lane2),
                                              _mm_and_si128(_mm_slli_si128(x, 3), lane3)));
        if constexpr (SwapRedBlue)
            v = _mm_or_si128(_mm_or_si128(_mm_and_si128(v, green), _mm_srli_epi32(v, 16)),
                             _mm_slli_epi32(_mm_and_si128(v, low), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(v, opaque));
    }
#endif
    for (; i < n; ++i, p += 3, d += 4) {
        uint32_t v = loadLE<3>(p);
        if constexpr (SwapRedBlue) v = (v & 0x00FF00u) | v >> 16 | (v & 0xFFu) << 16;
        storeLE<4>(d, v | 0xFF000000u);
    }
}

void pixels32From24(Bitmap& bm, ConvertedBlocks& out) {
    out.pixels = allocatePixels(bm, 4);
    widen24To32<false>(bm.pixels(), out.pixels, pixelCount(bm));
    out.clearKeepAlpha = true;
}

// The general conversion's result for code 66 to 129, taken straight: every 8-bit channel
// value converts to itself and the alpha is 255. Like the general conversion, it leaves
// keepAlpha as it was.
void pixels32FromBgr24(Bitmap& bm, ConvertedBlocks& out) {
    out.pixels = allocatePixels(bm, 4);
    widen24To32<true>(bm.pixels(), out.pixels, pixelCount(bm));
}

// Allocates nothing, so it cannot fail half-way: it works on the pixels directly.
void swapRedBlue24(Bitmap& bm, ConvertedBlocks&) {
    uint8_t* p = bm.pixels();
    for (size_t i = 0, n = pixelCount(bm); i < n; ++i, p += 3) std::swap(p[0], p[2]);
}

// The conversions that work on bytes without going through Color. First match wins.
struct DirectConversion {
    uint32_t target, current;
    void (*run)(Bitmap&, ConvertedBlocks&);
};

constexpr DirectConversion directConversions[] = {
    {Indexed16, Indexed24, palette565<3>},          // palette only, indices unchanged
    {Indexed16, Indexed32, palette565<4>},          // palette only, alpha dropped
    {Indexed32, Indexed24, palette32From24},        // palette only, alpha 255
    {Rgb565, Indexed24, pixels565FromIndexed24},    // palette released
    {Rgb565, Rgb888, pixels565<3, 2, 0>},           // bytes B, G, R
    {Rgb565, Bgr888, pixels565<3, 0, 2>},           // bytes R, G, B
    {Rgb565, Argb8888, pixels565<4, 2, 0>},         // bytes B, G, R, A; alpha dropped
    {Rgb888, Indexed24, pixels24FromIndexed24<false>},
    {Bgr888, Indexed24, pixels24FromIndexed24<true>},
    {Rgb888, Bgr888, swapRedBlue24},                // in place
    {Bgr888, Rgb888, swapRedBlue24},                // in place
    {Argb8888, Rgb888, pixels32From24},             // alpha 255
    {Argb8888, Bgr888, pixels32FromBgr24},          // alpha 255, keepAlpha unchanged
};

bool sizeSupported(uint32_t bytes) { return bytes >= 1 && bytes <= 4; }

uint32_t loadBytes(const uint8_t* p, uint32_t bytes) {
    switch (bytes) {
    case 1: return loadLE<1>(p);
    case 2: return loadLE<2>(p);
    case 3: return loadLE<3>(p);
    default: return loadLE<4>(p);
    }
}

void storeBytes(uint8_t* p, uint32_t bytes, uint32_t v) {
    switch (bytes) {
    case 1: storeLE<1>(p, v); break;
    case 2: storeLE<2>(p, v); break;
    case 3: storeLE<3>(p, v); break;
    default: storeLE<4>(p, v); break;
    }
}

uint32_t convertValue(uint32_t v, uint32_t from, uint32_t to) {
    Color c;
    c.fromPixel(v, from);
    return c.toPixelWithAlpha(to);
}

// convertValue for every value of one source code, to one target code. Every channel of the
// result comes from the same channel of the source alone, so where the source has channel
// fields the result is the OR of one table entry per source field, each entry convertValue of
// that field alone (the other fields 0 convert to 0; a constant alpha is in every entry).
// One-byte sources (grey) are one table of all their values; targets whose value mixes the
// channels (grey) go through convertValue itself.
class ValueConverter {
public:
    ValueConverter(uint32_t from, uint32_t to) : from_(from), to_(to) {
        ChannelField target[4];
        if (!colorFields(to, target)) return;
        if (from == Grey8) {
            fieldCount_ = 1;
            fields_[0] = {0, 8};
        } else if (colorFields(from, fields_)) {
            fieldCount_ = fields_[3].bits ? 4 : 3;
        } else {
            return;
        }
        for (uint32_t k = 0; k < fieldCount_; ++k)
            for (uint32_t x = 0; x <= fields_[k].max(); ++x) tables_[k][x] = convertValue(x << fields_[k].shift, from, to);
    }
    uint32_t operator()(uint32_t v) const {
        if (fieldCount_ == 0) return convertValue(v, from_, to_);
        uint32_t r = 0;
        for (uint32_t k = 0; k < fieldCount_; ++k) r |= tables_[k][fields_[k].get(v)];
        return r;
    }
    // Every pixel of a block, the byte sizes known to the compiler.
    template <uint32_t SrcBytes, uint32_t DstBytes>
    void pixels(const uint8_t* p, uint8_t* d, size_t n) const {
        if (fieldCount_ == 0 || fieldCount_ == 1) {
            for (size_t i = 0; i < n; ++i, p += SrcBytes, d += DstBytes) storeLE<DstBytes>(d, (*this)(loadLE<SrcBytes>(p)));
            return;
        }
        const ChannelField f0 = fields_[0], f1 = fields_[1], f2 = fields_[2], f3 = fields_[3];
        const uint32_t* t0 = tables_[0];
        const uint32_t* t1 = tables_[1];
        const uint32_t* t2 = tables_[2];
        const uint32_t* t3 = tables_[3];
        const bool alpha = fieldCount_ == 4;
        for (size_t i = 0; i < n; ++i, p += SrcBytes, d += DstBytes) {
            const uint32_t v = loadLE<SrcBytes>(p);
            uint32_t r = t0[f0.get(v)] | t1[f1.get(v)] | t2[f2.get(v)];
            if (alpha) r |= t3[f3.get(v)];
            storeLE<DstBytes>(d, r);
        }
    }

private:
    uint32_t from_, to_;
    uint32_t fieldCount_ = 0;  // 0: no tables
    ChannelField fields_[4] = {};
    uint32_t tables_[4][256];
};

template <uint32_t SrcBytes>
void convertPixelsFrom(const ValueConverter& value, uint32_t dstBytes, const uint8_t* p, uint8_t* d, size_t n) {
    switch (dstBytes) {
    case 1: value.pixels<SrcBytes, 1>(p, d, n); break;
    case 2: value.pixels<SrcBytes, 2>(p, d, n); break;
    case 3: value.pixels<SrcBytes, 3>(p, d, n); break;
    default: value.pixels<SrcBytes, 4>(p, d, n); break;
    }
}

void convertPixels(const ValueConverter& value, uint32_t srcBytes, uint32_t dstBytes, const uint8_t* p, uint8_t* d, size_t n) {
    switch (srcBytes) {
    case 1: convertPixelsFrom<1>(value, dstBytes, p, d, n); break;
    case 2: convertPixelsFrom<2>(value, dstBytes, p, d, n); break;
    case 3: convertPixelsFrom<3>(value, dstBytes, p, d, n); break;
    default: convertPixelsFrom<4>(value, dstBytes, p, d, n); break;
    }
}

}  // namespace

void Bitmap::convert(uint32_t code) { convert(ColorFormat(code)); }

void Bitmap::convert(const ColorFormat& target) {
    const uint32_t t = target.config, c = format.config;
    ConvertedBlocks out;
    const bool storage = allocated && pixels_ && (!format.hasPalette() || palette_);

    const DirectConversion* direct = nullptr;
    for (const DirectConversion& d : directConversions)
        if (d.target == t && d.current == c) {
            direct = &d;
            break;
        }
    if (direct && storage) {
        direct->run(*this, out);
    } else {
        if (t == c) return;
        const bool targetPalette = target.hasPalette();
        if (!storage || (targetPalette && !format.isIndexed()) || !sizeSupported(format.bytesPerPixel) ||
            !sizeSupported(target.bytesPerPixel) ||
            (format.hasPalette() && !sizeSupported(format.paletteEntryBytes)) ||
            (targetPalette && !sizeSupported(target.paletteEntryBytes)))
            throw Exception(Exception::ModuleBitmap, Exception::KindNoConversion, keepName(name));

        // The source value of a palette entry or pixel: the entry, a direct pixel, or for grey
        // the level itself.
        const bool grey = c == Grey8;
        const uint32_t entryBytes = format.paletteEntryBytes;
        if (targetPalette) {
            out.palette = allocateBlock(256 * target.paletteEntryBytes);
            for (uint32_t i = 0; i < 256; ++i) {
                const uint32_t v = grey ? i : loadBytes(palette_ + i * entryBytes, entryBytes);
                storeBytes(out.palette + i * target.paletteEntryBytes, target.paletteEntryBytes,
                           convertValue(v, c, t));
            }
        } else {
            out.pixels = allocatePixels(*this, target.bytesPerPixel);
            const uint32_t srcBytes = format.bytesPerPixel, dstBytes = target.bytesPerPixel;
            const uint8_t* p = pixels_;
            uint8_t* d = out.pixels;
            const size_t n = pixelCount(*this);
            if (format.hasPalette()) {
                // One conversion per palette entry, then one lookup per pixel.
                uint32_t converted[256];
                for (uint32_t i = 0; i < 256; ++i) converted[i] = convertValue(loadBytes(palette_ + i * entryBytes, entryBytes), c, t);
                for (size_t i = 0; i < n; ++i, p += srcBytes, d += dstBytes)
                    storeBytes(d, dstBytes, converted[loadBytes(p, srcBytes) & 0xFF]);
            } else {
                const ValueConverter value(c, t);
                convertPixels(value, srcBytes, dstBytes, p, d, n);
            }
            out.dropPalette = true;
        }
    }

    // Commit: nothing below can fail.
    if (out.pixels) {
        if (ownsPixels_) delete[] pixels_;
        pixels_ = out.pixels;
        ownsPixels_ = true;
        out.pixels = nullptr;
    }
    if (out.palette || out.dropPalette) {
        delete[] palette_;
        palette_ = out.palette;
        out.palette = nullptr;
    }
    if (out.clearKeepAlpha) keepAlpha = false;
    format = target;
    pitch = format.bytesPerPixel * width;
    byteSize = pitch * height;
}

void Bitmap::prepare(const Bitmap& destination) {
    const uint32_t c = format.config, d = destination.format.config;
    const bool keepsIndexedAlpha = c == Indexed32 && keepAlpha;
    if (format.isIndexed()) {
        if (destination.format.isIndexed())
            convert(destination.format);
        else if (d == Rgb565) {
            if (!keepsIndexedAlpha) convert(Indexed16);
        } else if (d == Rgb888) {
            if (!keepsIndexedAlpha) convert(Indexed24);
        } else if (d == Argb8888)
            convert(Indexed32);
        else
            throw Exception(Exception::ModuleBitmap, "Unable to prepare (unsupported ColorConfig)");
    } else if (!(c == Argb8888 && keepAlpha)) {
        convert(destination.format);
    }
}

}  // namespace Manta
