// The span family of Bitmap::draw: one template body per loop, the blend of every drawing mode,
// and the one table that says which span serves which mode, opacity, source and destination.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "app/Tables.h"
#include "bitmap/PixelLayout.h"
#include "bitmap/SpanKernels.h"

namespace Manta {

// One row of pixels to draw. Unscaled spans read `count` consecutive source pixels from `source`
// (already at the first column); scaled spans read column (sx + i · stepX) >> 16 of the row at
// `source`. sx and stepX are 16.16; the caller guarantees the last column read is inside the
// row, so sx + (count − 1) · stepX stays below 2^32.
struct SpanArgs {
    const uint8_t* source;
    const uint8_t* palette;  // 256 entries for indexed sources, unused otherwise
    uint8_t* destination;
    uint32_t sx, stepX, count;
    int32_t opacity;  // o = trunc(opacity · 255), used by the opacity variants only
};
using SpanFn = void (*)(const SpanArgs&);

// What a span needs to know of its source: the raw pixel, the value drawn (the palette entry for
// indexed codes) and the key of mode 1 (index 0, value 0, or no colour bits for 129).
template <uint32_t Code>
struct SpanSource {
    using Layout = PixelLayout<Code>;
    static constexpr uint32_t code = Code;
    static constexpr uint32_t bytes = Layout::bytes;
    static constexpr bool indexed = Layout::indexed;
    static uint32_t raw(const uint8_t* p) { return Layout::load(p); }
    static uint32_t value(uint32_t raw, const uint8_t* palette) {
        if constexpr (indexed) return Layout::lookup(palette, raw);
        else return raw;
    }
    static bool isKey(uint32_t raw) {
        if constexpr (Code == Argb8888)
            return (raw & ~(PixelLayout<Argb8888>::alpha.max() << PixelLayout<Argb8888>::alpha.shift)) == 0;
        else return raw == 0;
    }
};

// ---------------------------------------------------------------------------------------------
// Blends. Each op gives blend(s, d, o) on whole values: s the source value (palette entry for
// indexed sources), d the destination pixel. `keyed` ops leave the destination alone where the
// source pixel is the key. x >> 8 on a signed value is the floor shift the formulas ask for.
// Ops onto 129 may also give lanes(): the same formula on 16-bit lanes of two pixels at once
// (channels 0…255 widened), used by the SSE2 spans; it must agree with blend bit for bit.
// ---------------------------------------------------------------------------------------------

namespace Lanes {
inline __m128i splat(int v) { return _mm_set1_epi16(short(v)); }
// (a · b) >> 8 for 0 ≤ a, b ≤ 255: the product fits an unsigned 16-bit lane.
inline __m128i mul8(__m128i a, __m128i b) { return _mm_srli_epi16(_mm_mullo_epi16(a, b), 8); }
inline __m128i inv(__m128i a) { return _mm_xor_si128(a, splat(255)); }
// d + ((s − d) · w >> 8) for 0 ≤ w ≤ 256, written as (d · (256 − w) + s · w) >> 8: the same floor
// division, and the sum is at most 255 · 256, so nothing leaves the unsigned 16-bit lane.
inline __m128i lerp(__m128i s, __m128i d, __m128i w) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(splat(256), w)), _mm_mullo_epi16(s, w)), 8);
}
// The same for an 8-bit weight 0 ≤ a ≤ 255 with one multiply: 2(s − d) and 128a fit signed
// 16-bit lanes, and the high half of their product is floor(256 (s − d) a / 65536), the floor
// shift (s − d) · a >> 8 itself.
inline __m128i blend(__m128i s, __m128i d, __m128i a) {
    const __m128i twice = _mm_slli_epi16(_mm_sub_epi16(s, d), 1);
    return _mm_add_epi16(d, _mm_mulhi_epi16(twice, _mm_slli_epi16(a, 7)));
}
inline __m128i absDiff(__m128i a, __m128i b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); }
// reciprocalTable at the three colour indices of each of two pixels (bytes 0, 1, 2 of k[0] and
// k[1]) as their 16-bit lanes, alpha lanes 0. The indices come from general registers or straight
// from the source row, and each entry is inserted from memory: two instructions per channel.
inline __m128i reciprocals(const uint32_t k[2]) {
    const uint16_t* r = reciprocalTable;
    __m128i v = _mm_setzero_si128();
    v = _mm_insert_epi16(v, r[k[0] & 0xFF], 0);
    v = _mm_insert_epi16(v, r[(k[0] >> 8) & 0xFF], 1);
    v = _mm_insert_epi16(v, r[(k[0] >> 16) & 0xFF], 2);
    v = _mm_insert_epi16(v, r[k[1] & 0xFF], 4);
    v = _mm_insert_epi16(v, r[(k[1] >> 8) & 0xFF], 5);
    v = _mm_insert_epi16(v, r[(k[1] >> 16) & 0xFF], 6);
    return v;
}
// min(255, (d · f) >> 8) for 0 ≤ d ≤ 255 and any 16-bit f. The 32-bit product is hi · 65536 + lo
// with hi ≤ 254, so (hi << 8) | (lo >> 8) is the shifted product exactly, below 65536; the clamp
// is x − max(x − 255, 0) in unsigned saturating arithmetic (SSE2 has no unsigned 16-bit min).
inline __m128i dodge(__m128i d, __m128i f) {
    const __m128i x = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(d, f), 8), _mm_srli_epi16(_mm_mullo_epi16(d, f), 8));
    return _mm_sub_epi16(x, _mm_subs_epu16(x, splat(255)));
}
}  // namespace Lanes

