// The frame clock over the platform's high-resolution counter.
#include "app/FrameClock.h"

#include "platform/WindowSystem.h"

namespace Manta {

FrameClock::FrameClock() { Platform::queryPerformanceFrequency(&frequency); }

void FrameClock::reset() {
    Platform::queryPerformanceCounter(&start);
    offset = 0;
}

int32_t FrameClock::elapsed() {
    Platform::queryPerformanceCounter(&now);
    // The full 64-bit difference: a nanosecond counter would wrap 32 bits within seconds.
    // ticks × 1000 fits 64 bits for some 292 years of nanoseconds.
    int64_t ticks = now - start;
    int64_t product = ticks * 1000;
    int64_t half = frequency / 2;
    int64_t ms = product >= 0 ? (product + half) / frequency : -((-product + half) / frequency);
    return static_cast<int32_t>(ms) + offset;
}

}  // namespace Manta
