// The AVX-512 kernels of the textured spans (compiled with -mavx512f -mavx512bw -mavx512vl
// -mavx512vbmi, run only where the processor has them: every processor with the VBMI the level
// asks for has VL).
// Nothing here includes the filler templates: an inline function compiled with these flags could
// be the copy the whole program links to.
#include <immintrin.h>

#include "app/Tables.h"
#include "bitmap/ByteTablesAvx512.h"
#include "render3d/TexturedSpanKernels.h"

namespace Manta::Avx512 {

namespace {

// The palette's blue, green and red bytes, each in four registers of 64 entries, made at the
// start of every batch of spans (a palette has 256 entries): as with the reciprocals below, byte
// permutes look up the three channels of sixteen texels at once, in place of a gather of their
// palette entries.
struct PalettePlanes {
    __m512i blue0, blue1, blue2, blue3, green0, green1, green2, green3, red0, red1, red2, red3;
    explicit PalettePlanes(const uint32_t* palette) {
        plane(palette, 0, blue0, blue1, blue2, blue3);
        plane(palette, 1, green0, green1, green2, green3);
        plane(palette, 2, red0, red1, red2, red3);
    }
    // Channel byte `c` of the 256 entries, 64 to a register.
    static void plane(const uint32_t* palette, int c, __m512i& p0, __m512i& p1, __m512i& p2, __m512i& p3) {
        const auto entries = [&](int k) { return _mm512_loadu_si512(palette + 16 * k); };
        const auto part = [&](int group) {
            return byteOfEntries(entries(4 * group), entries(4 * group + 1), entries(4 * group + 2),
                                 entries(4 * group + 3), c);
        };
        p0 = part(0), p1 = part(1), p2 = part(2), p3 = part(3);
    }
    // The entries at the indices in the low bytes of the lanes (the bytes above are not read),
    // their top byte any. Each index goes to its lane's three channel bytes, each channel byte
    // then takes its plane's entry.
    __m512i lookup(__m512i index) const {
        const __m512i replicate = _mm512_set4_epi32(0x800C0C0C, 0x80080808, 0x80040404, 0x80000000);
        const __m512i at = _mm512_shuffle_epi8(index, replicate);
        const __mmask64 upper = _mm512_movepi8_mask(at);
        const auto channels = [](__m512i b, __m512i g, __m512i r) {
            const __mmask64 greenBytes = 0x2222222222222222, redBytes = 0x4444444444444444;
            return _mm512_mask_blend_epi8(redBytes, _mm512_mask_blend_epi8(greenBytes, b, g), r);
        };
        const __m512i low = channels(_mm512_permutex2var_epi8(blue0, at, blue1),
                                     _mm512_permutex2var_epi8(green0, at, green1),
                                     _mm512_permutex2var_epi8(red0, at, red1));
        const __m512i high = channels(_mm512_permutex2var_epi8(blue2, at, blue3),
                                      _mm512_permutex2var_epi8(green2, at, green3),
                                      _mm512_permutex2var_epi8(red2, at, red3));
        return _mm512_mask_blend_epi8(upper, low, high);
    }
};

// reciprocalTable as two byte tables, its entries' low bytes and high bytes, each in four
// registers of 64 entries, made at the start of every batch of spans (the production rewrites
// entry 0 between draws). A byte permute across two registers looks up 128 entries at every byte
// of an index register; bit 7 of the byte chooses between the two pairs.
// (Named registers rather than arrays: the compiler keeps an array of them on the stack.)
struct Reciprocals {
    __m512i low0, low1, low2, low3, high0, high1, high2, high3;
    Reciprocals() {
        const auto entries = [](int k) { return _mm512_loadu_si512(reciprocalTable + 32 * k); };
        const __m512i e0 = entries(0), e1 = entries(1), e2 = entries(2), e3 = entries(3);
        const __m512i e4 = entries(4), e5 = entries(5), e6 = entries(6), e7 = entries(7);
        low0 = lowBytesOf(e0, e1), high0 = highBytesOf(e0, e1);
        low1 = lowBytesOf(e2, e3), high1 = highBytesOf(e2, e3);
        low2 = lowBytesOf(e4, e5), high2 = highBytesOf(e4, e5);
        low3 = lowBytesOf(e6, e7), high3 = highBytesOf(e6, e7);
    }
    // The low and the high bytes of the entries at every byte of `index`.
    void lookup(__m512i index, __m512i& low, __m512i& high) const {
        const __mmask64 upper = _mm512_movepi8_mask(index);
        low = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(low0, index, low1),
                                     _mm512_permutex2var_epi8(low2, index, low3));
        high = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(high0, index, high1),
                                      _mm512_permutex2var_epi8(high2, index, high3));
    }
};

