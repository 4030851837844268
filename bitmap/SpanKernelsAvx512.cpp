// The AVX-512 kernels of the spans (compiled with -mavx512f -mavx512bw -mavx512vbmi, run only where the
// processor has them). Nothing here includes the span templates: an inline function compiled
// with these flags could be the copy the whole program links to.
#include <immintrin.h>

#include "app/Tables.h"
#include "bitmap/ByteTablesAvx512.h"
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
            low[k] = lowBytesOf(a, b), high[k] = highBytesOf(a, b);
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

// A palette of 256 entries of 129 as four byte planes (one per byte of the entries) of four
// registers each, expanded 64 indices at a time into the entries in pixel order.
struct PalettePlanes {
    __m512i plane[4][4];
    explicit PalettePlanes(const uint8_t* entries) {
        for (int k = 0; k < 4; ++k) {  // entries 64k … 64k + 63
            __m512i v[4];
            for (int q = 0; q < 4; ++q) v[q] = _mm512_loadu_si512(entries + 256 * k + 64 * q);
            for (int c = 0; c < 4; ++c) plane[c][k] = byteOfEntries(v[0], v[1], v[2], v[3], c);
        }
    }
    // The entries of the `count` indices at `source` into `row`, which has room for `count`
    // rounded up to 64 (the entries past `count` are those of index 0).
    void expandRow(const uint8_t* source, uint8_t* row, uint32_t count) const {
        for (uint32_t i = 0; i < count; i += 64) {
            const uint32_t left = count - i;
            const __m512i indices = left >= 64 ? _mm512_loadu_si512(source + i) : _mm512_maskz_loadu_epi8((1ull << left) - 1, source + i);
            __m512i out[4];
            expand(indices, out);
            for (int q = 0; q < 4; ++q) _mm512_store_si512(row + 4 * size_t(i) + 64 * q, out[q]);
        }
    }
    // The entries of the 64 indices at `source`, in out[0 … 3] (16 pixels each, in order).
    void expand(__m512i indices, __m512i out[4]) const {
        // The unpacks below take, in each 128-bit quarter L, bytes 4q … 4q + 3 to the pixels
        // 16q + 4L … 16q + 4L + 3; the indices are put in that order first.
        const __m512i order = _mm512_set_epi8(63, 62, 61, 60, 47, 46, 45, 44, 31, 30, 29, 28, 15, 14, 13, 12,  //
                                              59, 58, 57, 56, 43, 42, 41, 40, 27, 26, 25, 24, 11, 10, 9, 8,    //
                                              55, 54, 53, 52, 39, 38, 37, 36, 23, 22, 21, 20, 7, 6, 5, 4,      //
                                              51, 50, 49, 48, 35, 34, 33, 32, 19, 18, 17, 16, 3, 2, 1, 0);
        const __m512i index = _mm512_permutexvar_epi8(order, indices);
        const __mmask64 bit7 = _mm512_movepi8_mask(index);
        __m512i b[4];
        for (int c = 0; c < 4; ++c) {
            const __m512i* t = plane[c];
            b[c] = _mm512_mask_blend_epi8(bit7, _mm512_permutex2var_epi8(t[0], index, t[1]), _mm512_permutex2var_epi8(t[2], index, t[3]));
        }
        const __m512i lo01 = _mm512_unpacklo_epi8(b[0], b[1]), hi01 = _mm512_unpackhi_epi8(b[0], b[1]);
        const __m512i lo23 = _mm512_unpacklo_epi8(b[2], b[3]), hi23 = _mm512_unpackhi_epi8(b[2], b[3]);
        out[0] = _mm512_unpacklo_epi16(lo01, lo23);
        out[1] = _mm512_unpackhi_epi16(lo01, lo23);
        out[2] = _mm512_unpacklo_epi16(hi01, hi23);
        out[3] = _mm512_unpackhi_epi16(hi01, hi23);
    }
};

// Sixteen pixels of mode 12: the reciprocal of every source byte looked up and interleaved into
// 16-bit lanes, two pixels of each 128-bit quarter per half. With the destination channel d
// widened as d · 256 (at most 65280), the high half of its product with the reciprocal f is
// (d · f) >> 8 exactly, at most 65025; then the clamp to 255. The destination's alpha byte is
// left out as it widens, so the alpha byte of the result is 0 without a mask.
inline __m512i dodgeBy(__m512i low, __m512i high, __m512i d) {
    const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi16(255);
    const __mmask64 colour = 0x7F7F7F7F7F7F7F7Full;  // each widened pixel without its alpha byte
    const __m512i lo = _mm512_min_epu16(_mm512_mulhi_epu16(_mm512_maskz_unpacklo_epi8(colour, zero, d), _mm512_unpacklo_epi8(low, high)), top);
    const __m512i hi = _mm512_min_epu16(_mm512_mulhi_epu16(_mm512_maskz_unpackhi_epi8(colour, zero, d), _mm512_unpackhi_epi8(low, high)), top);
    return _mm512_packus_epi16(lo, hi);
}
inline __m512i dodge16(__m512i s, __m512i d, const SplitTable& reciprocals) {
    __m512i low, high;
    reciprocals.lookup(s, low, high);
    return dodgeBy(low, high, d);
}

// The drivers: `sixteen(s, d)` gives sixteen result pixels from sixteen source values and
// destination pixels. Sources of 129 go 16 pixels a step, indices of 19 64 a step through the
// palette planes; the last step is masked (masked-off lanes are neither read nor written), so
// a driver does the whole span. Spans shorter than a step are left to the caller: setting up
// the registers would cost more than they save.
constexpr uint32_t minimum129 = 16, minimum19 = 32;