// Per-channel formulas for 32-bit destinations: channel(s, d, α, o) on 0…255 channels.
struct CopyChannel {  // the inner value of mode 0 with opacity
    static int channel(int s, int, int, int) { return s; }
    static __m128i lanes(__m128i s, __m128i, __m128i, __m128i) { return s; }
};
struct AddChannel {  // mode 2: min(d + s, 255)
    static int channel(int s, int d, int, int) { return clamp8Zero[d + s]; }
    static __m128i lanes(__m128i s, __m128i d, __m128i, __m128i) { return _mm_min_epi16(_mm_add_epi16(d, s), Lanes::splat(255)); }
    static __m128i bytes(__m128i s, __m128i d) { return _mm_adds_epu8(d, s); }
};
struct SubtractChannel {  // mode 3: max(d − s, 0)
    static int channel(int s, int d, int, int) { return clamp8Zero[d - s]; }
    static __m128i lanes(__m128i s, __m128i d, __m128i, __m128i) { return _mm_max_epi16(_mm_sub_epi16(d, s), _mm_setzero_si128()); }
    static __m128i bytes(__m128i s, __m128i d) { return _mm_subs_epu8(d, s); }
};
struct AlphaBlendChannel {  // modes 4 and 19: d + ((s − d) · α >> 8)
    static int channel(int s, int d, int a, int) { return d + ((s - d) * a >> 8); }
    static __m128i lanes(__m128i s, __m128i d, __m128i a, __m128i) { return Lanes::blend(s, d, a); }
};
struct MultiplyChannel {  // mode 5: (d · s) >> 8
    static int channel(int s, int d, int, int) { return (d * s) >> 8; }
    static __m128i lanes(__m128i s, __m128i d, __m128i, __m128i) { return Lanes::mul8(d, s); }
};
struct InverseScreenChannel {  // mode 6: ((255 − d) · (255 − s)) >> 8
    static int channel(int s, int d, int, int) { return ((255 - d) * (255 - s)) >> 8; }
    static __m128i lanes(__m128i s, __m128i d, __m128i, __m128i) { return Lanes::mul8(Lanes::inv(d), Lanes::inv(s)); }
};
struct DifferenceChannel {  // mode 7: |d − s|
    static int channel(int s, int d, int, int) { return d > s ? d - s : s - d; }
    static __m128i lanes(__m128i s, __m128i d, __m128i, __m128i) { return Lanes::absDiff(d, s); }
};
struct AlphaMultiplyChannel {  // mode 8: d + (((d · s) / 256 − d) · α >> 8)
    static int channel(int s, int d, int a, int) { return d + (((d * s) / 256 - d) * a >> 8); }
    static __m128i lanes(__m128i s, __m128i d, __m128i a, __m128i) { return Lanes::lerp(Lanes::mul8(d, s), d, a); }
};
struct AlphaDifferenceChannel {  // mode 9: |d − (s · α) / 256|
    static int channel(int s, int d, int a, int) {
        const int t = (s * a) / 256;
        return d > t ? d - t : t - d;
    }
    static __m128i lanes(__m128i s, __m128i d, __m128i a, __m128i) { return Lanes::absDiff(d, Lanes::mul8(s, a)); }
};
struct AlphaScreenChannel {  // mode 10: d + ((255 − (255 − s) · (255 − d) / 256 − d) · α >> 8)
    static int channel(int s, int d, int a, int) { return d + ((255 - (255 - s) * (255 - d) / 256 - d) * a >> 8); }
    static __m128i lanes(__m128i s, __m128i d, __m128i a, __m128i) {
        return Lanes::lerp(Lanes::inv(Lanes::mul8(Lanes::inv(s), Lanes::inv(d))), d, a);
    }
};
// The dodges read reciprocalTable at every pixel (the production rewrites entry 0 between
// draws); the result is still clamped by comparison. d · 65535 fits an int. On lanes, a table
// lookup per lane is done from the source values themselves: sourceLanes(v) gives the lanes of
// the two pixels v[0], v[1] that lanes() then receives in place of the source channels, here the
// reciprocalTable entries.
struct AlphaDodgeChannel {  // mode 11: min(255, (d · reciprocalTable[(s · α) >> 8]) >> 8)
    static int channel(int s, int d, int a, int) {
        const int t = (d * reciprocalTable[(s * a) >> 8]) >> 8;
        return t < 255 ? t : 255;
    }
    static uint32_t index(uint32_t v) {
        const uint32_t a = v >> 24;
        return ((v & 0xFF) * a) >> 8 | (((v >> 8) & 0xFF) * a) >> 8 << 8 | (((v >> 16) & 0xFF) * a) >> 8 << 16;
    }
    static __m128i sourceLanes(const uint32_t v[2]) {
        const uint32_t k[2] = {index(v[0]), index(v[1])};
        return Lanes::reciprocals(k);
    }
    static __m128i lanes(__m128i r, __m128i d, __m128i, __m128i) { return Lanes::dodge(d, r); }
};
struct DodgeChannel {  // mode 12: min(255, (d · reciprocalTable[s]) >> 8)
    static int channel(int s, int d, int, int) {
        const int t = (d * reciprocalTable[s]) >> 8;
        return t < 255 ? t : 255;
    }
    static __m128i sourceLanes(const uint32_t v[2]) { return Lanes::reciprocals(v); }
    static __m128i lanes(__m128i r, __m128i d, __m128i, __m128i) { return Lanes::dodge(d, r); }
};
// The opacity variants: d + ((t − d) · o >> 8) with t the opaque result.
template <class Inner>
struct WithOpacity {
    static constexpr bool usesOpacity = true;
    static int channel(int s, int d, int a, int o) { return d + ((Inner::channel(s, d, a, o) - d) * o >> 8); }
    static __m128i lanes(__m128i s, __m128i d, __m128i a, __m128i o)
        requires requires { Inner::lanes(s, d, a, o); }
    {
        return Lanes::lerp(Inner::lanes(s, d, a, o), d, o);
    }
    static __m128i sourceLanes(const uint32_t v[2])
        requires requires { Inner::sourceLanes(v); }
    {
        return Inner::sourceLanes(v);
    }
};

