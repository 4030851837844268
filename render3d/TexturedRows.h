// The per-row set-up of the textured scan converter, a batch of consecutive rows at a time: the
// walkers' values on each row go in, each row's span (first column, pixel count, 16.16 u, v and
// depth with their steps) comes out. The plain set-up works row by row; the vector one works on
// every row of the batch in its own lane, with the same operations on the same values, so both
// give the same bits.
#pragma once

#include <cstdint>

namespace Manta {

constexpr int RowBatchSize = 8;

struct TexturedRows {
    // In, row by row: the left and right walkers' x, u/Z, v/Z and 1/Z on the row (rows past a
    // batch's last are set to zeros for the vector set-up).
    alignas(64) float left[RowBatchSize][4];
    alignas(64) float right[RowBatchSize][4];
    // Out: the span's first column and pixel count (0 or below: no span; the rest is then
    // undefined), its 16.16 starts and steps. Depth only when asked for.
    alignas(64) int32_t first[RowBatchSize], count[RowBatchSize];
    alignas(64) uint32_t u[RowBatchSize], v[RowBatchSize], z[RowBatchSize];
    alignas(64) int32_t du[RowBatchSize], dv[RowBatchSize], dz[RowBatchSize];
};

// Depth in 16.16 holds Z below 65536 and polygons have no far clip: start values and steps
// beyond it are saturated at the largest depth, 65535, rather than keeping their low 32 bits
// (a polygon at Z = 70000 would come out at 4464, in front of one at 5000). The 65535 units
// below 2^32 leave room for the rounding of a span's steps.
inline constexpr float LargestDepth = 65535.0f * 65536;

namespace Avx512 {
// Every row of the batch between the span columns [spanLeft, spanRight), with depth when `depth`
// (compiled with AVX-512 F, DQ and VL).
void setupTexturedRows(TexturedRows& rows, int spanLeft, int spanRight, bool depth);
}  // namespace Avx512

}  // namespace Manta
