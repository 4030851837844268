// Small helpers shared by the image readers: little-endian fields and the size limit.
#pragma once

#include <cstdint>

namespace Manta {

// No reader allocates for an image with a side longer than this.
constexpr uint32_t maxImageSide = 16384;

inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

}  // namespace Manta