template <class Ch>
concept HasLanes = requires(__m128i v) { Ch::lanes(v, v, v, v); };
// Formulas that need no widening give bytes(): the same on sixteen 8-bit lanes.
template <class Ch>
concept HasBytes = requires(__m128i v) { Ch::bytes(v, v); };
// Formulas whose lanes are computed from the source values one by one, not from its channels.
template <class Ch>
concept HasSourceLanes = requires(const uint32_t* v) { Ch::sourceLanes(v); };
template <class Ch>
concept UsesOpacity = requires { Ch::usesOpacity; };

// A per-channel formula onto a 32-bit destination: three channels, alpha byte 0.
template <class Ch>
struct Channels32 {
    using Channel = Ch;
    static constexpr bool keyed = false;
    static uint32_t blend(uint32_t s, uint32_t d, int32_t o) {
        using L = PixelLayout<Argb8888>;
        const int a = int(L::alpha.get(s));
        uint32_t r = 0;
        for (const ChannelField f : {L::red, L::green, L::blue})
            r |= (uint32_t(Ch::channel(int(f.get(s)), int(f.get(d)), a, o)) & f.max()) << f.shift;
        return r;
    }
};

// Copies: the value itself, all its bits (modes 0 and 1 onto a destination of the same size).
struct Copy {
    static constexpr bool keyed = false;
    static uint32_t blend(uint32_t s, uint32_t, int32_t) { return s; }
};
struct KeyedCopy {
    static constexpr bool keyed = true;
    static uint32_t blend(uint32_t s, uint32_t, int32_t) { return s; }
};

// Onto 5-6-5 from a 32-bit value: each 8-bit channel keeps its top bits.
struct Pack565 {
    static constexpr bool keyed = false;
    static uint32_t blend(uint32_t s, uint32_t, int32_t) {
        using S = PixelLayout<Argb8888>;
        using D = PixelLayout<Rgb565>;
        uint32_t r = 0;
        for (auto [sf, df] : {std::pair{S::red, D::red}, std::pair{S::green, D::green}, std::pair{S::blue, D::blue}})
            r |= (sf.get(s) >> (8 - df.bits)) << df.shift;
        return r;
    }
};

// Per-field saturating sums and differences of two 5-6-5 values (modes 2 and 3).
template <int Sign>
struct Fields565 {
    static constexpr bool keyed = false;
    static uint32_t blend(uint32_t s, uint32_t d, int32_t) {
        using L = PixelLayout<Rgb565>;
        const uint8_t* const clamps[3] = {clamp5Zero, clamp6Zero, clamp5Zero};
        const ChannelField fields[3] = {L::red, L::green, L::blue};
        uint32_t r = 0;
        for (int k = 0; k < 3; ++k)
            r |= uint32_t(clamps[k][int(fields[k].get(d)) + Sign * int(fields[k].get(s))]) << fields[k].shift;
        return r;
    }
};
using Add565 = Fields565<1>;
using Subtract565 = Fields565<-1>;

// Alpha blend of a 32-bit value onto 5-6-5 (modes 4 and 19): the destination fields widened to
// 8 bits (low bits 0), blended as onto 129, and packed back to their top bits.
struct AlphaBlend565 {
    static constexpr bool keyed = false;
    static uint32_t blend(uint32_t s, uint32_t d, int32_t) {
        using S = PixelLayout<Argb8888>;
        using D = PixelLayout<Rgb565>;
        const int a = int(S::alpha.get(s));
        uint32_t r = 0;
        for (auto [sf, df] : {std::pair{S::red, D::red}, std::pair{S::green, D::green}, std::pair{S::blue, D::blue}}) {
            const int wide = int(df.get(d) << (8 - df.bits));
            const int c = AlphaBlendChannel::channel(int(sf.get(s)), wide, a, 0);
            r |= (uint32_t(c) >> (8 - df.bits)) << df.shift;
        }
        return r;
    }
};

// ---------------------------------------------------------------------------------------------
// The spans.
// ---------------------------------------------------------------------------------------------

