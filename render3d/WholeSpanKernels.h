// Which span fillers hand their spans to a vector kernel that does them whole, for a scan
// converter that calls the kernel in the filler's place.
#pragma once

#include <cstdint>

#include "render3d/SoftwareDevice.h"

namespace Manta {

// Spans this long and longer go to the direct-texel vector kernels, from the fillers and from the
// scan converter.
constexpr int DirectKernelSpan = 3;

struct TexturedFillerRow;

// The vector kernel the fillers of a table row hand their spans of DirectKernelSpan pixels and
// more to whole at the vector level in use (the direct-texel rows onto 32 bits of Plain, Key and
// Add), or null.
TexturedSpanKernel directKernelOf(const TexturedFillerRow& row);

// Spans this long and longer go to the flat depth-tested vector kernel.
constexpr int FlatDepthKernelSpan = 4;

// The vector kernel the flat depth-tested filler onto `targetBits` hands its spans of
// FlatDepthKernelSpan pixels and more to at the vector level in use, or null.
FlatDepthKernel flatDepthKernelFor(int targetBits);

}  // namespace Manta