// Sixteen pixels of the light-multiply blend, min(255, (d · reciprocalTable[t]) >> 8) per
// channel. Every channel byte of the texels is looked up at once; the entries and the
// destination's channels widen to 16 bits (interleaved with their high bytes, the destination's
// with zeros below, as d · 256), where the high half of their product is (d · f) >> 8 exactly.
// The pack back to bytes (of words at most 255, which its saturation leaves) leaves the top
// byte 0.
inline __m512i light16(__m512i t, __m512i d, const Reciprocals& reciprocals) {
    __m512i low, high;
    reciprocals.lookup(t, low, high);
    const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi16(255);
    const __m512i first = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(zero, d), _mm512_unpacklo_epi8(low, high));
    const __m512i second = _mm512_mulhi_epu16(_mm512_unpackhi_epi8(zero, d), _mm512_unpackhi_epi8(low, high));
    const __mmask64 colour = 0x7777777777777777;
    return _mm512_maskz_packus_epi16(colour, _mm512_min_epu16(first, top), _mm512_min_epu16(second, top));
}

// What the spans of a batch share, in registers: the texture's addressing and texel memory, and
// for paletted textures how their index bytes are best read. An index block of up to 64 bytes is
// read whole once and looked up with a byte permute; on rows of up to 64 bytes a span along a
// row (dv = 0) reads its row the same way; the rest gather the four bytes the index lies in.
struct LightAddressing {
    __m512i uMask, vMask;
    __m128i vShift;
    const uint32_t* texels;
    const uint8_t* indices;
    uint32_t vMaskScalar;
    int vShiftScalar;
    __mmask64 rowBytes;
    bool wholeBlock, narrowRows;
    __m512i block;
    explicit LightAddressing(const TexturedSpans& b)
        : uMask(_mm512_set1_epi32(int(b.uMask))), vMask(_mm512_set1_epi32(int(b.vMask))),
          vShift(_mm_cvtsi32_si128(b.vShift)), texels(b.texels), indices(b.indices), vMaskScalar(b.vMask),
          vShiftScalar(b.vShift) {
        // The addressing reaches (uMask + 1) · (vMask / 65536 + 1) bytes, powers of two both.
        const uint32_t width = b.uMask + 1, size = width * ((b.vMask >> 16) + 1);
        rowBytes = firstBytes(width);
        narrowRows = width <= 64;
        wholeBlock = size <= 64;
        block = wholeBlock ? _mm512_maskz_loadu_epi8(firstBytes(size), indices) : _mm512_setzero_si512();
    }
    static __mmask64 firstBytes(uint32_t n) { return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1; }
    // The index bytes of the row a span along a row lies on, up to 64 of them.
    __m512i row(const TexturedSpan& s) const {
        return _mm512_maskz_loadu_epi8(rowBytes, indices + ((s.v & vMaskScalar) >> vShiftScalar));
    }
};

// The texel index of each lane's u and v, as the plain filler addresses the texture (`a` has its
// masks and shift in lanes).
template <bool Exactly256, class Addressing>
inline __m512i texelIndex(const Addressing& a, __m512i u, __m512i v) {
    if constexpr (Exactly256) {
        const __m512i low8 = _mm512_set1_epi32(255);
        return _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(v, 16), low8), 8),
                               _mm512_and_si512(_mm512_srli_epi32(u, 16), low8));
    } else {
        return _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(u, 16), a.uMask),
                               _mm512_srl_epi32(_mm512_and_si512(v, a.vMask), a.vShift));
    }
}

// Bytes 0, 4, 8 ... of a register: a byte permute masked by these puts its bytes into the low
// byte of each 32-bit lane, with the three above 0.
constexpr __mmask64 LowBytes = 0x1111111111111111;

// The texels of sixteen lanes at their u and v (0 outside `draw`), addressed as the plain filler
// does; palette entries come through the planes. `alongRows` tells that no lane's span crosses
// rows (dv = 0); `rowIndices(column)` then gives the lanes' index bytes from their spans' rows.
template <bool Paletted, bool Exactly256, class RowIndices>
inline __m512i texels(const LightAddressing& a, const PalettePlanes* planes, __m512i u, __m512i v, __mmask16 draw,
                      bool alongRows, RowIndices rowIndices) {
    const __m512i none = _mm512_setzero_si512();
    if constexpr (!Paletted) {
        return _mm512_mask_i32gather_epi32(none, draw, texelIndex<Exactly256>(a, u, v), a.texels, 4);
    } else {
        __m512i index;
        if (!Exactly256 && a.wholeBlock) {
            index = _mm512_maskz_permutexvar_epi8(LowBytes, texelIndex<Exactly256>(a, u, v), a.block);
        } else if (!Exactly256 && a.narrowRows && alongRows) {
            index = rowIndices(_mm512_and_si512(_mm512_srli_epi32(u, 16), a.uMask));
        } else {
            // The four bytes from the index rounded down to a multiple of 4: inside the block,
            // whose size (above 64 bytes here) is a multiple of 4.
            const __m512i at = texelIndex<Exactly256>(a, u, v);
            const __m512i four = _mm512_mask_i32gather_epi32(none, draw, _mm512_andnot_si512(_mm512_set1_epi32(3), at),
                                                             a.indices, 1);
            const __m512i shift = _mm512_slli_epi32(_mm512_and_si512(at, _mm512_set1_epi32(3)), 3);
            index = _mm512_and_si512(_mm512_srlv_epi32(four, shift), _mm512_set1_epi32(255));
        }
        return planes->lookup(index);
    }
}