// The plain loop: one pixel at a time, the reference every faster span is tested against.
template <class Src, class Dst, class Op, bool Scaled>
void plainSpan(const SpanArgs& a) {
    uint32_t sx = a.sx;
    uint8_t* d = a.destination;
    for (uint32_t i = 0; i < a.count; ++i, d += Dst::bytes) {
        const uint32_t column = Scaled ? sx >> 16 : i;
        if constexpr (Scaled) sx += a.stepX;
        const uint32_t raw = Src::raw(a.source + column * Src::bytes);
        if constexpr (Op::keyed)
            if (Src::isKey(raw)) continue;
        Dst::store(d, Op::blend(Src::value(raw, a.palette), Dst::load(d), a.opacity));
    }
}

// `count` pixels of a span from pixel `from` on, by the plain loop.
template <class Src, class Dst, class Op, bool Scaled>
void plainPart(const SpanArgs& a, uint32_t from, uint32_t count) {
    SpanArgs part = a;
    if constexpr (Scaled) part.sx = a.sx + from * a.stepX;
    else part.source = a.source + size_t(from) * Src::bytes;
    part.destination = a.destination + size_t(from) * Dst::bytes;
    part.count = count;
    plainSpan<Src, Dst, Op, Scaled>(part);
}

// Four source values, as one register and one by one; what a span does not use the compiler
// drops. Unscaled direct pixels are a plain load (and reads of the row for the single values);
// lookups and samples are gathered in general registers and moved over together (four 32-bit
// stores read back as one 128-bit load cannot be forwarded and stall).
struct SourceFour {
    __m128i vector;
    uint32_t value[4];
};
template <class Src, bool Scaled>
inline SourceFour fetch4(const uint8_t*& source, const uint8_t* palette, uint32_t& sx, uint32_t stepX) {
    SourceFour f;
    for (int k = 0; k < 4; ++k) {
        const uint8_t* p = source;
        // The column widened before scaling, so the address takes it with a scaled index.
        if constexpr (Scaled) p += size_t(sx >> 16) * Src::bytes, sx += stepX;
        else p += k * Src::bytes;
        f.value[k] = Src::value(Src::raw(p), palette);
    }
    if constexpr (!Scaled && !Src::indexed)
        f.vector = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    else
        f.vector = _mm_setr_epi32(int(f.value[0]), int(f.value[1]), int(f.value[2]), int(f.value[3]));
    if constexpr (!Scaled) source += 4 * Src::bytes;
    return f;
}

// The SSE2 driver of the spans onto 129: the plain loop up to the first 16-byte boundary of the
// destination, then four pixels at a time with aligned loads and stores of the destination, then
// the plain loop for the last pixels. A destination off the 4-byte grid (never a bitmap's own
// rows) goes by the plain loop. `four(s, d)` gives the four results from four source values
// (SourceFour) and four destination pixels; `Op` is the per-pixel op that gives the same.
template <class Src, class Op, bool Scaled, class Four>
void fourAtATime(const SpanArgs& args, Four four) {
    using Dst = PixelLayout<Argb8888>;
    const SpanArgs a = args;  // a local copy: stores to the row cannot alias it, so nothing is reloaded
    const uintptr_t address = reinterpret_cast<uintptr_t>(a.destination);
    if (address % 4) return plainSpan<Src, Dst, Op, Scaled>(a);
    const uint32_t head = std::min<uint32_t>(a.count, uint32_t((16 - address % 16) % 16 / 4));
    plainPart<Src, Dst, Op, Scaled>(a, 0, head);
    const uint32_t groups = (a.count - head) / 4;
    const uint8_t* source = a.source + size_t(Scaled ? 0 : head) * Src::bytes;
    uint32_t sx = a.sx + head * a.stepX;
    __m128i* d = reinterpret_cast<__m128i*>(a.destination + size_t(head) * 4);
    // Several groups per step, all loaded before any is stored: a load of the destination right
    // after a store to the preceding 16 bytes is, on some processors, made to wait for that store
    // often enough to take the loop from the speed of the memory to half of it.
    constexpr uint32_t Step = 2;
    for (__m128i* const end = d + groups / Step * Step; d != end; d += Step) {
        SourceFour s[Step];
        __m128i v[Step];
        for (uint32_t k = 0; k < Step; ++k) s[k] = fetch4<Src, Scaled>(source, a.palette, sx, a.stepX);
        for (uint32_t k = 0; k < Step; ++k) v[k] = _mm_load_si128(d + k);
        for (uint32_t k = 0; k < Step; ++k) v[k] = four(s[k], v[k]);
        for (uint32_t k = 0; k < Step; ++k) _mm_store_si128(d + k, v[k]);
    }
    for (__m128i* const end = d + groups % Step; d != end; ++d)
        _mm_store_si128(d, four(fetch4<Src, Scaled>(source, a.palette, sx, a.stepX), _mm_load_si128(d)));
    plainPart<Src, Dst, Op, Scaled>(a, head + 4 * groups, a.count - head - 4 * groups);
}

