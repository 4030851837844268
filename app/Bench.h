// The bench: the whole timeline on the virtual clock, timed frame by frame, then a table per
// scene and one line of JSON for scripts.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/MainLoop.h"

namespace Manta {

struct FrameTimes {
    int64_t frames = 0;
    double medianMs = 0;
    double p95Ms = 0;         // nearest rank: 95 % of the frames took at most this
    double framesPerSecond = 0;  // frames over the time they took together
};

// The summary of a list of frame durations in milliseconds (sorted in place).
FrameTimes summarise(std::vector<double>& durations);

class Bench : public FrameSink {
public:
    explicit Bench(int fps);

    void frameStarted() override;
    void framePresented(Scene scene, int32_t time, Screen& screen) override;
    // `startupMs`: from the start of the production until its resources were loaded.
    void report(double startupMs, std::FILE* out = stdout);

private:
    int fps_;
    std::chrono::steady_clock::time_point frameStart_;
    std::vector<double> durations_[sceneCount];
};

}  // namespace Manta