inline __mmask16 firstLanes(int n) { return n >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1); }

inline __m512i counting() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }

// Sixteen lanes counting up from `start` by `step`, with the 32-bit wrap of the plain loop's sums.
inline __m512i lanes(uint32_t start, uint32_t step) {
    const __m512i steps = _mm512_mullo_epi32(counting(), _mm512_set1_epi32(int(step)));
    return _mm512_add_epi32(_mm512_set1_epi32(int(start)), steps);
}

// A span of any length, sixteen pixels a step, the last step masked.
template <bool Paletted, bool Exactly256>
void lightSpan(const LightAddressing& a, const PalettePlanes* planes, const Reciprocals& reciprocals,
               const TexturedSpan& s) {
    const __m512i du = _mm512_set1_epi32(int(16 * uint32_t(s.du))), dv = _mm512_set1_epi32(int(16 * uint32_t(s.dv)));
    __m512i u = lanes(s.u, uint32_t(s.du)), v = lanes(s.v, uint32_t(s.dv));
    const auto rowIndices = [&](__m512i column) { return _mm512_maskz_permutexvar_epi8(LowBytes, column, a.row(s)); };
    uint32_t* destination = reinterpret_cast<uint32_t*>(s.destination);
    for (int i = 0; i < s.count; i += 16) {
        const __mmask16 draw = firstLanes(s.count - i);
        const __m512i t = texels<Paletted, Exactly256>(a, planes, u, v, draw, s.dv == 0, rowIndices);
        uint32_t* at = destination + i;
        _mm512_mask_storeu_epi32(at, draw, light16(t, _mm512_maskz_loadu_epi32(draw, at), reciprocals));
        u = _mm512_add_epi32(u, du), v = _mm512_add_epi32(v, dv);
    }
}

// A paletted span along a row of up to 64 index bytes (the texture's other rows too), whose
// index bytes all come from that row: the lanes need no v.
void lightAlongRow(const LightAddressing& a, const PalettePlanes& planes, const Reciprocals& reciprocals,
                   const TexturedSpan& s) {
    const __m512i du = _mm512_set1_epi32(int(16 * uint32_t(s.du)));
    __m512i u = lanes(s.u, uint32_t(s.du));
    const __m512i row = a.row(s);
    uint32_t* destination = reinterpret_cast<uint32_t*>(s.destination);
    for (int i = 0; i < s.count; i += 16) {
        const __mmask16 draw = firstLanes(s.count - i);
        const __m512i column = _mm512_and_si512(_mm512_srli_epi32(u, 16), a.uMask);
        const __m512i t = planes.lookup(_mm512_permutexvar_epi8(column, row));
        uint32_t* at = destination + i;
        _mm512_mask_storeu_epi32(at, draw, light16(t, _mm512_maskz_loadu_epi32(draw, at), reciprocals));
        u = _mm512_add_epi32(u, du);
    }
}

// Spans of up to eight pixels after one another in one step of sixteen lanes: each span takes
// `count` lanes from `lane` on, right after the span before. A lane's u and v count from its
// span's start shifted back by the span's first lane (the same 32-bit sums), and its pixel is read
// and written through the span's destination shifted back the same way, by masked loads and
// stores, which touch the span's own pixels only.
struct Packed {
    const TexturedSpan& span;
    int lane;
    __mmask16 lanes() const { return __mmask16(((1u << span.count) - 1) << lane); }
    int start(uint32_t value, int32_t step) const { return int(value - uint32_t(lane) * uint32_t(step)); }
    uint32_t* pixels() const {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(span.destination) - 4 * uintptr_t(lane));
    }
    // The low bytes of its lanes, for byte permutes into them.
    __mmask64 lowBytes() const { return (((__mmask64(1) << 4 * span.count) - 1) << 4 * lane) & LowBytes; }
};

template <class Each>
inline void forPacked(const TexturedSpan* first, const TexturedSpan* end, Each each) {
    int lane = 0;
    for (const TexturedSpan* s = first; s != end; lane += s->count, ++s) each(Packed{*s, lane});
}