template <class Sixteen>
void step129(const uint8_t* source, uint8_t* destination, __mmask16 lanes, Sixteen sixteen) {
    const __m512i s = _mm512_maskz_loadu_epi32(lanes, source), d = _mm512_maskz_loadu_epi32(lanes, destination);
    _mm512_mask_storeu_epi32(destination, lanes, sixteen(s, d));
}

// Whole steps go four at a time, all read before any is written: a read queued behind writes to
// addresses alike in their low 12 bits waits for them, and so some of the loops were measured up
// to a sixth faster (the scaled ones below, the dodge and the multiply), none slower.
template <class Sixteen>
void steps129(const uint8_t* source, uint8_t* destination, uint32_t count, Sixteen sixteen) {
    uint32_t i = 0;
    constexpr uint32_t Step = 4;
    for (; i + 16 * Step <= count; i += 16 * Step) {
        __m512i s[Step], d[Step];
        const uint8_t* const in = source + 4 * size_t(i);
        uint8_t* const out = destination + 4 * size_t(i);
        for (uint32_t k = 0; k < Step; ++k) s[k] = _mm512_loadu_si512(in + 64 * k);
        for (uint32_t k = 0; k < Step; ++k) d[k] = _mm512_loadu_si512(out + 64 * k);
        for (uint32_t k = 0; k < Step; ++k) _mm512_storeu_si512(out + 64 * k, sixteen(s[k], d[k]));
    }
    for (; i + 16 <= count; i += 16) step129(source + 4 * size_t(i), destination + 4 * size_t(i), 0xFFFF, sixteen);
    if (i < count) step129(source + 4 * size_t(i), destination + 4 * size_t(i), __mmask16((1u << (count - i)) - 1), sixteen);
}

// row(source, destination) for each row of an unscaled draw.
template <class Row>
void forEachRow(const DrawRows& rows, Row row) {
    uint32_t sample = rows.sy;
    uint8_t* destination = rows.destination;
    for (uint32_t k = 0; k < rows.rows; ++k, sample += rows.stepY, destination += rows.destinationPitch)
        row(rows.pixels + size_t(sample >> 16) * rows.sourcePitch, destination);
}

template <class Sixteen>
uint32_t from129(const DrawRows& rows, Sixteen sixteen) {
    if (rows.count < minimum129) return 0;
    forEachRow(rows, [&](const uint8_t* source, uint8_t* destination) { steps129(source, destination, rows.count, sixteen); });
    return rows.count;
}

// 64 pixels from 19 (or the first `left` of them): `expand` gives the sources of the indices in
// four registers of 16, `sixteen` the results.
template <class Expand, class Sixteen>
void step19(const uint8_t* source, uint8_t* destination, uint32_t left, Expand expand, Sixteen sixteen) {
    const __m512i indices = left >= 64 ? _mm512_loadu_si512(source) : _mm512_maskz_loadu_epi8((1ull << left) - 1, source);
    __m512i s[4];
    expand(indices, s);
    for (uint32_t q = 0; q < 4 && 16 * q < left; ++q) {
        uint8_t* d = destination + 64 * size_t(q);
        const __mmask16 lanes = left >= 16 * q + 16 ? __mmask16(0xFFFF) : __mmask16((1u << (left - 16 * q)) - 1);
        _mm512_mask_storeu_epi32(d, lanes, sixteen(s[q], _mm512_maskz_loadu_epi32(lanes, d)));
    }
}

template <class Expand, class Sixteen>
uint32_t steps19(const uint8_t* source, uint8_t* destination, uint32_t count, Expand expand, Sixteen sixteen) {
    for (uint32_t i = 0; i < count; i += 64) step19(source + i, destination + 4 * size_t(i), count - i, expand, sixteen);
    return count;
}

template <class Sixteen>
uint32_t from19(const DrawRows& rows, const uint8_t* palette, Sixteen sixteen) {
    if (rows.count < minimum19) return 0;
    const PalettePlanes entries(palette);
    const auto expand = [&](__m512i indices, __m512i s[4]) { entries.expand(indices, s); };
    forEachRow(rows, [&](const uint8_t* source, uint8_t* destination) { steps19(source, destination, rows.count, expand, sixteen); });
    return rows.count;
}

// Scaled spans from 129: each 16 source values permuted out of the one or two registers of
// columns the plan names for them. The blocks whose registers lie within the columns sampled load
// them whole; the rest load only the columns named, and only a last step short of 16 pixels masks
// the destination (masked loads and stores are the slower, measured).
template <bool TwoRegisters, bool Whole>
inline __m512i planned16(const int32_t* columns, const ColumnBlock& block) {
    const __m512i index = _mm512_load_si512(block.index);
    const int32_t* const from = columns + block.first;
    if constexpr (Whole) {
        const __m512i first = _mm512_loadu_si512(from);
        return TwoRegisters ? _mm512_permutex2var_epi32(first, index, _mm512_loadu_si512(from + 16))
                            : _mm512_permutexvar_epi32(index, first);
    } else {
        const __m512i first = _mm512_maskz_loadu_epi32(block.low, from);
        return TwoRegisters ? _mm512_permutex2var_epi32(first, index, _mm512_maskz_loadu_epi32(block.high, from + 16))
                            : _mm512_permutexvar_epi32(index, first);
    }
}

// A formula in two parts: `source(s)` what sixteen source values make alone, `blend(t, d)` the
// sixteen results from that and the destination pixels. Destination rows that sample the same
// source row (a picture scaled up) share the first part.
template <class Source, class Blend>
struct TwoParts {
    Source source;
    Blend blend;
};
template <class Source, class Blend>
TwoParts(Source, Blend) -> TwoParts<Source, Blend>;  // clang before 17 deduces no aggregate's arguments
template <class Sixteen>
auto inTwoParts(Sixteen sixteen) {
    return TwoParts{[](__m512i s) { return s; }, sixteen};
}

