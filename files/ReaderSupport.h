// Small helpers shared by the readers: little-endian fields (of image headers and of the pack's
// records) and the image size limit.
#pragma once

#include <cstdint>

namespace Manta {

// No reader allocates for an image with a side longer than this.
constexpr uint32_t maxImageSide = 16384;

inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
inline void putLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

}  // namespace Manta
