// The brightness fade on palettes and pixels of 5-6-5 and 32-bit values.
#include "app/Brighten.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "bitmap/Color.h"
#include "bitmap/SpanKernels.h"

namespace Manta {

namespace {

// The factor e and addend a of one fade: value' = (value · e) >> bits, plus a when lightening.
struct Fade {
    uint32_t e8, a8;  // 8-bit channels (e over 256)
    uint32_t e5, a5;  // 5-bit fields (e over 32)
    bool lighten;
};

Fade fadeFor(float level) {
    Fade f{};
    f.lighten = level > 1.0f;
    if (!f.lighten) {
        f.e8 = uint32_t(truncToInt(double(level) * 256.0));
        f.e5 = uint32_t(truncToInt(double(level) * 32.0));
    } else {
        f.e8 = uint32_t(truncToInt((2.0 - double(level)) * 256.0));
        f.e5 = uint32_t(truncToInt((2.0 - double(level)) * 32.0));
        f.a8 = 255 - ((255 * f.e8) >> 8);
        f.a5 = 31 - ((31 * f.e5) >> 5);
    }
    return f;
}

// Red and blue in one multiplication of the masked value, green in a second; the top byte
// becomes 0. (c · e) >> 8 + a never carries into the next byte, as c ≤ 255 and a = 255 − (255e >> 8).
uint32_t fade32(uint32_t v, const Fade& f) {
    const uint32_t rb = (((v & 0x00FF00FF) * f.e8) >> 8) & 0x00FF00FF;
    const uint32_t g = (((v & 0x0000FF00) * f.e8) >> 8) & 0x0000FF00;
    return (rb | g) + f.a8 * 0x010101u;
}

// The three 5-bit fields (red, the top five bits of green, blue); the lowest green bit is set
// by the caller, as palettes and pixels treat it differently.
uint32_t fade565(uint32_t v, const Fade& f) {
    const uint32_t r = (((v >> 11) & 31) * f.e5 >> 5) + f.a5;
    const uint32_t g = (((v >> 6) & 31) * f.e5 >> 5) + f.a5;
    const uint32_t b = ((v & 31) * f.e5 >> 5) + f.a5;
    return r << 11 | g << 6 | b;
}

// fade32 on four pixels at a time (or the widest vector kernels of the processor): 16-bit lanes
// hold c · e ≤ 255 · 256 exactly.
void fadePixels32(uint8_t* p, size_t count, const Fade& f) {
    const __m128i zero = _mm_setzero_si128(), e = _mm_set1_epi16(short(f.e8)), a = _mm_set1_epi16(short(f.a8));
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    if (vectorLevel() >= VectorLevel::avx512) i = Avx512::fade32(p, count, f.e8, f.a8);
    else if (vectorLevel() >= VectorLevel::avx2) i = Avx2::fade32(p, count, f.e8, f.a8);
    for (; i + 4 <= count; i += 4) {
        __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
        const __m128i v = _mm_loadu_si128(q);
        const __m128i lo = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), e), 8), a);
        const __m128i hi = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), e), 8), a);
        _mm_storeu_si128(q, _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
    }
    for (; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        v = fade32(v, f);
        std::memcpy(p + 4 * i, &v, 4);
    }
}

// fade565 on `count` 16-bit values, with the lowest green bit set to `lowGreen`.
void fadeValues565(uint8_t* p, size_t count, const Fade& f, uint32_t lowGreen) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        v = uint16_t(fade565(v, f) | lowGreen << 5);
        std::memcpy(p + 2 * i, &v, 2);
    }
}

// The 256 entries of 19 are values of 129 and those of 17 values of 35: they fade as pixels do,
// except that the lowest green bit of an entry of 17 is set only when lightening.
void brightenPalette(Bitmap& bitmap, float level) {
    if (std::isnan(level)) level = 0;
    level = level < 0 ? 0 : level > 2 ? 2 : level;
    const Fade f = fadeFor(level);
    uint8_t* palette = bitmap.palette();
    if (!palette) return;
    if (bitmap.format.config == Indexed32)
        fadePixels32(palette, 256, f);
    else
        fadeValues565(palette, 256, f, f.lighten ? 1 : 0);
    bitmap.unlock();
}

void brightenPixels(Bitmap& bitmap, float level) {
    if (std::isnan(level)) return;
    level = level < 0 ? 0 : level > 2 ? 2 : level;
    if (std::fabs(1.0f - level) < 0.001953125f) return;
    const Fade f = fadeFor(level);
    uint8_t* p = bitmap.pixels();
    const size_t count = size_t(bitmap.width) * bitmap.height;
    if (!p) return;
    if (bitmap.format.config == Argb8888)
        fadePixels32(p, count, f);
    else
        fadeValues565(p, count, f, 1);
    bitmap.unlock();
}

}  // namespace

void brighten(Bitmap& bitmap, float level) {
    switch (bitmap.format.config) {
    case Indexed16:
    case Indexed32: brightenPalette(bitmap, level); break;
    case Rgb565:
    case Argb8888: brightenPixels(bitmap, level); break;
    default: break;
    }
}

}  // namespace Manta