// The steps of `Rows` destination rows (`pitch` apart) from one source row: whole blocks four at
// once (their sources all made, then each row's destination pixels all read before any is
// written, as in steps129), then one at a time.
template <bool TwoRegisters, uint32_t Rows, class Formula>
void scaledSteps129(const uint8_t* row, const ColumnPlan& plan, uint8_t* destination, size_t pitch, uint32_t count,
                    const Formula& f) {
    const int32_t* const columns = reinterpret_cast<const int32_t*>(row);
    const ColumnBlock* block = plan.blocks.data();
    const uint32_t whole = 16 * plan.wholeBlocks;
    constexpr uint32_t Step = 4;
    uint32_t i = 0;
    for (; i + 16 * Step <= whole; i += 16 * Step, block += Step) {
        decltype(f.source(__m512i())) t[Step];
        for (uint32_t k = 0; k < Step; ++k) t[k] = f.source(planned16<TwoRegisters, true>(columns, block[k]));
        for (uint32_t r = 0; r < Rows; ++r) {
            uint8_t* const out = destination + r * pitch + 4 * size_t(i);
            __m512i d[Step];
            for (uint32_t k = 0; k < Step; ++k) d[k] = _mm512_loadu_si512(out + 64 * k);
            for (uint32_t k = 0; k < Step; ++k) _mm512_storeu_si512(out + 64 * k, f.blend(t[k], d[k]));
        }
    }
    const auto one = [&]<bool Whole>(uint32_t i, const ColumnBlock& b, __mmask16 lanes) {
        const auto t = f.source(planned16<TwoRegisters, Whole>(columns, b));
        for (uint32_t r = 0; r < Rows; ++r) {
            uint8_t* const out = destination + r * pitch + 4 * size_t(i);
            if (lanes == 0xFFFF) _mm512_storeu_si512(out, f.blend(t, _mm512_loadu_si512(out)));
            else _mm512_mask_storeu_epi32(out, lanes, f.blend(t, _mm512_maskz_loadu_epi32(lanes, out)));
        }
    };
    for (; i < whole; i += 16, ++block) one.template operator()<true>(i, *block, 0xFFFF);
    for (; i + 16 <= count; i += 16, ++block) one.template operator()<false>(i, *block, 0xFFFF);
    if (i < count) one.template operator()<false>(i, *block, __mmask16((1u << (count - i)) - 1));
}

// The rows in runs that sample the same source row: two at a time where they do.
template <bool TwoRegisters, class Formula>
void scaledRows129(const DrawRows& rows, const ColumnPlan& plan, const Formula& f) {
    uint8_t* destination = rows.destination;
    uint32_t sample = rows.sy;
    for (uint32_t k = 0; k < rows.rows;) {
        const uint8_t* const row = rows.pixels + size_t(sample >> 16) * rows.sourcePitch;
        if (k + 1 < rows.rows && (sample + rows.stepY) >> 16 == sample >> 16) {
            scaledSteps129<TwoRegisters, 2>(row, plan, destination, rows.destinationPitch, rows.count, f);
            k += 2, destination += 2 * rows.destinationPitch, sample += 2 * rows.stepY;
        } else {
            scaledSteps129<TwoRegisters, 1>(row, plan, destination, rows.destinationPitch, rows.count, f);
            k += 1, destination += rows.destinationPitch, sample += rows.stepY;
        }
    }
}

template <class Formula>
uint32_t scaledFrom129(const DrawRows& rows, const ColumnPlan& plan, const Formula& f) {
    if (plan.twoRegisters) scaledRows129<true>(rows, plan, f);
    else scaledRows129<false>(rows, plan, f);
    return rows.rows;
}

// The same by way of a row of 129: the entries expanded a stretch at a time into a row of their
// own, which stays in the first-level cache, and the driver from 129 run on it. Where a formula
// needs many registers beside the sixteen of the palette planes, this is the faster (measured).
template <class Sixteen>
uint32_t from19ByRow(const DrawRows& rows, const uint8_t* palette, Sixteen sixteen) {
    if (rows.count < minimum19) return 0;
    const PalettePlanes entries(palette);
    constexpr uint32_t stretch = 512;
    alignas(64) uint8_t row[4 * stretch];
    forEachRow(rows, [&](const uint8_t* source, uint8_t* destination) {
        for (uint32_t done = 0; done < rows.count; done += stretch) {
            const uint32_t n = rows.count - done < stretch ? rows.count - done : stretch;
            entries.expandRow(source + done, row, n);
            steps129(row, destination + 4 * size_t(done), n, sixteen);
        }
    });
    return rows.count;
}

// The formulas of the 8-bit channels, on 16-bit lanes as the SSE2 spans compute them (two pixels
// of each 128-bit quarter per half), the alpha byte of the result 0.
template <class Lanes>
inline __m512i perChannel(__m512i s, __m512i d, Lanes lanes) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo = lanes(_mm512_unpacklo_epi8(s, zero), _mm512_unpacklo_epi8(d, zero));
    const __m512i hi = lanes(_mm512_unpackhi_epi8(s, zero), _mm512_unpackhi_epi8(d, zero));
    return _mm512_and_si512(_mm512_packus_epi16(lo, hi), _mm512_set1_epi32(0x00FFFFFF));
}

// d + ((s − d) · a >> 8) for 0 ≤ a ≤ 256 as (d · (256 − a) + s · a) >> 8, the same floor
// division, with no byte moved between lanes: blue and red in the two 16-bit halves of each pixel
// (masked), multiplied by a or 256 − a (held in both halves), then green and alpha (shifted down)
// the same way; each product is at most 255 · 256 and so is each sum, so nothing carries out of
// its half. The high bytes are the channels; alpha's is dropped and comes out 0.
inline __m512i weightedMix16(__m512i s, __m512i d, __m512i a, __m512i w) {
    const __m512i low = _mm512_set1_epi32(0x00FF00FF);
    const __m512i rb = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(d, low), w), _mm512_mullo_epi16(_mm512_and_si512(s, low), a));
    const __m512i ga = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(d, 8), w), _mm512_mullo_epi16(_mm512_srli_epi16(s, 8), a));
    return _mm512_or_si512(_mm512_srli_epi16(rb, 8), _mm512_and_si512(ga, _mm512_set1_epi32(0x0000FF00)));
}

