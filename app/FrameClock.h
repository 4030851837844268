// FrameClock: milliseconds since the music started, the production's only time base.
//
// Build it after the counter is chosen (Platform::useVirtualCounter for frames that repeat bit
// for bit), reset() as the music starts, and read elapsed() once a frame: curves, scrolls and
// animations all take that time.
#pragma once

#include <cstdint>

namespace Manta {

class FrameClock {
public:
    FrameClock();  // reads the counter's frequency; reset before the first reading

    void reset();
    int32_t elapsed();  // rounded to the nearest millisecond, plus `offset`

    int64_t start = 0;
    int64_t now = 0;
    int64_t frequency = 1;
    int32_t offset = 0;
};

}  // namespace Manta
