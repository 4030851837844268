// The AVX2 kernels of the spans (compiled with -mavx2, run only where the processor has it):
// the channel formulas from 129 on 16-bit lanes, eight pixels a step. Nothing here includes
// the span templates: an inline function compiled with these flags could be the copy the whole
// program links to. (AVX2 has no fast lookup of a table in registers, and its gathers are
// slower than the SSE2 inserts on some processors, so the dodges and the palette sources stay
// with SSE2 or AVX-512.)
#include <immintrin.h>

#include "bitmap/SpanKernels.h"

namespace Manta::Avx2 {

namespace {

template <class Eight>
uint32_t from129(const uint8_t* source, uint8_t* destination, uint32_t count, Eight eight) {
    const uint32_t done = count / 8 * 8;
    for (uint32_t i = 0; i < done; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * size_t(i)));
        __m256i* d = reinterpret_cast<__m256i*>(destination + 4 * size_t(i));
        _mm256_storeu_si256(d, eight(s, _mm256_loadu_si256(d)));
    }
    return done;
}

// The formulas on 16-bit lanes as the SSE2 spans compute them (two pixels of each 128-bit half
// per register), the alpha byte of the result 0.
template <class Lanes>
inline __m256i perChannel(__m256i s, __m256i d, Lanes lanes) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = lanes(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
    const __m256i hi = lanes(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
    return _mm256_and_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(0x00FFFFFF));
}

inline __m256i alphaOf(__m256i s) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF); }

// d + ((t − d) · o >> 8) for 0 ≤ o ≤ 256, as (d · (256 − o) + t · o) >> 8.
inline __m256i lerp(__m256i t, __m256i d, __m256i o) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(_mm256_set1_epi16(256), o)), _mm256_mullo_epi16(t, o)), 8);
}

}  // namespace

uint32_t alphaBlendFrom129(const uint8_t* source, const uint8_t*, uint8_t* destination, uint32_t count, int32_t) {
    // d + ((s − d) · α >> 8) as the high half of 2(s − d) · 128α.
    return from129(source, destination, count, [](__m256i s, __m256i d) {
        return perChannel(s, d, [](__m256i sc, __m256i dc) {
            return _mm256_add_epi16(dc, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(sc, dc), 1), _mm256_slli_epi16(alphaOf(sc), 7)));
        });
    });
}

uint32_t multiplyFrom129(const uint8_t* source, const uint8_t*, uint8_t* destination, uint32_t count, int32_t) {
    return from129(source, destination, count, [](__m256i s, __m256i d) {
        return perChannel(s, d, [](__m256i sc, __m256i dc) { return _mm256_srli_epi16(_mm256_mullo_epi16(dc, sc), 8); });
    });
}

uint32_t copyWithOpacityFrom129(const uint8_t* source, const uint8_t*, uint8_t* destination, uint32_t count, int32_t opacity) {
    if (opacity < 0 || opacity > 256) return 0;
    const __m256i o = _mm256_set1_epi16(short(opacity));
    return from129(source, destination, count, [=](__m256i s, __m256i d) {
        return perChannel(s, d, [=](__m256i sc, __m256i dc) { return lerp(sc, dc, o); });
    });
}

uint32_t alphaDifferenceWithOpacityFrom129(const uint8_t* source, const uint8_t*, uint8_t* destination, uint32_t count,
                                           int32_t opacity) {
    if (opacity < 0 || opacity > 256) return 0;
    const __m256i o = _mm256_set1_epi16(short(opacity));
    return from129(source, destination, count, [=](__m256i s, __m256i d) {
        return perChannel(s, d, [=](__m256i sc, __m256i dc) {
            const __m256i t = _mm256_srli_epi16(_mm256_mullo_epi16(sc, alphaOf(sc)), 8);
            return lerp(_mm256_sub_epi16(_mm256_max_epu16(dc, t), _mm256_min_epu16(dc, t)), dc, o);
        });
    });
}