// Each pixel's alpha byte in both 16-bit halves of the pixel: as their low bytes (the value α)
// or as their high bytes (α · 256).
inline __m512i alphaInHalves(__m512i s) {
    const char z = char(0x80);  // a shuffle index that gives 0
    return _mm512_shuffle_epi8(s, _mm512_broadcast_i32x4(_mm_setr_epi8(3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15, z)));
}
inline __m512i alphaInHighBytes(__m512i s) {
    const char z = char(0x80);
    return _mm512_shuffle_epi8(s, _mm512_broadcast_i32x4(_mm_setr_epi8(z, 3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15)));
}

// d + ((t − d) · α >> 8) with α the alpha of the source s: the destination mixed towards t.
inline __m512i mixedByAlpha(__m512i t, __m512i s, __m512i d) {
    const __m512i a = alphaInHalves(s);
    return weightedMix16(t, d, a, _mm512_sub_epi16(_mm512_set1_epi16(256), a));
}

// Mode 4 and 19: towards the source itself.
inline __m512i alphaBlend16(__m512i s, __m512i d) { return mixedByAlpha(s, s, d); }

// (d · s) >> 8 on the widened channels, as the SSE2 spans compute it.
inline __m512i multiply16(__m512i s, __m512i d) {
    return perChannel(s, d, [](__m512i sc, __m512i dc) { return _mm512_srli_epi16(_mm512_mullo_epi16(dc, sc), 8); });
}
// The same with no byte moved between lanes: blue and red (masked), then green and alpha (shifted
// down), multiplied on their 16-bit lanes, each product at most 255 · 255; the high bytes are the
// channels, alpha's is dropped. From 19, where the palette expansion already keeps the shuffle
// units busy, this is the faster one; from 129 the widening one above is (measured).
inline __m512i multiplyInPlace16(__m512i s, __m512i d) {
    const __m512i low = _mm512_set1_epi32(0x00FF00FF);
    const __m512i rb = _mm512_mullo_epi16(_mm512_and_si512(d, low), _mm512_and_si512(s, low));
    const __m512i ga = _mm512_mullo_epi16(_mm512_srli_epi16(d, 8), _mm512_srli_epi16(s, 8));
    return _mm512_or_si512(_mm512_srli_epi16(rb, 8), _mm512_and_si512(ga, _mm512_set1_epi32(0x0000FF00)));
}

// d + ((t − d) · o >> 8) for 0 ≤ o ≤ 256, as (d · (256 − o) + t · o) >> 8: the same floor
// division, the sum at most 255 · 256.
inline __m512i lerp(__m512i t, __m512i d, __m512i o) {
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(d, _mm512_sub_epi16(_mm512_set1_epi16(256), o)), _mm512_mullo_epi16(t, o)), 8);
}

// The high bytes of the 16-bit lanes of the two halves back into pixels: blue, green, red, and
// an alpha byte of 0, in one permute of the two registers.
inline __m512i joinHighBytes(__m512i blueRed, __m512i greenAlpha) {
    // Byte 4j + k of the result: byte 4j + 1 of blueRed, 4j + 1 of greenAlpha (64 on), 4j + 3 of
    // blueRed, and (masked) nothing.
    const __m512i pixel = _mm512_slli_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), 2);
    const __m512i index = _mm512_add_epi32(_mm512_mullo_epi32(pixel, _mm512_set1_epi32(0x010101)), _mm512_set1_epi32(0x034101));
    return _mm512_maskz_permutex2var_epi8(0x7777777777777777ull, blueRed, index, greenAlpha);
}

// Mode 9 with opacity: |d − (s · α) / 256| per channel, then mixed with d by o, all on the two
// halves of each pixel as in weightedMix16. Its first part, (s · α) / 256 of each channel, needs
// the source alone: the high half of a channel's product with α · 256 is (s · α) >> 8 itself.
struct Halves {
    __m512i blueRed, greenAlpha;
};
inline Halves byOwnAlpha(__m512i s) {
    const __m512i a = alphaInHighBytes(s);
    return {_mm512_mulhi_epu16(_mm512_and_si512(s, _mm512_set1_epi32(0x00FF00FF)), a), _mm512_mulhi_epu16(_mm512_srli_epi16(s, 8), a)};
}
// Then the difference of two values 0 … 255, its absolute value, mixed as (d · w + x · o) >> 8.
inline __m512i differenceWithOpacity16(const Halves& t, __m512i d, __m512i o, __m512i w) {
    const __m512i dRb = _mm512_and_si512(d, _mm512_set1_epi32(0x00FF00FF)), dGa = _mm512_srli_epi16(d, 8);
    const __m512i rb = _mm512_add_epi16(_mm512_mullo_epi16(dRb, w), _mm512_mullo_epi16(_mm512_abs_epi16(_mm512_sub_epi16(dRb, t.blueRed)), o));
    const __m512i ga = _mm512_add_epi16(_mm512_mullo_epi16(dGa, w), _mm512_mullo_epi16(_mm512_abs_epi16(_mm512_sub_epi16(dGa, t.greenAlpha)), o));
    return joinHighBytes(rb, ga);
}

}  // namespace

uint32_t dodgeFrom129(const DrawRows& rows, const uint8_t*, int32_t) {
    if (rows.count < minimum129) return 0;
    const SplitTable reciprocals(reciprocalTable);
    return from129(rows, [&](__m512i s, __m512i d) { return dodge16(s, d, reciprocals); });
}