// The spans [first, end), of up to eight pixels each and sixteen together, in one step.
template <bool Paletted, bool Exactly256>
void lightPacked(const LightAddressing& a, const PalettePlanes* planes, const Reciprocals& reciprocals,
                 const TexturedSpan* first, const TexturedSpan* end) {
    const __m512i none = _mm512_setzero_si512();
    __m512i uStart = none, uStep = none, vStart = none, vStep = none, d = none;
    __mmask16 draw = 0;
    bool alongRows = true;
    forPacked(first, end, [&](const Packed& p) {
        const TexturedSpan& s = p.span;
        const __mmask16 lanes = p.lanes();
        uStart = _mm512_mask_set1_epi32(uStart, lanes, p.start(s.u, s.du));
        uStep = _mm512_mask_set1_epi32(uStep, lanes, s.du);
        vStart = _mm512_mask_set1_epi32(vStart, lanes, p.start(s.v, s.dv));
        vStep = _mm512_mask_set1_epi32(vStep, lanes, s.dv);
        d = _mm512_mask_loadu_epi32(d, lanes, p.pixels());
        draw |= lanes;
        alongRows = alongRows && s.dv == 0;
    });
    const __m512i u = _mm512_add_epi32(uStart, _mm512_mullo_epi32(counting(), uStep));
    const __m512i v = _mm512_add_epi32(vStart, _mm512_mullo_epi32(counting(), vStep));
    const auto rowIndices = [&](__m512i column) {
        __m512i index = none;
        forPacked(first, end, [&](const Packed& p) {
            index = _mm512_mask_permutexvar_epi8(index, p.lowBytes(), column, a.row(p.span));
        });
        return index;
    };
    const __m512i t = texels<Paletted, Exactly256>(a, planes, u, v, draw, alongRows, rowIndices);
    const __m512i out = light16(t, d, reciprocals);
    forPacked(first, end, [&](const Packed& p) { _mm512_mask_storeu_epi32(p.pixels(), p.lanes(), out); });
}

// Spans of up to eight pixels whose texels come from a gather go to a step together, as many as
// fit: one gather for them all costs less than one each. The rest go alone, the short spans read
// through byte permutes too: for them a shared step (with each span's own masked loads, stores
// and row) costs more than the steps it saves.
template <bool Paletted, bool Exactly256>
void lightSpans(const TexturedSpans& b, const PalettePlanes* planes) {
    const Reciprocals reciprocals;
    const LightAddressing addressing(b);
    // Paletted spans whose index bytes all come from one narrow row, and those of a whole block
    // read at once: byte permutes, no gather.
    const auto alongRow = [&](const TexturedSpan& s) {
        return Paletted && !Exactly256 && !addressing.wholeBlock && addressing.narrowRows && s.dv == 0;
    };
    const auto permuted = [&](const TexturedSpan& s) {
        return Paletted && !Exactly256 && (addressing.wholeBlock || alongRow(s));
    };
    const auto shares = [&](const TexturedSpan& s) { return s.count > 0 && s.count <= 8 && !permuted(s); };
    const TexturedSpan* s = b.spans;
    const TexturedSpan* const end = b.spans + b.count;
    while (s != end) {
        if (s->count <= 0) {
            ++s;
        } else if (!shares(*s)) {
            if constexpr (Paletted) {
                if (alongRow(*s)) {
                    lightAlongRow(addressing, *planes, reciprocals, *s++);
                    continue;
                }
            }
            lightSpan<Paletted, Exactly256>(addressing, planes, reciprocals, *s++);
        } else {
            const TexturedSpan* first = s;
            for (int pixels = 0; s != end && shares(*s) && s->count <= 16 - pixels; ++s) pixels += s->count;
            lightPacked<Paletted, Exactly256>(addressing, planes, reciprocals, first, s);
        }
    }
}

template <bool Paletted, bool Exactly256>
void light(const TexturedSpans& b) {
    if constexpr (Paletted) {
        const PalettePlanes planes(b.palette);
        lightSpans<Paletted, Exactly256>(b, &planes);
    } else {
        lightSpans<Paletted, Exactly256>(b, nullptr);
    }
}

enum class Op { Plain, Key, Add };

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
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF);
    const __m512i du = _mm512_set1_epi32(int(16 * uint32_t(s.du))), dv = _mm512_set1_epi32(int(16 * uint32_t(s.dv))),
                  dz = _mm512_set1_epi32(int(16 * uint32_t(s.dz)));
    __m512i u = lanes(s.u, uint32_t(s.du)), v = lanes(s.v, uint32_t(s.dv)), z = lanes(s.z, uint32_t(s.dz));
    uint32_t* destination = reinterpret_cast<uint32_t*>(s.destination);
    for (int i = 0; i < s.count; i += 16) {
        __mmask16 draw = firstLanes(s.count - i);
        const __m512i index = texelIndex<Exactly256>(a, u, v);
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
