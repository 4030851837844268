// MotionBlur: picture persistence, each frame mixed with the mix of the frames before it.
//
// attach(screen.frame) once the screen is open; after each frame is drawn, apply(p) with a
// persistence p from 0 (no trail) to just below 1 (long trails), then present().
#pragma once

#include <cstdint>
#include <memory>

#include "bitmap/Bitmap.h"

namespace Manta {

class MotionBlur {
public:
    // The tables are rebuilt only when apply is given another persistence, so a persistence in
    // 0 … 1 given here has its tables built now. The production starts at −1 (no tables), and its
    // first application builds them.
    explicit MotionBlur(float persistence = -1.0f) : persistence(persistence) {
        if (persistence >= 0 && persistence <= 1) buildTables();
    }

    // Takes a copy of the bitmap (codes 129 and 35) as the accumulated picture and remembers it
    // as the source; the buffer is re-used while the size and format stay the same.
    void attach(Bitmap& bitmap);
    // Shows (1 − p) × the source + p × the accumulated picture, in both the source and the buffer.
    void apply(float p);

    float persistence;
    uint8_t keepTable[256] = {};  // trunc(persistence · i)
    uint8_t takeTable[256] = {};  // trunc((1 − persistence) · i)
    std::unique_ptr<Bitmap> buffer;
    Bitmap* source = nullptr;  // not owned

private:
    void buildTables();

    // When (i · k) >> 16 reproduces a whole table, the 32-bit mix runs on SSE2 with k; 0 when not.
    uint32_t keepFactor = 0, takeFactor = 0;
};

}  // namespace Manta