uint32_t dodgeScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t) {
    const SplitTable reciprocals(reciprocalTable);
    return scaledFrom129(rows, columns, inTwoParts([&](__m512i s, __m512i d) { return dodge16(s, d, reciprocals); }));
}

// From 19 the reciprocals depend on the index alone: they are looked up once for the 256
// entries, as two palettes (their low and high bytes), and each pixel expands those.
uint32_t dodgeFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) {
    if (rows.count < minimum19) return 0;
    const SplitTable reciprocals(reciprocalTable);
    const PalettePlanes entries(palette);
    PalettePlanes low = entries, high = entries;
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) reciprocals.lookup(entries.plane[c][k], low.plane[c][k], high.plane[c][k]);
        low.plane[3][k] = high.plane[3][k] = _mm512_setzero_si512();
    }
    // The source registers hold the reciprocals' low bytes then, four registers on, their high
    // bytes; the destination is dodged by both.
    const uint32_t count = rows.count;
    forEachRow(rows, [&](const uint8_t* source, uint8_t* destination) {
        for (uint32_t i = 0; i < count; i += 64) {
            const uint32_t left = count - i;
            const __m512i indices = left >= 64 ? _mm512_loadu_si512(source + i) : _mm512_maskz_loadu_epi8((1ull << left) - 1, source + i);
            __m512i lows[4], highs[4];
            low.expand(indices, lows);
            high.expand(indices, highs);
            for (uint32_t q = 0; q < 4 && 16 * q < left; ++q) {
                uint8_t* d = destination + 4 * size_t(i + 16 * q);
                const __mmask16 lanes = left >= 16 * q + 16 ? __mmask16(0xFFFF) : __mmask16((1u << (left - 16 * q)) - 1);
                _mm512_mask_storeu_epi32(d, lanes, dodgeBy(lows[q], highs[q], _mm512_maskz_loadu_epi32(lanes, d)));
            }
        }
    });
    return count;
}

uint32_t copyFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) {
    return from19(rows, palette, [](__m512i s, __m512i) { return s; });
}

// The formulas go to the drivers as lambdas, one per mode made here from the opacity: a function
// would be passed as a pointer, and a driver shared by two of them could call it at every step
// instead of compiling it in.
namespace {
bool opacityInRange(int32_t opacity) { return opacity >= 0 && opacity <= 256; }
auto alphaBlend() {
    return [](__m512i s, __m512i d) { return alphaBlend16(s, d); };
}
auto multiply() {
    return [](__m512i s, __m512i d) { return multiply16(s, d); };
}
auto copyWithOpacity(int32_t opacity) {
    const __m512i o = _mm512_set1_epi16(short(opacity));
    return [=](__m512i s, __m512i d) { return perChannel(s, d, [=](__m512i sc, __m512i dc) { return lerp(sc, dc, o); }); };
}
auto alphaDifferenceWithOpacityInTwoParts(int32_t opacity) {
    const __m512i o = _mm512_set1_epi16(short(opacity)), w = _mm512_set1_epi16(short(256 - opacity));
    return TwoParts{[](__m512i s) { return byOwnAlpha(s); }, [=](const Halves& t, __m512i d) { return differenceWithOpacity16(t, d, o, w); }};
}
auto alphaDifferenceWithOpacity(int32_t opacity) {
    const auto f = alphaDifferenceWithOpacityInTwoParts(opacity);
    return [=](__m512i s, __m512i d) { return f.blend(f.source(s), d); };
}
// Modes 2, 3 and 7 on the channel bytes as they are, saturated where the formula clamps; the
// alpha byte of the result 0.
inline __m512i colourOnly(__m512i v) { return _mm512_and_si512(v, _mm512_set1_epi32(0x00FFFFFF)); }
auto add() {
    return [](__m512i s, __m512i d) { return colourOnly(_mm512_adds_epu8(d, s)); };
}
auto subtract() {
    return [](__m512i s, __m512i d) { return colourOnly(_mm512_subs_epu8(d, s)); };
}
auto difference() {
    return [](__m512i s, __m512i d) { return colourOnly(_mm512_or_si512(_mm512_subs_epu8(d, s), _mm512_subs_epu8(s, d))); };
}
// Mode 6, ((255 − d) · (255 − s)) >> 8, on the widened channels. (The complements taken of the
// bytes before widening come out as ternary-logic instructions that also wait on their
// destination register, which chains the steps one after another: three and a half times slower,
// measured.)
inline __m512i inverseScreen16(__m512i s, __m512i d) {
    const __m512i full = _mm512_set1_epi16(255);
    return perChannel(s, d, [=](__m512i sc, __m512i dc) {
        return _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(full, dc), _mm512_sub_epi16(full, sc)), 8);
    });
}

auto inverseScreen() {
    return [](__m512i s, __m512i d) { return inverseScreen16(s, d); };
}

