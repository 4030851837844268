// Vector kernels that the fast spans hand the middle of a row to where the processor has the
// instructions for them. Each is compiled apart with its own target flags; which ones run is
// chosen once at start from the processor, and tests lower the choice to run every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Manta {

// The widest instruction set the fast spans use; every level includes the ones below.
enum class VectorLevel : int { sse2 = 0, avx2 = 1, avx512 = 2 };

// What this processor (and its operating system) supports.
VectorLevel processorVectorLevel();
// The level in use: the processor's unless lowered.
VectorLevel vectorLevel();
// Lowers (or restores) the level in use; a level the processor lacks gives its own.
void setVectorLevel(VectorLevel level);

// The columns a scaled row samples, (sx + i · stepX) >> 16 for i < count: the same on every row of
// a draw, so they are worked out once for it. For each 16 destination pixels: the first column
// they read, which of the 32 columns from it are read (the bits of `low` for the first 16, of
// `high` for the next; none past the last column sampled), and each pixel's column among them.
struct ColumnBlock {
    alignas(64) int32_t index[16];
    uint32_t first;
    uint16_t low, high;
};
struct ColumnPlan {
    uint32_t sx = 0, stepX = 0, count = 0;
    bool made = false;
    bool fits = false;          // the columns of every 16 pixels lie within 32 of their first
    bool twoRegisters = false;  // some lie past the first 16
    uint32_t wholeBlocks = 0;   // the first blocks whose one or two registers hold only columns sampled
    std::vector<ColumnBlock> blocks;
    bool madeFor(uint32_t x, uint32_t step, uint32_t n) const { return made && sx == x && stepX == step && count == n; }
};

