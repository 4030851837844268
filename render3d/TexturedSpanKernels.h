// Vector kernels of the software device's textured spans, compiled apart with their own target
// flags and run only where the processor has them (bitmap/SpanKernels.h chooses the level).
#pragma once

#include <cstdint>

namespace Manta {

// One span of a textured filler: the 16.16 start and steps of u and v, the texture addressing
// (uMask already shifted down to the column bits) and the texel memory of the bound texture.
struct TexturedSpanArgs {
    uint32_t* destination;
    int count;
    uint32_t u, v, du, dv;
    uint32_t uMask, vMask;
    int vShift;
    const uint32_t* texels;
    const uint8_t* indices;
    const uint32_t* palette;
};

namespace Avx512 {
// The light-multiply blend onto a 32-bit target, sixteen pixels a step with the last step
// masked, bit for bit what the plain filler gives. Each does the whole span and returns its count.
int lightDirect256(const TexturedSpanArgs& span);
int lightDirectAny(const TexturedSpanArgs& span);
int lightPaletted256(const TexturedSpanArgs& span);
int lightPalettedAny(const TexturedSpanArgs& span);
}  // namespace Avx512

}  // namespace Manta
