// The AVX-512 kernels of the textured spans (compiled with -mavx512f -mavx512bw, run only where
// the processor has them). Nothing here includes the filler templates: an inline function
// compiled with these flags could be the copy the whole program links to.
#include <immintrin.h>

#include "app/Tables.h"
#include "render3d/TexturedSpanKernels.h"

namespace Manta::Avx512 {

namespace {

// reciprocalTable in eight registers of 32 entries, read at the start of every span (the
// production rewrites entry 0 between draws), looked up at every 16-bit lane of an index
// register whose lanes are below 256: a two-register permute per 64 entries, bits 6 and 7
// choose among them.
struct Reciprocals {
    __m512i part[8];
    Reciprocals() {
        for (int k = 0; k < 8; ++k) part[k] = _mm512_loadu_si512(reciprocalTable + 32 * k);
    }
    __m512i lookup(__m512i index) const {
        const __m512i p0 = _mm512_permutex2var_epi16(part[0], index, part[1]);
        const __m512i p1 = _mm512_permutex2var_epi16(part[2], index, part[3]);
        const __m512i p2 = _mm512_permutex2var_epi16(part[4], index, part[5]);
        const __m512i p3 = _mm512_permutex2var_epi16(part[6], index, part[7]);
        const __mmask32 bit6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(64));
        const __mmask32 bit7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(128));
        return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, p0, p1), _mm512_mask_blend_epi16(bit6, p2, p3));
    }
};

// Sixteen pixels of the light-multiply blend, min(255, (d · reciprocalTable[t]) >> 8) per
// channel. Blue and red go together in the two 16-bit halves of each pixel, green alone in the
// low half. With the destination channel widened as d · 256 (at most 65280), the high half of
// its product with the entry f is (d · f) >> 8 exactly; the result's top byte is 0.
inline __m512i light16(__m512i t, __m512i d, const Reciprocals& reciprocals) {
    const __m512i top = _mm512_set1_epi16(255);
    const __m512i blueRed = reciprocals.lookup(_mm512_and_si512(t, _mm512_set1_epi32(0x00FF00FF)));
    const __m512i green = reciprocals.lookup(_mm512_and_si512(_mm512_srli_epi32(t, 8), _mm512_set1_epi32(0xFF)));
    const __m512i cBlueRed = _mm512_min_epu16(_mm512_mulhi_epu16(_mm512_slli_epi16(d, 8), blueRed), top);
    const __m512i cGreen =
        _mm512_min_epu16(_mm512_mulhi_epu16(_mm512_and_si512(d, _mm512_set1_epi32(0xFF00)), green), top);
    return _mm512_or_si512(cBlueRed, _mm512_slli_epi32(_mm512_and_si512(cGreen, _mm512_set1_epi32(0xFFFF)), 8));
}

template <bool Paletted, bool Exactly256>
inline uint32_t texelAt(const TexturedSpanArgs& s, uint32_t u, uint32_t v) {
    uint32_t index;
    if constexpr (Exactly256)
        index = (((v >> 16) & 255) << 8) | ((u >> 16) & 255);
    else
        index = ((u >> 16) & s.uMask) | ((v & s.vMask) >> s.vShift);
    if constexpr (Paletted) return s.palette[s.indices[index]];
    else return s.texels[index];
}

// Four texels from u, v on, inserted into a register as they are fetched.
template <bool Paletted, bool Exactly256>
inline __m128i fourTexels(const TexturedSpanArgs& s, uint32_t& u, uint32_t& v) {
    __m128i x = _mm_cvtsi32_si128(int(texelAt<Paletted, Exactly256>(s, u, v)));
    u += s.du, v += s.dv;
    x = _mm_insert_epi32(x, int(texelAt<Paletted, Exactly256>(s, u, v)), 1);
    u += s.du, v += s.dv;
    x = _mm_insert_epi32(x, int(texelAt<Paletted, Exactly256>(s, u, v)), 2);
    u += s.du, v += s.dv;
    x = _mm_insert_epi32(x, int(texelAt<Paletted, Exactly256>(s, u, v)), 3);
    u += s.du, v += s.dv;
    return x;
}

// The texels are fetched one by one (the addressing is the plain filler's) straight into a
// register, sixteen a step; the last step fetches whole fours, past the span's end too (the
// addressing keeps every texel inside the texture) and writes only the span's pixels.
template <bool Paletted, bool Exactly256>
int light(const TexturedSpanArgs& s) {
    const Reciprocals reciprocals;
    uint32_t u = s.u, v = s.v;
    for (int i = 0; i < s.count; i += 16) {
        const int n = s.count - i < 16 ? s.count - i : 16;
        const __m128i none = _mm_setzero_si128();
        const __m128i t0 = fourTexels<Paletted, Exactly256>(s, u, v);
        const __m128i t1 = n > 4 ? fourTexels<Paletted, Exactly256>(s, u, v) : none;
        const __m128i t2 = n > 8 ? fourTexels<Paletted, Exactly256>(s, u, v) : none;
        const __m128i t3 = n > 12 ? fourTexels<Paletted, Exactly256>(s, u, v) : none;
        const __m512i t = _mm512_inserti32x4(
            _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(t0), t1, 1), t2, 2), t3, 3);
        const __mmask16 lanes = n == 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
        uint32_t* at = s.destination + i;
        _mm512_mask_storeu_epi32(at, lanes, light16(t, _mm512_maskz_loadu_epi32(lanes, at), reciprocals));
    }
    return s.count;
}

}  // namespace

int lightDirect256(const TexturedSpanArgs& span) { return light<false, true>(span); }
int lightDirectAny(const TexturedSpanArgs& span) { return light<false, false>(span); }
int lightPaletted256(const TexturedSpanArgs& span) { return light<true, true>(span); }
int lightPalettedAny(const TexturedSpanArgs& span) { return light<true, false>(span); }

}  // namespace Manta::Avx512
