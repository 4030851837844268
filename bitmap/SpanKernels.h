// Vector kernels that the fast spans hand the middle of a row to where the processor has the
// instructions for them. Each is compiled apart with its own target flags; which ones run is
// chosen once at start from the processor, and tests lower the choice to run every path.
#pragma once

#include <cstdint>

namespace Manta {

// The widest instruction set the fast spans use; every level includes the ones below.
enum class VectorLevel : int { sse2 = 0, avx2 = 1, avx512 = 2 };

// What this processor (and its operating system) supports.
VectorLevel processorVectorLevel();
// The level in use: the processor's unless lowered.
VectorLevel vectorLevel();
// Lowers (or restores) the level in use; a level the processor lacks gives its own.
void setVectorLevel(VectorLevel level);

// AVX-512 (F, BW and VBMI) kernels. Each does the first pixels of an unscaled span (the count
// rounded down to its step) and returns how many it did; the caller does the rest.
// Destinations are 129.
namespace Avx512 {
// Mode 12 from 129, 16 pixels a step: min(255, (d · reciprocalTable[s]) >> 8) per channel, alpha byte 0.
uint32_t dodgeFrom129(const uint8_t* source, uint8_t* destination, uint32_t count);
// The same from 19, 64 pixels a step, s the palette entry (256 entries of 129) of each index.
uint32_t dodgeFrom19(const uint8_t* source, const uint8_t* palette, uint8_t* destination, uint32_t count);
}  // namespace Avx512

}  // namespace Manta