// A channel formula onto 129. Formulas that need no widening run on the sixteen bytes at once
// (the alpha byte is cleared after); the others on 16-bit lanes, two pixels per register, with
// the source alpha (byte 3 of each pixel of 129 and of the entries of 19) spread over its pixel's
// lanes. The alpha byte of the result is 0.
template <class Src, class Ch, bool Scaled>
void lanesSpan(const SpanArgs& a) {
    using Op = Channels32<Ch>;
    if constexpr (UsesOpacity<Ch>)
        if (a.opacity < 0 || a.opacity > 256) return plainSpan<Src, PixelLayout<Argb8888>, Op, Scaled>(a);
    const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF), o = Lanes::splat(a.opacity);
    if constexpr (HasBytes<Ch>) {
        fourAtATime<Src, Op, Scaled>(a, [=](const SourceFour& s, __m128i d) {
            return _mm_and_si128(Ch::bytes(s.vector, d), colour);
        });
    } else {
        fourAtATime<Src, Op, Scaled>(a, [=](const SourceFour& s, __m128i d) {
            __m128i sLo = _mm_unpacklo_epi8(s.vector, zero), sHi = _mm_unpackhi_epi8(s.vector, zero);
            const __m128i aLo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLo, 0xFF), 0xFF);
            const __m128i aHi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHi, 0xFF), 0xFF);
            if constexpr (HasSourceLanes<Ch>) sLo = Ch::sourceLanes(s.value), sHi = Ch::sourceLanes(s.value + 2);
            const __m128i rLo = Ch::lanes(sLo, _mm_unpacklo_epi8(d, zero), aLo, o);
            const __m128i rHi = Ch::lanes(sHi, _mm_unpackhi_epi8(d, zero), aHi, o);
            return _mm_and_si128(_mm_packus_epi16(rLo, rHi), colour);
        });
    }
}

// Keyed copy of 129: a pixel without colour bits keeps the destination.
template <bool Scaled>
void keyedSpan129(const SpanArgs& a) {
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
    fourAtATime<SpanSource<Argb8888>, KeyedCopy, Scaled>(a, [=](const SourceFour& s, __m128i d) {
        const __m128i key = _mm_cmpeq_epi32(_mm_and_si128(s.vector, colour), zero);
        return _mm_or_si128(_mm_and_si128(key, d), _mm_andnot_si128(key, s.vector));
    });
}

// Copies of 32-bit values that are not a plain row move: palette lookups and scaled rows.
template <class Src, bool Scaled>
void copySpan32(const SpanArgs& a) {
    fourAtATime<Src, Copy, Scaled>(a, [](const SourceFour& s, __m128i) { return s.vector; });
}

// A vector kernel chosen for a source and formula, or none. Whether there is one is a flag of its
// own: a function's address compared with null is not a constant in every build (the sanitizer
// build refuses it).
template <class Kernel>
struct KernelChoice {
    Kernel kernel = nullptr;
    bool present = false;
};
template <class Kernel>
constexpr KernelChoice<Kernel> use(Kernel kernel) {
    return {kernel, true};
}

