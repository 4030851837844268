// A checksum of a frame's pixels, for comparing the frames of two runs of the show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitmap/Bitmap.h"

namespace StudioTest {

// FNV-1a over the frame's 64-bit words (a row of 320 pixels is 160 of them).
inline uint64_t checksum(const Manta::Bitmap& frame) {
    uint64_t h = 14695981039346656037ull;
    const uint8_t* p = frame.pixels();
    for (size_t i = 0, n = size_t(frame.pitch) * frame.height / 8; i < n; ++i) {
        uint64_t word;
        std::memcpy(&word, p + 8 * i, 8);
        h = (h ^ word) * 1099511628211ull;
    }
    return h;
}

}  // namespace StudioTest
