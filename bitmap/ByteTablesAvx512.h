// Tables of 256 entries taken apart into byte tables, one byte of every entry to a register of 64,
// for the AVX-512 kernels that look tables up with byte permutes (the span kernels and the
// textured spans' kernels). Included only by files compiled for AVX-512 with VBMI; everything
// here has internal linkage, so no copy compiled with those flags can stand in for another.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace Manta::Avx512 {
namespace {

// Byte indices for the two-register byte permutes below.
struct ByteTable {
    alignas(64) uint8_t bytes[64];
};
constexpr ByteTable evenBytes = [] {
    ByteTable t{};
    for (int i = 0; i < 64; ++i) t.bytes[i] = uint8_t(2 * i);
    return t;
}();
constexpr ByteTable fourthBytes = [] {
    ByteTable t{};
    for (int i = 0; i < 64; ++i) t.bytes[i] = uint8_t(4 * (i % 32));
    return t;
}();

// Byte `c` of the 64 32-bit entries in e0 … e3 (16 each, in order), entry j's at byte j: byte c
// of 32 entries from each pair of registers, by a byte permute each, and a blend.
inline __m512i byteOfEntries(__m512i e0, __m512i e1, __m512i e2, __m512i e3, int c) {
    const __m512i pick = _mm512_add_epi8(_mm512_load_si512(fourthBytes.bytes), _mm512_set1_epi8(char(c)));
    return _mm512_mask_blend_epi8(~__mmask64(0xFFFFFFFF), _mm512_permutex2var_epi8(e0, pick, e1),
                                  _mm512_permutex2var_epi8(e2, pick, e3));
}

// The low bytes, and the high bytes, of the 64 16-bit entries in a and b (32 each, in order),
// entry j's at byte j.
inline __m512i lowBytesOf(__m512i a, __m512i b) {
    return _mm512_permutex2var_epi8(a, _mm512_load_si512(evenBytes.bytes), b);
}
inline __m512i highBytesOf(__m512i a, __m512i b) {
    const __m512i odd = _mm512_add_epi8(_mm512_load_si512(evenBytes.bytes), _mm512_set1_epi8(1));
    return _mm512_permutex2var_epi8(a, odd, b);
}

}  // namespace
}  // namespace Manta::Avx512
