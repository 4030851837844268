// The dissolve of the opening: a picture burnt into the frame along the grey levels of a mask,
// with a soft edge 110 levels wide.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "app/Exception.h"
#include "app/Scenes.h"
#include "bitmap/Bitmap.h"
#include "bitmap/SpanKernels.h"

namespace Manta {

namespace {

// The weight of the soft edge at v − level = j (1 … 110). The vector loops compute the same
// three single-precision steps on their lanes, so they agree with it bit for bit.
int32_t edgeWeight(int32_t j) { return 255 - int32_t(float(j) * 0.009009009f * 255); }

// One pixel: at level ≥ v the picture's four bytes, above `lower` the colour channels moved
// towards the picture by the edge weight (alpha kept), else the frame as it is.
void dissolvePixel(const uint8_t* r, uint8_t level, uint8_t* f, int32_t v, int32_t lower) {
    if (level >= v) {
        std::copy(r, r + 4, f);
    } else if (level > lower) {
        const int32_t k = edgeWeight(v - level);
        for (int c = 0; c < 3; ++c) f[c] = uint8_t(f[c] + (((int32_t(r[c]) - f[c]) * k) >> 8));
    }
}

// Four pixels at i. The colour channels go as two 16-bit lanes per pixel, blue and red (masked)
// and green and alpha (shifted down), and f + ((r − f) · k >> 8) is the high half of
// 2(r − f) · 128k (k ≤ 253 keeps 128k a signed 16-bit value). The alpha lane's weight is 0, so
// alpha stays; copied pixels are selected after.
struct Fours {
    const uint8_t* picture;
    const uint8_t* mask;
    uint8_t* frame;
    __m128i vs, atLeast, above;  // v, v − 1 and lower in every lane

    Fours(const uint8_t* picture, const uint8_t* mask, uint8_t* frame, int32_t v, int32_t lower)
        : picture(picture), mask(mask), frame(frame), vs(_mm_set1_epi32(v)), atLeast(_mm_set1_epi32(v - 1)),
          above(_mm_set1_epi32(lower)) {}

    void at(size_t i) const {
        const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi32(0x00FF00FF);
        int32_t four;
        std::copy(mask + i, mask + i + 4, reinterpret_cast<uint8_t*>(&four));
        const __m128i level = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
        const __m128i copy = _mm_cmpgt_epi32(level, atLeast);
        const __m128i edge = _mm_andnot_si128(copy, _mm_cmpgt_epi32(level, above));
        if (_mm_movemask_epi8(_mm_or_si128(copy, edge)) == 0) return;
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(picture + 4 * i));
        __m128i* fp = reinterpret_cast<__m128i*>(frame + 4 * i);
        const __m128i f = _mm_loadu_si128(fp);
        const __m128 j = _mm_cvtepi32_ps(_mm_sub_epi32(vs, level));
        const __m128 scaled = _mm_mul_ps(_mm_mul_ps(j, _mm_set1_ps(0.009009009f)), _mm_set1_ps(255.0f));
        const __m128i k = _mm_and_si128(edge, _mm_sub_epi32(_mm_set1_epi32(255), _mm_cvttps_epi32(scaled)));
        const __m128i k128 = _mm_slli_epi32(k, 7);
        const auto blend = [](__m128i rc, __m128i fc, __m128i w) {
            const __m128i d = _mm_sub_epi16(rc, fc);
            return _mm_add_epi16(fc, _mm_mulhi_epi16(_mm_add_epi16(d, d), w));
        };
        const __m128i rb = blend(_mm_and_si128(r, low), _mm_and_si128(f, low), _mm_or_si128(k128, _mm_slli_epi32(k128, 16)));
        const __m128i ga = blend(_mm_srli_epi16(r, 8), _mm_srli_epi16(f, 8), _mm_and_si128(k128, _mm_set1_epi32(0xFFFF)));
        const __m128i mixed = _mm_or_si128(rb, _mm_slli_epi16(ga, 8));
        _mm_storeu_si128(fp, _mm_or_si128(_mm_and_si128(copy, r), _mm_andnot_si128(copy, mixed)));
    }
};

// SSE2 from `from` on, returning where it stopped: blocks of sixteen pixels whose levels are all
// at least v (then only copied) or all at or below `lower` (then left alone, which needs v > 0, as
// the copy check before it ensures) skip the per-pixel work, common on a smooth mask; the others
// go four at a time.
size_t dissolveFours(const uint8_t* picture, const uint8_t* mask, uint8_t* frame, size_t from, size_t count,
                     int32_t v, int32_t lower) {
    const Fours fours(picture, mask, frame, v, lower);
    const __m128i atLeast = _mm_set1_epi8(char(std::min(v, 255))), atMost = _mm_set1_epi8(char(lower));
    size_t i = from;
    for (; i + 16 <= count; i += 16) {
        const __m128i levels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        if (v <= 255 && _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(levels, atLeast), levels)) == 0xFFFF) {
            std::copy(picture + 4 * i, picture + 4 * i + 64, frame + 4 * i);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(levels, atMost), atMost)) == 0xFFFF) continue;
        for (size_t k = i; k < i + 16; k += 4) fours.at(k);
    }
    for (; i + 4 <= count; i += 4) fours.at(i);
    return i;
}

}  // namespace

void dissolve(const Bitmap& picture, const Bitmap& mask, Bitmap& frame, int32_t v) {
    if (picture.width != frame.width || mask.width != frame.width || picture.height != frame.height ||
        mask.height != frame.height || picture.format.bytesPerPixel != 4 || frame.format.bytesPerPixel != 4 ||
        mask.format.bytesPerPixel != 1)
        throw Exception(Exception::ModuleNone, "The bitmap sizes must be equal");
    // Below 0 every level is at least v, from 367 on every level is at or below v − 111: the
    // ends of a damaged curve's range (INT32_MIN included) act as 0 and 367 do.
    v = std::clamp(v, 0, 367);
    const int32_t lower = std::clamp(v - 111, 0, 255);

    const uint8_t* m = mask.pixels();
    const uint8_t* r = picture.pixels();
    uint8_t* f = frame.pixels();
    const size_t count = size_t(frame.width) * frame.height;
    size_t i = 0;
    if (vectorLevel() >= VectorLevel::avx512) i = Avx512::dissolve32(r, m, f, count, v, lower);
    else if (vectorLevel() >= VectorLevel::avx2) i = Avx2::dissolve32(r, m, f, count, v, lower);
    i = dissolveFours(r, m, f, i, count, v, lower);
    for (; i < count; ++i) dissolvePixel(r + 4 * i, m[i], f + 4 * i, v, lower);
}

}  // namespace Manta