// Modes 8, 10 and 11, by the source alpha α: the first two mix the destination towards their
// inner formula (mixedByAlpha), the third looks up the reciprocal of (s · α) >> 8. With opacity
// o each mixes its result with the destination once more by o.
auto alphaMultiply() {
    return [](__m512i s, __m512i d) { return mixedByAlpha(multiplyInPlace16(s, d), s, d); };
}
auto alphaScreen() {
    return [](__m512i s, __m512i d) {
        // 255 − each channel; the alpha byte stays 0.
        const __m512i t = _mm512_xor_si512(inverseScreen16(s, d), _mm512_set1_epi32(0x00FFFFFF));
        return mixedByAlpha(t, s, d);
    };
}
// The channels (s · α) >> 8 as bytes of pixels again, alpha's own among them.
inline __m512i scaledByOwnAlpha(__m512i s) {
    const Halves t = byOwnAlpha(s);
    return _mm512_or_si512(t.blueRed, _mm512_slli_epi16(t.greenAlpha, 8));
}
auto alphaDodge(const SplitTable& reciprocals) {
    return [&](__m512i s, __m512i d) { return dodge16(scaledByOwnAlpha(s), d, reciprocals); };
}
template <class Formula>
auto withOpacity(int32_t opacity, Formula formula) {
    const __m512i o = _mm512_set1_epi16(short(opacity)), w = _mm512_set1_epi16(short(256 - opacity));
    return [=](__m512i s, __m512i d) { return weightedMix16(formula(s, d), d, o, w); };
}
// The drivers with a formula mixed by the opacity; an opacity out of range is declined.
template <class Formula>
uint32_t withOpacityFrom129(const DrawRows& rows, int32_t opacity, Formula formula) {
    return opacityInRange(opacity) ? from129(rows, withOpacity(opacity, formula)) : 0;
}
template <class Formula>
uint32_t withOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity, Formula formula) {
    return opacityInRange(opacity) ? from19(rows, palette, withOpacity(opacity, formula)) : 0;
}
}  // namespace

uint32_t alphaBlendFrom129(const DrawRows& rows, const uint8_t*, int32_t) {
    return from129(rows, alphaBlend());
}

uint32_t alphaBlendFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) {
    return from19ByRow(rows, palette, alphaBlend());
}

uint32_t multiplyFrom129(const DrawRows& rows, const uint8_t*, int32_t) {
    return from129(rows, multiply());
}

uint32_t multiplyFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) {
    return from19(rows, palette, [](__m512i s, __m512i d) { return multiplyInPlace16(s, d); });
}

uint32_t copyWithOpacityFrom129(const DrawRows& rows, const uint8_t*, int32_t opacity) {
    if (!opacityInRange(opacity)) return 0;
    return from129(rows, copyWithOpacity(opacity));
}

uint32_t copyWithOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity) {
    if (!opacityInRange(opacity)) return 0;
    return from19(rows, palette, copyWithOpacity(opacity));
}

uint32_t alphaDifferenceWithOpacityFrom129(const DrawRows& rows, const uint8_t*, int32_t opacity) {
    if (!opacityInRange(opacity)) return 0;
    return from129(rows, alphaDifferenceWithOpacity(opacity));
}

uint32_t alphaDifferenceWithOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity) {
    if (!opacityInRange(opacity)) return 0;
    return from19(rows, palette, alphaDifferenceWithOpacity(opacity));
}

uint32_t addFrom129(const DrawRows& rows, const uint8_t*, int32_t) { return from129(rows, add()); }
uint32_t addFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) { return from19(rows, palette, add()); }
uint32_t subtractFrom129(const DrawRows& rows, const uint8_t*, int32_t) { return from129(rows, subtract()); }
uint32_t subtractFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) { return from19(rows, palette, subtract()); }
uint32_t differenceFrom129(const DrawRows& rows, const uint8_t*, int32_t) { return from129(rows, difference()); }
uint32_t differenceFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) {
    return from19(rows, palette, difference());
}

uint32_t inverseScreenFrom129(const DrawRows& rows, const uint8_t*, int32_t) { return from129(rows, inverseScreen()); }
uint32_t inverseScreenFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) {
    return from19(rows, palette, inverseScreen());
}

// A value without colour bits is the key: it leaves the destination. (From 19 the key is the
// index 0, which the palette expansion does not keep.)
uint32_t keyedCopyFrom129(const DrawRows& rows, const uint8_t*, int32_t) {
    return from129(rows, [](__m512i s, __m512i d) {
        return _mm512_mask_mov_epi32(d, _mm512_test_epi32_mask(s, _mm512_set1_epi32(0x00FFFFFF)), s);
    });
}

uint32_t alphaMultiplyFrom129(const DrawRows& rows, const uint8_t*, int32_t) { return from129(rows, alphaMultiply()); }
uint32_t alphaMultiplyFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) {
    return from19(rows, palette, alphaMultiply());
}
uint32_t alphaScreenFrom129(const DrawRows& rows, const uint8_t*, int32_t) { return from129(rows, alphaScreen()); }
uint32_t alphaScreenFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) { return from19(rows, palette, alphaScreen()); }

uint32_t alphaDodgeFrom129(const DrawRows& rows, const uint8_t*, int32_t) {
    if (rows.count < minimum129) return 0;
    const SplitTable reciprocals(reciprocalTable);
    return from129(rows, alphaDodge(reciprocals));
}

uint32_t alphaDodgeFrom19(const DrawRows& rows, const uint8_t* palette, int32_t) {
    if (rows.count < minimum19) return 0;
    const SplitTable reciprocals(reciprocalTable);
    return from19(rows, palette, alphaDodge(reciprocals));
}

uint32_t alphaMultiplyWithOpacityFrom129(const DrawRows& rows, const uint8_t*, int32_t opacity) {
    return withOpacityFrom129(rows, opacity, alphaMultiply());
}
uint32_t alphaMultiplyWithOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity) {
    return withOpacityFrom19(rows, palette, opacity, alphaMultiply());
}
uint32_t alphaScreenWithOpacityFrom129(const DrawRows& rows, const uint8_t*, int32_t opacity) {
    return withOpacityFrom129(rows, opacity, alphaScreen());
}
uint32_t alphaScreenWithOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity) {
    return withOpacityFrom19(rows, palette, opacity, alphaScreen());
}

uint32_t alphaDodgeWithOpacityFrom129(const DrawRows& rows, const uint8_t*, int32_t opacity) {
    if (rows.count < minimum129) return 0;
    const SplitTable reciprocals(reciprocalTable);
    return withOpacityFrom129(rows, opacity, alphaDodge(reciprocals));
}

