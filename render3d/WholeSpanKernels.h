// Which textured fillers hand their spans to a vector kernel that does them whole, for a scan
// converter that calls the kernel in the filler's place.
#pragma once

#include "render3d/SoftwareDevice.h"

namespace Manta {

// Spans this long and longer go to the direct-texel vector kernels.
constexpr int DirectKernelSpan = 3;

// The vector kernel a textured filler hands its spans of DirectKernelSpan pixels and more to
// whole at the vector level in use (the direct-texel fillers onto 32 bits of Plain, Key and
// Add), or null.
TexturedSpanKernel wholeSpanKernel(TexturedFiller filler);
TexturedSpanKernel wholeSpanKernel(TexturedDepthFiller filler);

}  // namespace Manta
