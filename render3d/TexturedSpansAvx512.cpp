// The AVX-512 kernels of the textured spans (compiled with -mavx512f -mavx512bw -mavx512vl, run
// only where the processor has them: every processor with the VBMI the level asks for has VL).
// Nothing here includes the filler templates: an inline function compiled with these flags could
// be the copy the whole program links to.
#include <immintrin.h>

#include "app/Tables.h"
#include "render3d/TexturedSpanKernels.h"

namespace Manta::Avx512 {

namespace {

// reciprocalTable in eight registers of 32 entries, read at the start of every batch of spans
// (the production rewrites entry 0 between draws), looked up at every 16-bit lane of an index
// register whose lanes are below 256: a two-register permute per 64 entries, bits 6 and 7
// choose among them.
// (Eight named registers rather than an array: the compiler keeps an array of them on the stack.)
struct Reciprocals {
    __m512i r0, r1, r2, r3, r4, r5, r6, r7;
    Reciprocals()
        : r0(part(0)), r1(part(1)), r2(part(2)), r3(part(3)), r4(part(4)), r5(part(5)), r6(part(6)), r7(part(7)) {}
    static __m512i part(int k) { return _mm512_loadu_si512(reciprocalTable + 32 * k); }
    __m512i lookup(__m512i index) const {
        const __m512i p0 = _mm512_permutex2var_epi16(r0, index, r1);
        const __m512i p1 = _mm512_permutex2var_epi16(r2, index, r3);
        const __m512i p2 = _mm512_permutex2var_epi16(r4, index, r5);
        const __m512i p3 = _mm512_permutex2var_epi16(r6, index, r7);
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
inline uint32_t texelAt(const TexturedSpans& b, uint32_t u, uint32_t v) {
    uint32_t index;
    if constexpr (Exactly256)
        index = (((v >> 16) & 255) << 8) | ((u >> 16) & 255);
    else
        index = ((u >> 16) & b.uMask) | ((v & b.vMask) >> b.vShift);
    if constexpr (Paletted) return b.palette[b.indices[index]];
    else return b.texels[index];
}

// Four texels from u, v on, inserted into a register as they are fetched.
template <bool Paletted, bool Exactly256>
inline __m128i fourTexels(const TexturedSpans& b, uint32_t& u, uint32_t& v, uint32_t du, uint32_t dv) {
    __m128i x = _mm_cvtsi32_si128(int(texelAt<Paletted, Exactly256>(b, u, v)));
    u += du, v += dv;
    x = _mm_insert_epi32(x, int(texelAt<Paletted, Exactly256>(b, u, v)), 1);
    u += du, v += dv;
    x = _mm_insert_epi32(x, int(texelAt<Paletted, Exactly256>(b, u, v)), 2);
    u += du, v += dv;
    x = _mm_insert_epi32(x, int(texelAt<Paletted, Exactly256>(b, u, v)), 3);
    u += du, v += dv;
    return x;
}

// The texels are fetched one by one (the addressing is the plain filler's) straight into a
// register, sixteen a step; the last step fetches whole fours, past the span's end too (the
// addressing keeps every texel inside the texture) and writes only the span's pixels.
template <bool Paletted, bool Exactly256>
void lightSpan(const TexturedSpans& b, const TexturedSpan& s, const Reciprocals& reciprocals) {
    uint32_t u = s.u, v = s.v;
    const uint32_t du = uint32_t(s.du), dv = uint32_t(s.dv);
    uint32_t* destination = reinterpret_cast<uint32_t*>(s.destination);
    for (int i = 0; i < s.count; i += 16) {
        const int n = s.count - i < 16 ? s.count - i : 16;
        const __m128i none = _mm_setzero_si128();
        const __m128i t0 = fourTexels<Paletted, Exactly256>(b, u, v, du, dv);
        const __m128i t1 = n > 4 ? fourTexels<Paletted, Exactly256>(b, u, v, du, dv) : none;
        const __m128i t2 = n > 8 ? fourTexels<Paletted, Exactly256>(b, u, v, du, dv) : none;
        const __m128i t3 = n > 12 ? fourTexels<Paletted, Exactly256>(b, u, v, du, dv) : none;
        const __m512i t = _mm512_inserti32x4(
            _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(t0), t1, 1), t2, 2), t3, 3);
        const __mmask16 lanes = n == 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
        uint32_t* at = destination + i;
        _mm512_mask_storeu_epi32(at, lanes, light16(t, _mm512_maskz_loadu_epi32(lanes, at), reciprocals));
    }
}

template <bool Paletted, bool Exactly256>
void light(const TexturedSpans& b) {
    const Reciprocals reciprocals;
    for (int k = 0; k < b.count; ++k) lightSpan<Paletted, Exactly256>(b, b.spans[k], reciprocals);
}

enum class Op { Plain, Key, Add };

// Sixteen lanes counting up from `start` by `step`, with the 32-bit wrap of the plain loop's sums.
inline __m512i lanes(uint32_t start, uint32_t step) {
    const __m512i counting = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm512_add_epi32(_mm512_set1_epi32(int(start)), _mm512_mullo_epi32(counting, _mm512_set1_epi32(int(step))));
}

// What the spans of a batch share, in registers.
struct DirectAddressing {
    __m512i uMask, vMask, epoch;
    __m128i vShift;
    const uint32_t* texels;
    explicit DirectAddressing(const TexturedSpans& b)
        : uMask(_mm512_set1_epi32(int(b.uMask))), vMask(_mm512_set1_epi32(int(b.vMask))),
          epoch(_mm512_set1_epi32(int(b.epoch))), vShift(_mm_cvtsi32_si128(b.vShift)), texels(b.texels) {}
};

// Spans of up to eight pixels in one step of eight lanes: half the gather of sixteen.
template <bool Exactly256, Op O, bool Depth>
void directShort(const DirectAddressing& a, const TexturedSpan& s) {
    const __m256i counting = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const auto lanes8 = [&](uint32_t start, uint32_t step) {
        const __m256i steps = _mm256_mullo_epi32(counting, _mm256_set1_epi32(int(step)));
        return _mm256_add_epi32(_mm256_set1_epi32(int(start)), steps);
    };
    const __m256i low8 = _mm256_set1_epi32(255), colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i u = lanes8(s.u, uint32_t(s.du)), v = lanes8(s.v, uint32_t(s.dv));
    __m256i index;
    if constexpr (Exactly256)
        index = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 16), low8), 8),
                                _mm256_and_si256(_mm256_srli_epi32(u, 16), low8));
    else
        index = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(u, 16), _mm512_castsi512_si256(a.uMask)),
                                _mm256_srl_epi32(_mm256_and_si256(v, _mm512_castsi512_si256(a.vMask)), a.vShift));
    uint32_t* destination = reinterpret_cast<uint32_t*>(s.destination);
    __mmask8 draw = __mmask8((1u << s.count) - 1);
    const __m256i texel = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), draw, index, a.texels, 4);
    [[maybe_unused]] __m256i key;
    if constexpr (Depth) {
        key = _mm256_or_si256(_mm512_castsi512_si256(a.epoch), _mm256_srli_epi32(lanes8(s.z, uint32_t(s.dz)), 16));
        draw = _mm256_mask_cmplt_epu32_mask(draw, key, _mm256_maskz_loadu_epi32(draw, s.depth));
    }
    if constexpr (O == Op::Key) draw = _mm256_mask_test_epi32_mask(draw, texel, colour);
    __m256i out = texel;
    if constexpr (O == Op::Add)
        out = _mm256_and_si256(_mm256_adds_epu8(_mm256_maskz_loadu_epi32(draw, destination), texel), colour);
    _mm256_mask_storeu_epi32(destination, draw, out);
    if constexpr (Depth) _mm256_mask_storeu_epi32(s.depth, draw, key);
}