uint32_t alphaDodgeWithOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity) {
    if (rows.count < minimum19) return 0;
    const SplitTable reciprocals(reciprocalTable);
    return withOpacityFrom19(rows, palette, opacity, alphaDodge(reciprocals));
}

// ---- scaled spans from 129 ----

namespace {

// The columns of 16 pixels of a scaled row, the first at 16.16 position x: the first column
// read, how many columns from it the first n of them span, and each lane's column from the first
// (lanes past n wrap or run past the row). `steps` holds i · stepX in lane i.
struct BlockColumns {
    __m512i index;
    uint32_t first, width;
};
inline __m512i laneSteps(uint32_t stepX) {
    return _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                              _mm512_set1_epi32(int(stepX)));
}
inline BlockColumns blockColumns(uint32_t x, uint32_t stepX, uint32_t n, __m512i steps) {
    const uint32_t first = x >> 16, width = ((x + (n - 1) * stepX) >> 16) - first + 1;
    const __m512i columns = _mm512_srli_epi32(_mm512_add_epi32(_mm512_set1_epi32(int(x)), steps), 16);
    return {_mm512_sub_epi32(columns, _mm512_set1_epi32(int(first))), first, width};
}


void planColumns(ColumnPlan& plan, uint32_t sx, uint32_t stepX, uint32_t count) {
    plan.sx = sx, plan.stepX = stepX, plan.count = count, plan.made = true;
    plan.fits = true, plan.twoRegisters = false;
    plan.blocks.resize((count + 15) / 16);
    const __m512i steps = laneSteps(stepX);
    for (uint32_t i = 0; i < count; i += 16) {
        const uint32_t n = count - i < 16 ? count - i : 16;
        const BlockColumns c = blockColumns(sx + i * stepX, stepX, n, steps);
        if (c.width > 32) {
            plan.fits = false;
            return;
        }
        const uint32_t first = c.first, width = c.width;
        // Lanes past n would wrap or run past the row: their index is 0, and they are not stored.
        ColumnBlock& block = plan.blocks[i / 16];
        _mm512_store_si512(block.index, _mm512_maskz_mov_epi32(__mmask16((1u << n) - 1), c.index));
        block.first = first;
        block.low = width >= 16 ? 0xFFFF : uint16_t((1u << width) - 1);
        block.high = width > 16 ? uint16_t((1u << (width - 16)) - 1) : 0;
        plan.twoRegisters |= width > 16;
    }
    // The blocks of 16 pixels whose registers of columns lie wholly within the columns sampled:
    // the first ones.
    const uint32_t columnsSampled = count ? ((sx + (count - 1) * stepX) >> 16) + 1 : 0;
    const uint32_t registerColumns = plan.twoRegisters ? 32 : 16;
    plan.wholeBlocks = 0;
    while (plan.wholeBlocks < count / 16 && plan.blocks[plan.wholeBlocks].first + registerColumns <= columnsSampled)
        ++plan.wholeBlocks;
}

}  // namespace

const ColumnPlan& columnPlan(uint32_t sx, uint32_t stepX, uint32_t count) {
    thread_local ColumnPlan plan;
    if (!plan.madeFor(sx, stepX, count)) planColumns(plan, sx, stepX, count);
    return plan;
}

uint32_t copyScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t) {
    return scaledFrom129(rows, columns, inTwoParts([](__m512i s, __m512i) { return s; }));
}

uint32_t alphaBlendScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t) {
    return scaledFrom129(rows, columns, inTwoParts(alphaBlend()));
}

uint32_t multiplyScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t) {
    return scaledFrom129(rows, columns, inTwoParts(multiply()));
}

uint32_t copyWithOpacityScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t opacity) {
    if (!opacityInRange(opacity)) return 0;
    return scaledFrom129(rows, columns, inTwoParts(copyWithOpacity(opacity)));
}

uint32_t alphaDifferenceWithOpacityScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t opacity) {
    if (!opacityInRange(opacity)) return 0;
    return scaledFrom129(rows, columns, alphaDifferenceWithOpacityInTwoParts(opacity));
}

void gatherColumns32(const uint8_t* source, uint32_t sx, uint32_t stepX, uint32_t count, uint8_t* out) {
    const int32_t* const row = reinterpret_cast<const int32_t*>(source);
    const __m512i steps = laneSteps(stepX);
    for (uint32_t i = 0; i < count; i += 16) {
        const uint32_t n = count - i < 16 ? count - i : 16;
        const __mmask16 lanes = __mmask16((1u << n) - 1);
        // Lanes past n wrap or run past the row; they are neither read nor stored.
        const auto [index, first, width] = blockColumns(sx + i * stepX, stepX, n, steps);
        const int32_t* const from = row + first;
        __m512i v;
        if (width <= 16) {
            v = _mm512_permutexvar_epi32(index, _mm512_maskz_loadu_epi32(__mmask16((1u << width) - 1), from));
        } else if (width <= 32) {
            const __m512i next = _mm512_maskz_loadu_epi32(__mmask16((1u << (width - 16)) - 1), from + 16);
            v = _mm512_permutex2var_epi32(_mm512_loadu_si512(from), index, next);
        } else {
            v = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, index, from, 4);
        }
        _mm512_mask_storeu_epi32(out + 4 * size_t(i), lanes, v);
    }
}

size_t fade32(uint8_t* values, size_t count, uint32_t e, uint32_t a) {
    const __m512i zero = _mm512_setzero_si512(), factor = _mm512_set1_epi16(short(e)), add = _mm512_set1_epi16(short(a));
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
    for (size_t i = 0; i < count; i += 16) {
        const __mmask16 lanes = count - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (count - i)) - 1);
        uint8_t* q = values + 4 * i;
        const __m512i v = _mm512_maskz_loadu_epi32(lanes, q);
        const __m512i lo = _mm512_add_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(v, zero), factor), 8), add);
        const __m512i hi = _mm512_add_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(v, zero), factor), 8), add);
        _mm512_mask_storeu_epi32(q, lanes, _mm512_and_si512(_mm512_packus_epi16(lo, hi), colour));
    }
    return count;
}

