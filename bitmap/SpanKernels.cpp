// The choice of the vector kernels, made once from the processor.
#include "bitmap/SpanKernels.h"

namespace Manta {

namespace {

// Probes the processor once, then keeps a separate adjustable level that starts at the probed one
// and is capped by it.
VectorLevel detect() {
    __builtin_cpu_init();
    // All three are needed together; a processor with only some of them goes on to the avx2 test.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
        return VectorLevel::avx512;
    if (__builtin_cpu_supports("avx2")) return VectorLevel::avx2;
    return VectorLevel::sse2;
}

VectorLevel& levelInUse() {
    static VectorLevel level = processorVectorLevel();
    return level;
}

}  // namespace

VectorLevel processorVectorLevel() {
    static const VectorLevel level = detect();
    return level;
}
VectorLevel vectorLevel() { return levelInUse(); }
void setVectorLevel(VectorLevel level) {
    // On an avx2 processor (1), asking for avx512 (2) stores avx2.
    levelInUse() = int(level) < int(processorVectorLevel()) ? level : processorVectorLevel();
}

}  // namespace Manta