size_t fade32(uint8_t* values, size_t count, uint32_t e, uint32_t a) {
    const __m256i zero = _mm256_setzero_si256(), factor = _mm256_set1_epi16(short(e)), add = _mm256_set1_epi16(short(a));
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const size_t done = count / 8 * 8;
    for (size_t i = 0; i < done; i += 8) {
        __m256i* q = reinterpret_cast<__m256i*>(values + 4 * i);
        const __m256i v = _mm256_loadu_si256(q);
        const __m256i lo = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), factor), 8), add);
        const __m256i hi = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), factor), 8), add);
        _mm256_storeu_si256(q, _mm256_and_si256(_mm256_packus_epi16(lo, hi), colour));
    }
    return done;
}

// Eight pixels a step as the SSE2 loop does four; the count rounded down to eight.
size_t dissolve32(const uint8_t* picture, const uint8_t* mask, uint8_t* frame, size_t count, int32_t v, int32_t lower) {
    const __m256i vs = _mm256_set1_epi32(v), atLeast = _mm256_set1_epi32(v - 1), above = _mm256_set1_epi32(lower);
    const __m256i low = _mm256_set1_epi32(0x00FF00FF), greenLane = _mm256_set1_epi32(0xFFFF);
    const __m256 step = _mm256_set1_ps(0.009009009f), scale = _mm256_set1_ps(255.0f);
    const size_t done = count / 8 * 8;
    for (size_t i = 0; i < done; i += 8) {
        const __m256i level = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + i)));
        const __m256i copy = _mm256_cmpgt_epi32(level, atLeast);
        const __m256i edge = _mm256_andnot_si256(copy, _mm256_cmpgt_epi32(level, above));
        if (_mm256_testz_si256(_mm256_or_si256(copy, edge), _mm256_or_si256(copy, edge))) continue;
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(picture + 4 * i));
        __m256i* f = reinterpret_cast<__m256i*>(frame + 4 * i);
        const __m256i d = _mm256_loadu_si256(f);
        const __m256 j = _mm256_cvtepi32_ps(_mm256_sub_epi32(vs, level));
        const __m256i k = _mm256_and_si256(edge, _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_mul_ps(j, step), scale))));
        const __m256i k128 = _mm256_slli_epi32(k, 7);
        const auto blend = [](__m256i rc, __m256i fc, __m256i w) {
            const __m256i diff = _mm256_sub_epi16(rc, fc);
            return _mm256_add_epi16(fc, _mm256_mulhi_epi16(_mm256_add_epi16(diff, diff), w));
        };
        const __m256i rb = blend(_mm256_and_si256(r, low), _mm256_and_si256(d, low), _mm256_or_si256(k128, _mm256_slli_epi32(k128, 16)));
        const __m256i ga = blend(_mm256_srli_epi16(r, 8), _mm256_srli_epi16(d, 8), _mm256_and_si256(k128, greenLane));
        const __m256i mixed = _mm256_or_si256(rb, _mm256_slli_epi16(ga, 8));
        _mm256_storeu_si256(f, _mm256_blendv_epi8(mixed, r, copy));
    }
    return done;
}

size_t mix32(uint8_t* s, uint8_t* b, size_t count, uint32_t take, uint32_t keep) {
    const __m256i zero = _mm256_setzero_si256(), colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i t = _mm256_set1_epi16(short(uint16_t(take))), k = _mm256_set1_epi16(short(uint16_t(keep)));
    const size_t done = count / 8 * 8;
    for (size_t i = 0; i < done; i += 8) {
        __m256i* sp = reinterpret_cast<__m256i*>(s + 4 * i);
        __m256i* bp = reinterpret_cast<__m256i*>(b + 4 * i);
        const __m256i sv = _mm256_loadu_si256(sp), bv = _mm256_loadu_si256(bp);
        const __m256i lo = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(sv, zero), t), _mm256_mulhi_epu16(_mm256_unpacklo_epi8(bv, zero), k));
        const __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(sv, zero), t), _mm256_mulhi_epu16(_mm256_unpackhi_epi8(bv, zero), k));
        const __m256i mixed = _mm256_and_si256(_mm256_packus_epi16(lo, hi), colour);
        _mm256_storeu_si256(sp, _mm256_or_si256(_mm256_andnot_si256(colour, sv), mixed));
        _mm256_storeu_si256(bp, _mm256_or_si256(_mm256_andnot_si256(colour, bv), mixed));
    }
    return done;
}

}  // namespace Manta::Avx2