// The rows of a draw: row k (k < rows) reads the source row (sy + k · stepY) >> 16 of `pixels`
// and writes `count` pixels at destination + k · destinationPitch. For an unscaled draw `pixels`
// is at the first column drawn; a scaled one reads its columns through a plan of them.
struct DrawRows {
    const uint8_t* pixels;
    size_t sourcePitch;
    uint32_t sy, stepY;
    uint8_t* destination;
    size_t destinationPitch;
    uint32_t rows, count;
};
// AVX-512 (F, BW and VBMI) kernels of unscaled draws onto 129, all of one signature: each does
// every row of a draw, and returns how many pixels of each row it did: all of them, or none when
// the rows are shorter than a step (16 pixels from 129, 32 from 19) or the opacity is out of
// range, so the caller draws them. What a kernel looks up (the palette's planes, the reciprocals)
// it lays out once for all the rows; a span is a draw of one row. Each gives what its mode's
// plain loop gives, bit for bit; `opacity` is read by the opacity variants only.
using RowsKernel = uint32_t (*)(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
// AVX2 kernels of unscaled spans onto 129: each does the first pixels of the span and returns how
// many it did; the caller does the rest.
using SpanKernel = uint32_t (*)(const uint8_t* source, const uint8_t* palette, uint8_t* destination, uint32_t count,
                                int32_t opacity);
// Scaled kernels (see below): the rows' columns read through the draw's plan of them.
using ScaledSpanKernel = uint32_t (*)(const DrawRows& rows, const ColumnPlan& columns, int32_t opacity);
namespace Avx512 {
uint32_t dodgeFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 12
uint32_t dodgeFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t copyFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 0
uint32_t alphaBlendFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 4
uint32_t alphaBlendFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 19
uint32_t multiplyFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 5
uint32_t multiplyFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t addFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 2
uint32_t addFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t subtractFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 3
uint32_t subtractFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t inverseScreenFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 6
uint32_t inverseScreenFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t differenceFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 7
uint32_t differenceFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t keyedCopyFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 1
uint32_t alphaMultiplyFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 8
uint32_t alphaMultiplyFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t alphaScreenFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 10
uint32_t alphaScreenFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t alphaDodgeFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 11
uint32_t alphaDodgeFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
// The opacity variants of modes 0, 8, 9, 10 and 11, 0 ≤ opacity ≤ 256 (others: nothing done).
uint32_t copyWithOpacityFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t copyWithOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t alphaDifferenceWithOpacityFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t alphaDifferenceWithOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t alphaMultiplyWithOpacityFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 8
uint32_t alphaMultiplyWithOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t alphaScreenWithOpacityFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 10
uint32_t alphaScreenWithOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
uint32_t alphaDodgeWithOpacityFrom129(const DrawRows& rows, const uint8_t* palette, int32_t opacity);  // mode 11
uint32_t alphaDodgeWithOpacityFrom19(const DrawRows& rows, const uint8_t* palette, int32_t opacity);
// Scaled spans onto 129 from 129 by the formulas of the kernels above, for every row of a draw at
// once, the source pixels read through a plan that fits (columnPlan's for the rows' sx, stepX and
// count). Each does all the rows, or nothing (an opacity out of range): it returns the rows done.
//
// The plan of the columns (sx + i · stepX) >> 16 for i < count. They follow from these three
// alone, so the plan made last serves again while they stay, as they do from row to row of a draw
// and, for a picture that keeps its place, from frame to frame.
const ColumnPlan& columnPlan(uint32_t sx, uint32_t stepX, uint32_t count);
uint32_t copyScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t opacity);  // mode 0
uint32_t dodgeScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t opacity);
uint32_t alphaBlendScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t opacity);
uint32_t multiplyScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t opacity);
uint32_t copyWithOpacityScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t opacity);
uint32_t alphaDifferenceWithOpacityScaledFrom129(const DrawRows& rows, const ColumnPlan& columns, int32_t opacity);
// The 32-bit pixels at columns (sx + i · stepX) >> 16 of the row at `source`, i < count, into
// `out` in that order, as a scaled span reads them (the caller keeps the last column inside the
// row): sixteen at a time by permuting the one or two registers of pixels they lie in, by a
// gather where they spread wider. Nothing past the last column is read.
void gatherColumns32(const uint8_t* source, uint32_t sx, uint32_t stepX, uint32_t count, uint8_t* out);
// The brightness fade of 32-bit values (the top byte becomes 0): per channel (c · e) >> 8 + a,
// e ≤ 256 and a = 0 or 255 − (255e >> 8). Returns how many values it did, as the kernels above.
size_t fade32(uint8_t* values, size_t count, uint32_t e, uint32_t a);
// The dissolve of `count` pixels of 129 by their mask levels, 0 ≤ v ≤ 367 and lower =
// clamp(v − 111, 0, 255): the picture's pixel at level ≥ v, the colour channels moved towards it
// by 255 − trunc(j · 0.009009009f · 255) (j = v − level) at lower < level < v. Returns how many
// pixels it did, as the kernels above.
size_t dissolve32(const uint8_t* picture, const uint8_t* mask, uint8_t* frame, size_t count, int32_t v, int32_t lower);
// The motion blur's mix of 32-bit values: per channel (s · take) >> 16 + (b · keep) >> 16 into both
// s and b, each keeping its own top byte. Returns how many values it did, as the kernels above.
size_t mix32(uint8_t* s, uint8_t* b, size_t count, uint32_t take, uint32_t keep);
}  // namespace Avx512

// AVX2 kernels of the same signature, from 129 only: each does the span's count rounded down to
// eight pixels.
namespace Avx2 {
uint32_t alphaBlendFrom129(const uint8_t* source, const uint8_t* palette, uint8_t* destination, uint32_t count, int32_t opacity);
uint32_t multiplyFrom129(const uint8_t* source, const uint8_t* palette, uint8_t* destination, uint32_t count, int32_t opacity);
uint32_t copyWithOpacityFrom129(const uint8_t* source, const uint8_t* palette, uint8_t* destination, uint32_t count, int32_t opacity);
uint32_t alphaDifferenceWithOpacityFrom129(const uint8_t* source, const uint8_t* palette, uint8_t* destination, uint32_t count,
                                           int32_t opacity);
size_t fade32(uint8_t* values, size_t count, uint32_t e, uint32_t a);
size_t dissolve32(const uint8_t* picture, const uint8_t* mask, uint8_t* frame, size_t count, int32_t v, int32_t lower);
size_t mix32(uint8_t* s, uint8_t* b, size_t count, uint32_t take, uint32_t keep);
}  // namespace Avx2

}  // namespace Manta
