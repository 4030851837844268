// Vector kernels of the software device's textured spans, compiled apart with their own target
// flags and run only where the processor has them (bitmap/SpanKernels.h chooses the level).
#pragma once

#include <cstdint>

namespace Manta {

// One row's span as the scan converter sets it up: where it starts in the target and the depth
// words, its length and the 16.16 starts and steps of u, v and depth.
struct TexturedSpan {
    uint8_t* destination;
    uint32_t* depth;
    int count;
    uint32_t u, v, z;
    int32_t du, dv, dz;
};

// The spans of a batch of rows over the bound texture, with what they share: the texture's
// addressing (uMask already shifted down to the column bits), its texel memory and the frame's
// depth epoch. A kernel takes the whole batch in one call, so what a span would cost to get
// going (the call, the shared fields, the kernel's tables) is paid once for the batch.
struct TexturedSpans {
    const TexturedSpan* spans;
    int count;
    uint32_t uMask, vMask;
    int vShift;
    const uint32_t* texels;
    const uint8_t* indices;
    const uint32_t* palette;
    uint32_t epoch;
};

// Spans this long and longer go to the light-multiply kernels, from the fillers and from the scan
// converter (below that the kernels' set-up costs more than they save).
constexpr int LightKernelSpan = 3;

namespace Avx512 {
// The light-multiply blend onto a 32-bit target, sixteen pixels a step with the last step
// masked, bit for bit what the plain filler gives. Each does every span of the batch whole,
// whatever its length.
void lightDirect256(const TexturedSpans& spans);
void lightDirectAny(const TexturedSpans& spans);
void lightPaletted256(const TexturedSpans& spans);
void lightPalettedAny(const TexturedSpans& spans);

// The light-multiply kernel of a texture's texels (paletted or direct) and size.
constexpr void (*lightKernel(bool paletted, bool exactly256))(const TexturedSpans&) {
    return paletted ? (exactly256 ? lightPaletted256 : lightPalettedAny) : (exactly256 ? lightDirect256 : lightDirectAny);
}

// Direct texels onto a 32-bit target, sixteen pixels a step gathered from the texture: copied
// (Plain), copied where their colour is not 0 (Key) or added with each channel saturated (Add),
// with and without the depth test. Bit for bit the plain filler's pixels and depth words; each
// does every span of the batch whole, whatever its length.
void plainDirect256(const TexturedSpans& spans);
void plainDirectAny(const TexturedSpans& spans);
void keyDirect256(const TexturedSpans& spans);
void keyDirectAny(const TexturedSpans& spans);
void addDirect256(const TexturedSpans& spans);
void addDirectAny(const TexturedSpans& spans);
void plainDirect256Depth(const TexturedSpans& spans);
void plainDirectAnyDepth(const TexturedSpans& spans);
void keyDirect256Depth(const TexturedSpans& spans);
void keyDirectAnyDepth(const TexturedSpans& spans);
void addDirect256Depth(const TexturedSpans& spans);
void addDirectAnyDepth(const TexturedSpans& spans);

// The flat depth-tested span onto a 32-bit target: `colour` where `key` is below the stored word.
void flatDepth32(uint32_t* destination, uint32_t* depth, int count, uint32_t key, uint32_t colour);
}  // namespace Avx512

}  // namespace Manta
