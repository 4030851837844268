// The textured rows' set-up with every row of a batch in its own lane (compiled with -mavx512f
// -mavx512dq -mavx512vl, run only where the processor has them). Each lane takes the plain set-up's
// operations in its order: the same single-precision products, quotients and sums, and the
// roundings through double as rowRound and stepRound do them.
#include <immintrin.h>

#include "render3d/TexturedRows.h"

namespace Manta::Avx512 {

namespace {

// rowRound in every lane: the value plus the float below 1 in double, truncated, 0 outside int.
__m256i rowRound(__m256 value) {
    const __m512d biased = _mm512_add_pd(_mm512_cvtps_pd(value), _mm512_set1_pd(double(0.99999988f)));
    const __mmask8 inside = _mm512_cmp_pd_mask(biased, _mm512_set1_pd(-2147483648.0), _CMP_GT_OQ) &
                            _mm512_cmp_pd_mask(biased, _mm512_set1_pd(2147483647.0), _CMP_LT_OQ);
    return _mm512_maskz_cvttpd_epi32(inside, biased);
}

// stepRound in every lane: trunc(value + 0.49999991) in 64 bits, its low 32 bits kept; 0 beyond
// the 64-bit range and for NaN.
__m256i stepRound(__m256 value) {
    const __m512d biased = _mm512_add_pd(_mm512_cvtps_pd(value), _mm512_set1_pd(double(0.49999991f)));
    const __mmask8 inside = _mm512_cmp_pd_mask(biased, _mm512_set1_pd(-9.0e18), _CMP_GT_OQ) &
                            _mm512_cmp_pd_mask(biased, _mm512_set1_pd(9.0e18), _CMP_LT_OQ);
    return _mm512_cvtepi64_epi32(_mm512_maskz_cvttpd_epi64(inside, biased));
}

__m256 saturateDepth(__m256 z) {
    const __m256 largest = _mm256_set1_ps(LargestDepth);
    return _mm256_mask_blend_ps(_mm256_cmp_ps_mask(z, largest, _CMP_GT_OQ), z, largest);
}

// A depth step saturated to the signed 32 bits the fillers add.
__m256i depthStep(__m256 step) {
    __m256i rounded = stepRound(step);
    rounded = _mm256_mask_mov_epi32(rounded, _mm256_cmp_ps_mask(step, _mm256_set1_ps(2147483647.0f), _CMP_GE_OQ),
                                    _mm256_set1_epi32(INT32_MAX));
    return _mm256_mask_mov_epi32(rounded, _mm256_cmp_ps_mask(step, _mm256_set1_ps(-2147483648.0f), _CMP_LE_OQ),
                                 _mm256_set1_epi32(INT32_MIN));
}

// One walker's four values on the batch's rows, a register each.
struct Lanes {
    __m256 x, uz, vz, iz;
};

// The rows' (x, u/Z, v/Z, 1/Z) fours, regrouped value by value. Each four is read as it was
// written, so that the reads take it from the store in flight.
Lanes transposed(const float (*rows)[4]) {
    const auto four = [rows](int k) {
        __m512 r = _mm512_castps128_ps512(_mm_load_ps(rows[k]));
        r = _mm512_insertf32x4(r, _mm_load_ps(rows[k + 1]), 1);
        r = _mm512_insertf32x4(r, _mm_load_ps(rows[k + 2]), 2);
        return _mm512_insertf32x4(r, _mm_load_ps(rows[k + 3]), 3);
    };
    const __m512 r0 = four(0), r1 = four(4);
    // x of the eight rows, then u/Z; v/Z, then 1/Z.
    const __m512i xu = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const __m512i vi = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
    const __m512 xuLanes = _mm512_permutex2var_ps(r0, xu, r1), viLanes = _mm512_permutex2var_ps(r0, vi, r1);
    const auto high = [](__m512 v) { return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)); };
    return {_mm512_castps512_ps256(xuLanes), high(xuLanes), _mm512_castps512_ps256(viLanes), high(viLanes)};
}

void store(int32_t* to, __m256i lanes) { _mm256_store_si256(reinterpret_cast<__m256i*>(to), lanes); }
void store(uint32_t* to, __m256i lanes) { _mm256_store_si256(reinterpret_cast<__m256i*>(to), lanes); }

}  // namespace

void setupTexturedRows(TexturedRows& rows, int spanLeft, int spanRight, bool depth) {
    const Lanes left = transposed(rows.left), right = transposed(rows.right);
    const __m256i first = _mm256_max_epi32(rowRound(left.x), _mm256_set1_epi32(spanLeft));
    const __m256i last = _mm256_min_epi32(rowRound(right.x), _mm256_set1_epi32(spanRight));
    store(rows.first, first);
    store(rows.count, _mm256_sub_epi32(last, first));

    // u and v are exact at both span ends and linear in between.
    const __m256 W = _mm256_div_ps(_mm256_set1_ps(1), _mm256_sub_ps(right.x, left.x));
    const __m256 zl = _mm256_div_ps(_mm256_set1_ps(65536), left.iz);
    const __m256 zr = _mm256_div_ps(_mm256_set1_ps(65536), right.iz);
    const __m256 P = _mm256_sub_ps(_mm256_cvtepi32_ps(first), left.x);
    const auto span = [&](__m256 leftValue, __m256 rightValue, uint32_t* start, int32_t* step) {
        const __m256 atLeft = _mm256_mul_ps(zl, leftValue), atRight = _mm256_mul_ps(zr, rightValue);
        const __m256i steps = stepRound(_mm256_mul_ps(_mm256_sub_ps(atRight, atLeft), W));
        store(step, steps);
        store(start, stepRound(_mm256_add_ps(atLeft, _mm256_mul_ps(P, _mm256_cvtepi32_ps(steps)))));
    };
    span(left.uz, right.uz, rows.u, rows.du);
    span(left.vz, right.vz, rows.v, rows.dv);
    if (depth) {
        const __m256 zls = saturateDepth(zl), zrs = saturateDepth(zr);
        const __m256i dz = depthStep(_mm256_mul_ps(_mm256_sub_ps(zrs, zls), W));
        store(rows.dz, dz);
        store(rows.z, stepRound(saturateDepth(_mm256_add_ps(zls, _mm256_mul_ps(P, _mm256_cvtepi32_ps(dz))))));
    }
}

}  // namespace Manta::Avx512