template <bool Exactly256, Op O, bool Depth>
void directSpan(const DirectAddressing& a, const TexturedSpan& s) {
    if (s.count <= 8) return directShort<Exactly256, O, Depth>(a, s);
    const __m512i low8 = _mm512_set1_epi32(255), colour = _mm512_set1_epi32(0x00FFFFFF);
    const __m512i du = _mm512_set1_epi32(int(16 * uint32_t(s.du))), dv = _mm512_set1_epi32(int(16 * uint32_t(s.dv))),
                  dz = _mm512_set1_epi32(int(16 * uint32_t(s.dz)));
    __m512i u = lanes(s.u, uint32_t(s.du)), v = lanes(s.v, uint32_t(s.dv)), z = lanes(s.z, uint32_t(s.dz));
    uint32_t* destination = reinterpret_cast<uint32_t*>(s.destination);
    for (int i = 0; i < s.count; i += 16) {
        const int n = s.count - i < 16 ? s.count - i : 16;
        __mmask16 draw = n == 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
        __m512i index;
        if constexpr (Exactly256)
            index = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(v, 16), low8), 8),
                                    _mm512_and_si512(_mm512_srli_epi32(u, 16), low8));
        else
            index = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(u, 16), a.uMask),
                                    _mm512_srl_epi32(_mm512_and_si512(v, a.vMask), a.vShift));
        const __m512i texel = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), draw, index, a.texels, 4);
        [[maybe_unused]] __m512i key;
        if constexpr (Depth) {
            key = _mm512_or_si512(a.epoch, _mm512_srli_epi32(z, 16));
            draw = _mm512_mask_cmplt_epu32_mask(draw, key, _mm512_maskz_loadu_epi32(draw, s.depth + i));
        }
        if constexpr (O == Op::Key) draw = _mm512_mask_test_epi32_mask(draw, texel, colour);
        uint32_t* at = destination + i;
        __m512i out = texel;
        if constexpr (O == Op::Add) out = _mm512_and_si512(_mm512_adds_epu8(_mm512_maskz_loadu_epi32(draw, at), texel), colour);
        _mm512_mask_storeu_epi32(at, draw, out);
        if constexpr (Depth) _mm512_mask_storeu_epi32(s.depth + i, draw, key);
        u = _mm512_add_epi32(u, du), v = _mm512_add_epi32(v, dv), z = _mm512_add_epi32(z, dz);
    }
}