// The AVX-512 kernel of unscaled rows onto 129 from Src by Op.
template <class Src, class Op>
constexpr KernelChoice<RowsKernel> avx512Kernel() {
    using Choice = KernelChoice<RowsKernel>;
    // The kernel from 129 or the one from 19, as Src is.
    constexpr auto pick = [](Choice from129, Choice from19) { return Src::code == Indexed32 ? from19 : from129; };
    using namespace Avx512;
    if constexpr (Src::code != Indexed32 && Src::code != Argb8888) return {};
    else if constexpr (std::is_same_v<Op, Channels32<DodgeChannel>>) return pick(use(dodgeFrom129), use(dodgeFrom19));
    else if constexpr (std::is_same_v<Op, Copy>) return pick({}, use(copyFrom19));
    else if constexpr (std::is_same_v<Op, KeyedCopy>) return pick(use(keyedCopyFrom129), {});
    else if constexpr (std::is_same_v<Op, Channels32<AlphaBlendChannel>>)
        return pick(use(alphaBlendFrom129), use(alphaBlendFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<MultiplyChannel>>)
        return pick(use(multiplyFrom129), use(multiplyFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<AddChannel>>) return pick(use(addFrom129), use(addFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<SubtractChannel>>)
        return pick(use(subtractFrom129), use(subtractFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<InverseScreenChannel>>)
        return pick(use(inverseScreenFrom129), use(inverseScreenFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<DifferenceChannel>>)
        return pick(use(differenceFrom129), use(differenceFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<AlphaMultiplyChannel>>)
        return pick(use(alphaMultiplyFrom129), use(alphaMultiplyFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<AlphaScreenChannel>>)
        return pick(use(alphaScreenFrom129), use(alphaScreenFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<AlphaDodgeChannel>>)
        return pick(use(alphaDodgeFrom129), use(alphaDodgeFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<WithOpacity<CopyChannel>>>)
        return pick(use(copyWithOpacityFrom129), use(copyWithOpacityFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<WithOpacity<AlphaMultiplyChannel>>>)
        return pick(use(alphaMultiplyWithOpacityFrom129), use(alphaMultiplyWithOpacityFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<WithOpacity<AlphaDifferenceChannel>>>)
        return pick(use(alphaDifferenceWithOpacityFrom129), use(alphaDifferenceWithOpacityFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<WithOpacity<AlphaScreenChannel>>>)
        return pick(use(alphaScreenWithOpacityFrom129), use(alphaScreenWithOpacityFrom19));
    else if constexpr (std::is_same_v<Op, Channels32<WithOpacity<AlphaDodgeChannel>>>)
        return pick(use(alphaDodgeWithOpacityFrom129), use(alphaDodgeWithOpacityFrom19));
    else return {};
}

// The AVX2 kernel for Src by Op.
template <class Src, class Op>
constexpr KernelChoice<SpanKernel> avx2Kernel() {
    if constexpr (Src::code != Argb8888) return {};
    else if constexpr (std::is_same_v<Op, Channels32<AlphaBlendChannel>>) return use(Avx2::alphaBlendFrom129);
    else if constexpr (std::is_same_v<Op, Channels32<MultiplyChannel>>) return use(Avx2::multiplyFrom129);
    else if constexpr (std::is_same_v<Op, Channels32<WithOpacity<CopyChannel>>>)
        return use(Avx2::copyWithOpacityFrom129);
    else if constexpr (std::is_same_v<Op, Channels32<WithOpacity<AlphaDifferenceChannel>>>)
        return use(Avx2::alphaDifferenceWithOpacityFrom129);
    else return {};
}

template <class Src, class Dst, class Op, bool Scaled>
void sse2Span(const SpanArgs& a);

// The rest of a span after a kernel did its first `done` pixels.
template <class Src, class Dst, class Op, bool Scaled>
void restOfSpan(const SpanArgs& a, uint32_t done) {
    if (done == a.count) return;
    SpanArgs rest = a;
    rest.source = a.source + size_t(done) * Src::bytes;
    rest.destination = a.destination + size_t(done) * 4;
    rest.count = a.count - done;
    sse2Span<Src, Dst, Op, Scaled>(rest);
}

// Whether this processor runs a vector kernel for the unscaled spans of Src by Op onto 129.
template <class Src, class Op>
bool hasKernel() {
    return (avx512Kernel<Src, Op>().present && vectorLevel() >= VectorLevel::avx512) ||
           (avx2Kernel<Src, Op>().present && vectorLevel() >= VectorLevel::avx2);
}

template <class Src, class Dst, class Op, bool Scaled>
void fastSpan(const SpanArgs& a);

// The AVX-512 kernel of scaled spans from 129 for Src by Op.
template <class Src, class Op>
constexpr KernelChoice<ScaledSpanKernel> avx512ScaledKernel() {
    using namespace Avx512;
    if constexpr (Src::code != Argb8888) return {};
    else if constexpr (std::is_same_v<Op, Copy>) return use(copyScaledFrom129);
    else if constexpr (std::is_same_v<Op, Channels32<DodgeChannel>>) return use(dodgeScaledFrom129);
    else if constexpr (std::is_same_v<Op, Channels32<AlphaBlendChannel>>) return use(alphaBlendScaledFrom129);
    else if constexpr (std::is_same_v<Op, Channels32<MultiplyChannel>>) return use(multiplyScaledFrom129);
    else if constexpr (std::is_same_v<Op, Channels32<WithOpacity<CopyChannel>>>)
        return use(copyWithOpacityScaledFrom129);
    else if constexpr (std::is_same_v<Op, Channels32<WithOpacity<AlphaDifferenceChannel>>>)
        return use(alphaDifferenceWithOpacityScaledFrom129);
    else return {};
}

// Scaled rows by their AVX-512 kernel, the sampled columns read through the plan of them. False,
// with nothing drawn, where the plan does not fit the kernels (16 pixels sample columns more than
// 32 apart) or the kernel declines the rows.
template <class Src, class Op>
bool plannedRows(const SpanArgs& a, const DrawRows& rows) {
    const ColumnPlan& plan = Avx512::columnPlan(a.sx, a.stepX, rows.count);
    return plan.fits && avx512ScaledKernel<Src, Op>().kernel(rows, plan, a.opacity) == rows.rows;
}

// The rows of a whole scaled draw at once, where the processor has a kernel for them (true);
// else the draw goes row by row.
template <class Src, class Dst, class Op>
bool fastScaledRows(const SpanArgs& a, const DrawRows& rows) {
    if constexpr (Dst::code == Argb8888 && avx512ScaledKernel<Src, Op>().present)
        return vectorLevel() >= VectorLevel::avx512 && plannedRows<Src, Op>(a, rows);
    return false;
}

// The rows of a whole unscaled draw at once, where the processor has a kernel that does them
// (true); else the draw goes row by row.
template <class Src, class Dst, class Op>
bool fastUnscaledRows(const SpanArgs& a, const DrawRows& rows) {
    if constexpr (Dst::code == Argb8888 && avx512Kernel<Src, Op>().present)
        return vectorLevel() >= VectorLevel::avx512 &&
               avx512Kernel<Src, Op>().kernel(rows, a.palette, a.opacity) == rows.count;
    return false;
}

// A scaled span by the unscaled kernel: the source pixels the scaled loop would read, in its
// order, are first gathered into a row of their own, a stretch at a time.
template <class Src, class Dst, class Op>
void gatheredSpan(const SpanArgs& a) {
    constexpr uint32_t stretch = 256;
    alignas(64) uint8_t row[stretch * Src::bytes];
    SpanArgs part = a;
    part.source = row;
    part.stepX = 65536;
    for (uint32_t done = 0; done < a.count; done += stretch) {
        const uint32_t n = std::min(stretch, a.count - done);
        uint32_t sx = a.sx + done * a.stepX;
        if (Src::bytes == 4 && vectorLevel() >= VectorLevel::avx512)
            Avx512::gatherColumns32(a.source, sx, a.stepX, n, row);
        else
            for (uint32_t i = 0; i < n; ++i, sx += a.stepX)
                std::memcpy(row + size_t(i) * Src::bytes, a.source + size_t(sx >> 16) * Src::bytes, Src::bytes);
        part.destination = a.destination + size_t(done) * Dst::bytes;
        part.count = n;
        fastSpan<Src, Dst, Op, false>(part);
    }
}

// The span a table row uses unless the plain loops are selected: the vector kernel of the
// processor where there is one for the row (for a scaled span, its scaled kernel or the unscaled
// one on its gathered pixels), the rest of the span (or all of it) as sse2Span.
template <class Src, class Dst, class Op, bool Scaled>
void fastSpan(const SpanArgs& a) {
    if constexpr (Scaled)
        if (fastScaledRows<Src, Dst, Op>(a, DrawRows{a.source, 0, 0, 0, a.destination, 0, 1, a.count})) return;
    if constexpr (Scaled && Dst::code == Argb8888)
        if (hasKernel<Src, Op>()) return gatheredSpan<Src, Dst, Op>(a);
    if constexpr (!Scaled && Dst::code == Argb8888 && avx512Kernel<Src, Op>().present) {
        if (vectorLevel() >= VectorLevel::avx512)
            return restOfSpan<Src, Dst, Op, Scaled>(
                a, avx512Kernel<Src, Op>().kernel(DrawRows{a.source, 0, 0, 0, a.destination, 0, 1, a.count}, a.palette,
                                           a.opacity));
    }
    if constexpr (!Scaled && Dst::code == Argb8888 && avx2Kernel<Src, Op>().present) {
        if (vectorLevel() >= VectorLevel::avx2)
            return restOfSpan<Src, Dst, Op, Scaled>(
                a, avx2Kernel<Src, Op>().kernel(a.source, a.palette, a.destination, a.count, a.opacity));
    }
    sse2Span<Src, Dst, Op, Scaled>(a);
}

// Whole-row moves for unscaled copies of direct pixels, SSE2 for the formulas that have lanes,
// else the plain loop.
template <class Src, class Dst, class Op, bool Scaled>
void sse2Span(const SpanArgs& a) {
    if constexpr (std::is_same_v<Op, Copy> && !Scaled && !Src::indexed && Src::bytes == Dst::bytes) {
        std::memcpy(a.destination, a.source, size_t(a.count) * Dst::bytes);
    } else if constexpr (std::is_same_v<Op, Copy> && Dst::code == Argb8888) {
        copySpan32<Src, Scaled>(a);
    } else if constexpr (std::is_same_v<Op, KeyedCopy> && Src::code == Argb8888 && Dst::code == Argb8888) {
        keyedSpan129<Scaled>(a);
    } else if constexpr (Dst::code == Argb8888 && requires { typename Op::Channel; }) {
        if constexpr (HasLanes<typename Op::Channel>) lanesSpan<Src, typename Op::Channel, Scaled>(a);
        else plainSpan<Src, Dst, Op, Scaled>(a);
    } else {
        plainSpan<Src, Dst, Op, Scaled>(a);
    }
}

// ---------------------------------------------------------------------------------------------
// The table: one row per (mode, opacity, source code, destination code), each with its unscaled
// and scaled span, plain and fast. A combination without a row draws nothing. 47 rows, 94 spans.
// ---------------------------------------------------------------------------------------------

struct SpanRow {
    int32_t mode;
    bool withOpacity;  // opacity other than exactly 1.0
    uint32_t source, destination;
    SpanFn plain[2];  // [0] unscaled, [1] scaled
    SpanFn fast[2];
    // All the rows of a draw by the fast spans in one call, where a kernel does them: [0]
    // unscaled, [1] scaled.
    bool (*fastRows[2])(const SpanArgs&, const DrawRows&);
};

template <int32_t Mode, bool WithOpacity, uint32_t S, uint32_t D, class Op>
constexpr SpanRow spanRow() {
    using Src = SpanSource<S>;
    using Dst = PixelLayout<D>;
    return {Mode, WithOpacity, S, D, {plainSpan<Src, Dst, Op, false>, plainSpan<Src, Dst, Op, true>},
            {fastSpan<Src, Dst, Op, false>, fastSpan<Src, Dst, Op, true>},
            {fastUnscaledRows<Src, Dst, Op>, fastScaledRows<Src, Dst, Op>}};
}

template <class Ch>
using On129 = Channels32<Ch>;
template <class Ch>
using On129WithOpacity = Channels32<WithOpacity<Ch>>;

inline constexpr SpanRow spanTable[] = {
    // mode 0, copy: the value; 129 onto 35 keeps the top bits of each channel
    spanRow<0, false, Indexed16, Rgb565, Copy>(),
    spanRow<0, false, Rgb565, Rgb565, Copy>(),
    spanRow<0, false, Indexed32, Argb8888, Copy>(),
    spanRow<0, false, Argb8888, Argb8888, Copy>(),
    spanRow<0, false, Argb8888, Rgb565, Pack565>(),
    // mode 1, keyed copy: index 0, value 0, or 129 without colour bits leave the destination
    spanRow<1, false, Indexed16, Rgb565, KeyedCopy>(),
    spanRow<1, false, Rgb565, Rgb565, KeyedCopy>(),
    spanRow<1, false, Indexed32, Argb8888, KeyedCopy>(),
    spanRow<1, false, Argb8888, Argb8888, KeyedCopy>(),
    // mode 2, add; mode 3, subtract: saturated per channel or 5-6-5 field
    spanRow<2, false, Indexed16, Rgb565, Add565>(),
    spanRow<2, false, Rgb565, Rgb565, Add565>(),
    spanRow<2, false, Indexed32, Argb8888, On129<AddChannel>>(),
    spanRow<2, false, Argb8888, Argb8888, On129<AddChannel>>(),
    spanRow<3, false, Indexed16, Rgb565, Subtract565>(),
    spanRow<3, false, Rgb565, Rgb565, Subtract565>(),
    spanRow<3, false, Indexed32, Argb8888, On129<SubtractChannel>>(),
    spanRow<3, false, Argb8888, Argb8888, On129<SubtractChannel>>(),
    // mode 4, alpha blend by the source alpha
    spanRow<4, false, Argb8888, Argb8888, On129<AlphaBlendChannel>>(),
    spanRow<4, false, Argb8888, Rgb565, AlphaBlend565>(),
    // modes 5 to 12: 32-bit destinations only
    spanRow<5, false, Indexed32, Argb8888, On129<MultiplyChannel>>(),
    spanRow<5, false, Argb8888, Argb8888, On129<MultiplyChannel>>(),
    spanRow<6, false, Indexed32, Argb8888, On129<InverseScreenChannel>>(),
    spanRow<6, false, Argb8888, Argb8888, On129<InverseScreenChannel>>(),
    spanRow<7, false, Indexed32, Argb8888, On129<DifferenceChannel>>(),
    spanRow<7, false, Argb8888, Argb8888, On129<DifferenceChannel>>(),
    spanRow<8, false, Indexed32, Argb8888, On129<AlphaMultiplyChannel>>(),
    spanRow<8, false, Argb8888, Argb8888, On129<AlphaMultiplyChannel>>(),
    spanRow<9, false, Indexed32, Argb8888, On129<AlphaDifferenceChannel>>(),
    spanRow<9, false, Argb8888, Argb8888, On129<AlphaDifferenceChannel>>(),
    spanRow<10, false, Indexed32, Argb8888, On129<AlphaScreenChannel>>(),
    spanRow<10, false, Argb8888, Argb8888, On129<AlphaScreenChannel>>(),
    spanRow<11, false, Indexed32, Argb8888, On129<AlphaDodgeChannel>>(),
    spanRow<11, false, Argb8888, Argb8888, On129<AlphaDodgeChannel>>(),
    spanRow<12, false, Indexed32, Argb8888, On129<DodgeChannel>>(),
    spanRow<12, false, Argb8888, Argb8888, On129<DodgeChannel>>(),
    // mode 19, alpha blend by the palette entry's alpha
    spanRow<19, false, Indexed32, Argb8888, On129<AlphaBlendChannel>>(),
    spanRow<19, false, Indexed32, Rgb565, AlphaBlend565>(),
    // with opacity: 32-bit destinations, sources 19 and 129
    spanRow<0, true, Indexed32, Argb8888, On129WithOpacity<CopyChannel>>(),
    spanRow<0, true, Argb8888, Argb8888, On129WithOpacity<CopyChannel>>(),
    spanRow<8, true, Indexed32, Argb8888, On129WithOpacity<AlphaMultiplyChannel>>(),
    spanRow<8, true, Argb8888, Argb8888, On129WithOpacity<AlphaMultiplyChannel>>(),
    spanRow<9, true, Indexed32, Argb8888, On129WithOpacity<AlphaDifferenceChannel>>(),
    spanRow<9, true, Argb8888, Argb8888, On129WithOpacity<AlphaDifferenceChannel>>(),
    spanRow<10, true, Indexed32, Argb8888, On129WithOpacity<AlphaScreenChannel>>(),
    spanRow<10, true, Argb8888, Argb8888, On129WithOpacity<AlphaScreenChannel>>(),
    spanRow<11, true, Indexed32, Argb8888, On129WithOpacity<AlphaDodgeChannel>>(),
    spanRow<11, true, Argb8888, Argb8888, On129WithOpacity<AlphaDodgeChannel>>(),
};

// The row for a combination, or null when it draws nothing.
inline const SpanRow* findSpanRow(int32_t mode, bool withOpacity, uint32_t source, uint32_t destination) {
    for (const SpanRow& row : spanTable)
        if (row.mode == mode && row.withOpacity == withOpacity && row.source == source &&
            row.destination == destination)
            return &row;
    return nullptr;
}

// Selects the plain loops instead of the fast spans for every draw (tests and comparisons).
void setPlainSpans(bool plain);

}  // namespace Manta
