// The AVX-512 kernels of the spans (compiled with -mavx512f -mavx512bw -mavx512vbmi, run only where the
// processor has them). Nothing here includes the span templates: an inline function compiled
// with these flags could be the copy the whole program links to.
#include <immintrin.h>

#include "app/Tables.h"
#include "bitmap/SpanKernels.h"

namespace Manta::Avx512 {

namespace {

// A table of 256 16-bit entries as two byte tables (low and high bytes) of four registers each,
// looked up at each byte of a register: two-register permutes take index bits 0–6, bit 7 picks
// the half. The entries come back as their two bytes; interleaved they are the 16-bit lanes.
struct SplitTable {
    __m512i low[4], high[4];
    explicit SplitTable(const uint16_t* entries) {
        for (int k = 0; k < 4; ++k) {
            const __m512i a = _mm512_loadu_si512(entries + 64 * k), b = _mm512_loadu_si512(entries + 64 * k + 32);
            low[k] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(a)), _mm512_cvtepi16_epi8(b), 1);
            high[k] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(_mm512_srli_epi16(a, 8))),
                                         _mm512_cvtepi16_epi8(_mm512_srli_epi16(b, 8)), 1);
        }
    }
    static __m512i half(const __m512i* t, __m512i index, __mmask64 bit7) {
        return _mm512_mask_blend_epi8(bit7, _mm512_permutex2var_epi8(t[0], index, t[1]), _mm512_permutex2var_epi8(t[2], index, t[3]));
    }
    void lookup(__m512i index, __m512i& lowBytes, __m512i& highBytes) const {
        const __mmask64 bit7 = _mm512_movepi8_mask(index);
        lowBytes = half(low, index, bit7);
        highBytes = half(high, index, bit7);
    }
};

// A palette of 256 32-bit entries in sixteen registers, looked up at each 32-bit lane (0 … 255).
struct Palette {
    __m512i part[16];
    explicit Palette(const uint8_t* entries) {
        for (int k = 0; k < 16; ++k) part[k] = _mm512_loadu_si512(entries + 64 * k);
    }
    __m512i lookup(__m512i index) const {
        __m512i q[8];
        for (int k = 0; k < 8; ++k) q[k] = _mm512_permutex2var_epi32(part[2 * k], index, part[2 * k + 1]);
        const __mmask16 bit5 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(32));
        const __mmask16 bit6 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(64));
        const __mmask16 bit7 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(128));
        for (int k = 0; k < 4; ++k) q[k] = _mm512_mask_blend_epi32(bit5, q[2 * k], q[2 * k + 1]);
        for (int k = 0; k < 2; ++k) q[k] = _mm512_mask_blend_epi32(bit6, q[2 * k], q[2 * k + 1]);
        return _mm512_mask_blend_epi32(bit7, q[0], q[1]);
    }
};

// min(255, (d · f) >> 8) on 16-bit lanes, d ≤ 255: the 32-bit product is hi · 65536 + lo with
// hi ≤ 254, so (hi << 8) | (lo >> 8) is the shifted product exactly.
inline __m512i dodge(__m512i d, __m512i f) {
    const __m512i x = _mm512_or_si512(_mm512_slli_epi16(_mm512_mulhi_epu16(d, f), 8), _mm512_srli_epi16(_mm512_mullo_epi16(d, f), 8));
    return _mm512_min_epu16(x, _mm512_set1_epi16(255));
}

// Sixteen pixels of mode 12: the reciprocal of every source byte looked up, source and
// destination channels widened to 16-bit lanes (two pixels of each 128-bit quarter per half),
// the alpha byte cleared.
inline __m512i dodge16(__m512i s, __m512i d, const SplitTable& reciprocals) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i low, high;
    reciprocals.lookup(s, low, high);
    const __m512i lo = dodge(_mm512_unpacklo_epi8(d, zero), _mm512_unpacklo_epi8(low, high));
    const __m512i hi = dodge(_mm512_unpackhi_epi8(d, zero), _mm512_unpackhi_epi8(low, high));
    return _mm512_and_si512(_mm512_packus_epi16(lo, hi), _mm512_set1_epi32(0x00FFFFFF));
}

}  // namespace

uint32_t dodgeFrom129(const uint8_t* source, uint8_t* destination, uint32_t count) {
    const SplitTable reciprocals(reciprocalTable);
    const uint32_t done = count / 16 * 16;
    for (uint32_t i = 0; i < done; i += 16) {
        const __m512i s = _mm512_loadu_si512(source + 4 * size_t(i));
        const __m512i d = _mm512_loadu_si512(destination + 4 * size_t(i));
        _mm512_storeu_si512(destination + 4 * size_t(i), dodge16(s, d, reciprocals));
    }
    return done;
}

uint32_t dodgeFrom19(const uint8_t* source, const uint8_t* palette, uint8_t* destination, uint32_t count) {
    const SplitTable reciprocals(reciprocalTable);
    const Palette entries(palette);
    const uint32_t done = count / 16 * 16;
    for (uint32_t i = 0; i < done; i += 16) {
        const __m512i index = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)));
        const __m512i d = _mm512_loadu_si512(destination + 4 * size_t(i));
        _mm512_storeu_si512(destination + 4 * size_t(i), dodge16(entries.lookup(index), d, reciprocals));
    }
    return done;
}

}  // namespace Manta::Avx512