template <bool Exactly256, Op O, bool Depth>
void direct(const TexturedSpans& b) {
    const DirectAddressing addressing(b);
    for (int k = 0; k < b.count; ++k) directSpan<Exactly256, O, Depth>(addressing, b.spans[k]);
}

}  // namespace

void plainDirect256(const TexturedSpans& spans) { direct<true, Op::Plain, false>(spans); }
void plainDirectAny(const TexturedSpans& spans) { direct<false, Op::Plain, false>(spans); }
void keyDirect256(const TexturedSpans& spans) { direct<true, Op::Key, false>(spans); }
void keyDirectAny(const TexturedSpans& spans) { direct<false, Op::Key, false>(spans); }
void addDirect256(const TexturedSpans& spans) { direct<true, Op::Add, false>(spans); }
void addDirectAny(const TexturedSpans& spans) { direct<false, Op::Add, false>(spans); }
void plainDirect256Depth(const TexturedSpans& spans) { direct<true, Op::Plain, true>(spans); }
void plainDirectAnyDepth(const TexturedSpans& spans) { direct<false, Op::Plain, true>(spans); }
void keyDirect256Depth(const TexturedSpans& spans) { direct<true, Op::Key, true>(spans); }
void keyDirectAnyDepth(const TexturedSpans& spans) { direct<false, Op::Key, true>(spans); }
void addDirect256Depth(const TexturedSpans& spans) { direct<true, Op::Add, true>(spans); }
void addDirectAnyDepth(const TexturedSpans& spans) { direct<false, Op::Add, true>(spans); }

void flatDepth32(uint32_t* destination, uint32_t* depth, int count, uint32_t key, uint32_t colour) {
    const __m512i keys = _mm512_set1_epi32(int(key)), colours = _mm512_set1_epi32(int(colour));
    for (int i = 0; i < count; i += 16) {
        const int n = count - i < 16 ? count - i : 16;
        const __mmask16 span = n == 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
        const __mmask16 draw = _mm512_mask_cmplt_epu32_mask(span, keys, _mm512_maskz_loadu_epi32(span, depth + i));
        _mm512_mask_storeu_epi32(destination + i, draw, colours);
        _mm512_mask_storeu_epi32(depth + i, draw, keys);
    }
}

void lightDirect256(const TexturedSpans& spans) { light<false, true>(spans); }
void lightDirectAny(const TexturedSpans& spans) { light<false, false>(spans); }
void lightPaletted256(const TexturedSpans& spans) { light<true, true>(spans); }
void lightPalettedAny(const TexturedSpans& spans) { light<true, false>(spans); }

}  // namespace Manta::Avx512
