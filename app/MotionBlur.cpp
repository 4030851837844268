// MotionBlur: persistence tables and the per-channel mix of source and accumulated picture.
#include "app/MotionBlur.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "app/Exception.h"
#include "bitmap/Color.h"
#include "bitmap/PixelLayout.h"
#include "bitmap/SpanKernels.h"

namespace Manta {

void MotionBlur::attach(Bitmap& bitmap) {
    const uint32_t code = bitmap.format.config;
    if (code != Argb8888 && code != Rgb565)
        throw Exception(Exception::ModuleNone, "MotionBlur: Color depth not supported");
    // A buffer of another format would be read with the source's pixel size: re-create it then too.
    if (!buffer)
        buffer = std::make_unique<Bitmap>(bitmap.width, bitmap.height, bitmap.format);
    else if (buffer->width != bitmap.width || buffer->height != bitmap.height ||
             buffer->format.config != code)
        buffer->create(bitmap.width, bitmap.height, bitmap.format);
    std::memcpy(buffer->pixels(), bitmap.pixels(), size_t(bitmap.width) * bitmap.height * bitmap.format.bytesPerPixel);
    bitmap.unlock();
    buffer->unlock();
    source = &bitmap;
}

namespace {

// Whether (i · k) >> 16 equals table[i] for every i: sixteen at a time, as the high halves of
// 16-bit products (at most 254, so they pack into bytes unchanged).
bool reproduces(const uint8_t* table, uint32_t k) {
    const __m128i factor = _mm_set1_epi16(short(uint16_t(k))), eight = _mm_set1_epi16(8);
    __m128i i = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), differ = _mm_setzero_si128();
    for (int at = 0; at < 256; at += 16) {
        const __m128i low = _mm_mulhi_epu16(i, factor);
        i = _mm_add_epi16(i, eight);
        const __m128i high = _mm_mulhi_epu16(i, factor);
        i = _mm_add_epi16(i, eight);
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + at));
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_packus_epi16(low, high), values));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
}

// A 16-bit factor k with (i · k) >> 16 equal to table[i] for every i, or 0 when there is none
// near f · 65536 (then the tables are used one byte at a time).
uint32_t exactFactor(const uint8_t* table, double f) {
    const int64_t guess = int64_t(f * 65536.0);
    for (int64_t k = std::max<int64_t>(1, guess - 2); k <= std::min<int64_t>(65535, guess + 2); ++k)
        if (reproduces(table, uint32_t(k))) return uint32_t(k);
    return 0;
}

// The 32-bit mix with both factors, four pixels at a time (or the widest vector kernels of the
// processor); the top bytes stay in each.
size_t mixLanes129(uint8_t* s, uint8_t* b, size_t count, uint32_t take, uint32_t keep) {
    const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i t = _mm_set1_epi16(short(uint16_t(take))), k = _mm_set1_epi16(short(uint16_t(keep)));
    size_t i = 0;
    if (vectorLevel() >= VectorLevel::avx512) i = Avx512::mix32(s, b, count, take, keep);
    else if (vectorLevel() >= VectorLevel::avx2) i = Avx2::mix32(s, b, count, take, keep);
    for (; i + 4 <= count; i += 4) {
        __m128i* sp = reinterpret_cast<__m128i*>(s + 4 * i);
        __m128i* bp = reinterpret_cast<__m128i*>(b + 4 * i);
        const __m128i sv = _mm_loadu_si128(sp), bv = _mm_loadu_si128(bp);
        const __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(sv, zero), t),
                                         _mm_mulhi_epu16(_mm_unpacklo_epi8(bv, zero), k));
        const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(sv, zero), t),
                                         _mm_mulhi_epu16(_mm_unpackhi_epi8(bv, zero), k));
        const __m128i mixed = _mm_and_si128(_mm_packus_epi16(lo, hi), colour);
        _mm_storeu_si128(sp, _mm_or_si128(_mm_andnot_si128(colour, sv), mixed));
        _mm_storeu_si128(bp, _mm_or_si128(_mm_andnot_si128(colour, bv), mixed));
    }
    return i;
}

}  // namespace

// Called with a persistence in 0 … 1 only: every product lies in 0 … 255, where a plain
// conversion truncates as truncToInt does (and the loop runs on vectors).
void MotionBlur::buildTables() {
    const double keep = double(persistence), take = 1.0 - double(persistence);
    for (int i = 0; i < 256; ++i) {
        keepTable[i] = uint8_t(int32_t(keep * i));
        takeTable[i] = uint8_t(int32_t(take * i));
    }
    keepFactor = exactFactor(keepTable, double(persistence));
    takeFactor = exactFactor(takeTable, 1.0 - double(persistence));
}

namespace {

template <class Layout>
void mix(uint8_t* s, uint8_t* b, size_t count, const uint8_t* take, const uint8_t* keep) {
    constexpr ChannelField fields[3] = {Layout::red, Layout::green, Layout::blue};
    for (size_t i = 0; i < count; ++i, s += Layout::bytes, b += Layout::bytes) {
        const uint32_t sv = Layout::load(s), bv = Layout::load(b);
        // Bits outside the colour fields (the top byte of 129) stay as they were in each.
        uint32_t colour = 0, mask = 0;
        for (const ChannelField& f : fields) {
            colour |= uint32_t(take[f.get(sv)] + keep[f.get(bv)]) << f.shift;
            mask |= f.max() << f.shift;
        }
        Layout::store(s, (sv & ~mask) | colour);
        Layout::store(b, (bv & ~mask) | colour);
    }
}

}  // namespace

void MotionBlur::apply(float p) {
    if (!buffer) throw Exception(Exception::ModuleNone, "MotionBlur: Class not initialized with any bitmap");
    p = p >= 0 ? (p > 1 ? 1.0f : p) : 0.0f;  // NaN becomes 0
    if (p != persistence) {
        persistence = p;
        buildTables();
    }
    // A source re-created since attach no longer matches the buffer: mixing would run past it.
    if (!source || source->width != buffer->width || source->height != buffer->height ||
        source->format.config != buffer->format.config || !source->pixels())
        return;
    const size_t count = size_t(source->width) * source->height;
    if (source->format.config == Argb8888) {
        // The tables stay the reference: the factors exist only where they reproduce them.
        const size_t done = keepFactor && takeFactor
                                ? mixLanes129(source->pixels(), buffer->pixels(), count, takeFactor, keepFactor)
                                : 0;
        mix<PixelLayout<Argb8888>>(source->pixels() + 4 * done, buffer->pixels() + 4 * done, count - done, takeTable,
                                   keepTable);
    }
    else if (source->format.config == Rgb565)
        mix<PixelLayout<Rgb565>>(source->pixels(), buffer->pixels(), count, takeTable, keepTable);
    source->unlock();
    buffer->unlock();
}

}  // namespace Manta