namespace {

// Sixteen pixels of the dissolve (the first `lanes` of them): the edge goes as in the SSE2 loop,
// blue and red, green and alpha as 16-bit lanes, f + ((r − f) · k >> 8) as the high half of
// 2(r − f) · 128k, alpha's weight 0. Steps whose levels are all at or below `lower` are
// skipped, steps without an edge pixel only copy. Whole steps load and store whole registers
// (masked stores are slow on some processors).
template <bool Whole>
inline void dissolve16(const uint8_t* picture, const uint8_t* mask, uint8_t* f, __mmask16 lanes, __m512i vs, __m512i above) {
    const __m128i levels = Whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask))
                                 : _mm512_castsi512_si128(_mm512_maskz_loadu_epi8(__mmask64(lanes), mask));
    const __m512i level = _mm512_cvtepu8_epi32(levels);
    const __mmask16 copy = _mm512_mask_cmpge_epi32_mask(lanes, level, vs);
    const __mmask16 edge = _mm512_mask_cmpgt_epi32_mask(lanes & ~copy, level, above);
    if (!(copy | edge)) return;
    const __m512i r = Whole ? _mm512_loadu_si512(picture) : _mm512_maskz_loadu_epi32(lanes, picture);
    const __m512i d = Whole ? _mm512_loadu_si512(f) : _mm512_maskz_loadu_epi32(lanes, f);
    if (!edge) {
        if (Whole) _mm512_storeu_si512(f, _mm512_mask_mov_epi32(d, copy, r));
        else _mm512_mask_storeu_epi32(f, copy, r);
        return;
    }
    const __m512 j = _mm512_cvtepi32_ps(_mm512_sub_epi32(vs, level));
    const __m512 scaled = _mm512_mul_ps(_mm512_mul_ps(j, _mm512_set1_ps(0.009009009f)), _mm512_set1_ps(255.0f));
    const __m512i k128 = _mm512_maskz_slli_epi32(edge, _mm512_sub_epi32(_mm512_set1_epi32(255), _mm512_cvttps_epi32(scaled)), 7);
    const auto blend = [](__m512i rc, __m512i fc, __m512i w) {
        const __m512i diff = _mm512_sub_epi16(rc, fc);
        return _mm512_add_epi16(fc, _mm512_mulhi_epi16(_mm512_add_epi16(diff, diff), w));
    };
    const __m512i low = _mm512_set1_epi32(0x00FF00FF);
    const __m512i rb = blend(_mm512_and_si512(r, low), _mm512_and_si512(d, low), _mm512_or_si512(k128, _mm512_slli_epi32(k128, 16)));
    const __m512i ga = blend(_mm512_srli_epi16(r, 8), _mm512_srli_epi16(d, 8), k128);
    const __m512i mixed = _mm512_mask_mov_epi32(_mm512_or_si512(rb, _mm512_slli_epi16(ga, 8)), copy, r);
    if (Whole) _mm512_storeu_si512(f, mixed);
    else _mm512_mask_storeu_epi32(f, lanes, mixed);
}

}  // namespace

size_t dissolve32(const uint8_t* picture, const uint8_t* mask, uint8_t* frame, size_t count, int32_t v, int32_t lower) {
    const __m512i vs = _mm512_set1_epi32(v), above = _mm512_set1_epi32(lower);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) dissolve16<true>(picture + 4 * i, mask + i, frame + 4 * i, 0xFFFF, vs, above);
    if (i < count)
        dissolve16<false>(picture + 4 * i, mask + i, frame + 4 * i, __mmask16((1u << (count - i)) - 1), vs, above);
    return count;
}

size_t mix32(uint8_t* s, uint8_t* b, size_t count, uint32_t take, uint32_t keep) {
    const __m512i zero = _mm512_setzero_si512(), t = _mm512_set1_epi16(short(uint16_t(take))), k = _mm512_set1_epi16(short(uint16_t(keep)));
    const __mmask16 all = 0xFFFF;
    for (size_t i = 0; i < count; i += 16) {
        const __mmask16 lanes = count - i >= 16 ? all : __mmask16((1u << (count - i)) - 1);
        uint8_t* sp = s + 4 * i;
        uint8_t* bp = b + 4 * i;
        const __m512i sv = lanes == all ? _mm512_loadu_si512(sp) : _mm512_maskz_loadu_epi32(lanes, sp);
        const __m512i bv = lanes == all ? _mm512_loadu_si512(bp) : _mm512_maskz_loadu_epi32(lanes, bp);
        const __m512i lo = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpacklo_epi8(sv, zero), t), _mm512_mulhi_epu16(_mm512_unpacklo_epi8(bv, zero), k));
        const __m512i hi = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_unpackhi_epi8(sv, zero), t), _mm512_mulhi_epu16(_mm512_unpackhi_epi8(bv, zero), k));
        const __m512i mixed = _mm512_packus_epi16(lo, hi);
        // Each keeps its top byte: the mix goes into the three colour bytes of every pixel.
        const __mmask64 colour = 0x7777777777777777ull;
        const __m512i sOut = _mm512_mask_mov_epi8(sv, colour, mixed), bOut = _mm512_mask_mov_epi8(bv, colour, mixed);
        if (lanes == all) {
            _mm512_storeu_si512(sp, sOut);
            _mm512_storeu_si512(bp, bOut);
        } else {
            _mm512_mask_storeu_epi32(sp, lanes, sOut);
            _mm512_mask_storeu_epi32(bp, lanes, bOut);
        }
    }
    return count;
}

}  // namespace Manta::Avx512
