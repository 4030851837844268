// Which span fillers hand their spans to a vector kernel that does them whole, for a scan
// converter that calls the kernel in the filler's place.
#pragma once

#include <cstdint>

#include "render3d/SoftwareDevice.h"

namespace Manta {

// Spans this long and longer go to the direct-texel vector kernels, from the fillers and from the
// scan converter.
constexpr int DirectKernelSpan = 3;

// The vector kernel a textured filler hands its spans of DirectKernelSpan pixels and more to
// whole at the vector level in use (the direct-texel fillers onto 32 bits of Plain, Key and
// Add), or null.
TexturedSpanKernel wholeSpanKernel(TexturedFiller filler);
TexturedSpanKernel wholeSpanKernel(TexturedDepthFiller filler);

// Spans this long and longer go to the flat depth-tested vector kernel.
constexpr int FlatDepthKernelSpan = 4;

// The flat depth-tested span of `colour` where `key` is below the stored word.
using FlatDepthKernel = void (*)(uint32_t* destination, uint32_t* depth, int count, uint32_t key, uint32_t colour);

// The vector kernel a flat depth-tested filler hands its spans of FlatDepthKernelSpan pixels and
// more to at the vector level in use (the filler onto 32 bits), or null.
FlatDepthKernel wholeSpanKernel(FlatDepthFiller filler);

}  // namespace Manta
