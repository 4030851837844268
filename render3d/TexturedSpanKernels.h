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
    // Depth-tested spans: the depth words under the span, the 16.16 depth and its step and the
    // frame's epoch.
    uint32_t* depth = nullptr;
    uint32_t z = 0, dz = 0, epoch = 0;
};

// Spans this long and longer go to the light-multiply kernels (below that their set-up costs
// more than they save).
constexpr int LightKernelSpan = 3;

namespace Avx512 {
// The light-multiply blend onto a 32-bit target, sixteen pixels a step with the last step
// masked, bit for bit what the plain filler gives. Each does the whole span and returns its count.
int lightDirect256(const TexturedSpanArgs& span);
int lightDirectAny(const TexturedSpanArgs& span);
int lightPaletted256(const TexturedSpanArgs& span);
int lightPalettedAny(const TexturedSpanArgs& span);

// The light-multiply kernel of a texture's texels (paletted or direct) and size.
constexpr int (*lightKernel(bool paletted, bool exactly256))(const TexturedSpanArgs&) {
    return paletted ? (exactly256 ? lightPaletted256 : lightPalettedAny) : (exactly256 ? lightDirect256 : lightDirectAny);
}

// Direct texels onto a 32-bit target, sixteen pixels a step gathered from the texture: copied
// (Plain), copied where their colour is not 0 (Key) or added with each channel saturated (Add),
// with and without the depth test. Bit for bit the plain filler's pixels and depth words; each
// does the whole span and returns its count.
int plainDirect256(const TexturedSpanArgs& span);
int plainDirectAny(const TexturedSpanArgs& span);
int keyDirect256(const TexturedSpanArgs& span);
int keyDirectAny(const TexturedSpanArgs& span);
int addDirect256(const TexturedSpanArgs& span);
int addDirectAny(const TexturedSpanArgs& span);
int plainDirect256Depth(const TexturedSpanArgs& span);
int plainDirectAnyDepth(const TexturedSpanArgs& span);
int keyDirect256Depth(const TexturedSpanArgs& span);
int keyDirectAnyDepth(const TexturedSpanArgs& span);
int addDirect256Depth(const TexturedSpanArgs& span);
int addDirectAnyDepth(const TexturedSpanArgs& span);

// The flat depth-tested span onto a 32-bit target: `colour` where `key` is below the stored word.
void flatDepth32(uint32_t* destination, uint32_t* depth, int count, uint32_t key, uint32_t colour);
}  // namespace Avx512

}  // namespace Manta
