// Live play on a desktop: the frame clock's zero where the first sample is heard, a start time
// other than 0 with the picture in the state a straight run has there, and the figures of what
// the viewer was shown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "app/MainLoop.h"
#include "app/Options.h"
#include "platform/Bass.h"

namespace Manta {

class FrameClock;

// The clock's zero lies this much after the music starts: the output's latency plus the
// viewer's offset (negative: the picture runs ahead).
int32_t speakerDelayMs(uint32_t outputLatencyMs, int32_t avOffsetMs);

// Moves the clock's zero `delayMs` later (earlier when negative) than its last reset.
void moveClockZero(FrameClock& clock, int32_t delayMs);

// CLOCK_MONOTONIC in nanoseconds: the real counter, read even while the virtual one is in use.
int64_t monotonicNanoseconds();
void sleepUntil(int64_t monotonicNs);

class LivePlay final : public FrameSink {
public:
    // `fps` is the rate the frames before `--from` are simulated at, `music` the loaded module.
    // `watch`, when set, sees every presented frame.
    LivePlay(const Options& options, int fps, const Platform::SoundLibrary& sound, FrameClock& clock,
             uint32_t music, uint32_t musicFlags, std::function<void(Screen&)> watch = {});

    // A start time after 0: the production leaves the music to this sink, and runs the frames
    // before it on the virtual counter (set before the clock's reset).
    bool startsLater() const { return firstFrame_ > 0; }
    // Right after the production started the music at 0: the clock's zero moves to the speaker,
    // and the loop begins when it is reached.
    void musicStarted();
    // The module was loaded again, `music` the new one: whether it is to play now. Before a
    // later start it waits for the start, which plays it from that frame's time.
    bool musicReloaded(uint32_t music);

    void frameStarted() override;
    bool presentsFrame() override { return frame_ >= firstFrame_; }
    void framePresented(Scene scene, int32_t time, Screen& screen) override;

    int32_t delayMs() const { return delayMs_; }
    uint32_t outputLatencyMs() const { return latencyMs_; }
    // Frames shown, the rate, late frames, the worst interval and the latency used.
    void printStats(std::FILE* out, const std::string& pacedBy) const;

private:
    void startAtFirstFrame();

    int fps_;      // the virtual counter's rate for the frames before the start
    int pacedFps_;  // the pacer's rate (0: unpaced), which late frames are measured against
    int32_t fromMs_;
    const Platform::SoundLibrary& sound_;
    FrameClock& clock_;
    uint32_t music_;
    uint32_t musicFlags_;
    std::function<void(Screen&)> watch_;
    uint32_t latencyMs_;
    int32_t avOffsetMs_;
    int32_t delayMs_;
    int64_t firstFrame_ = 0;  // the first frame presented
    int64_t frame_ = -1;      // the frame being drawn
    int64_t heardAt_ = 0;     // monotonic ns at which the first presented frame's time is heard
    int64_t virtualAtFirst_ = 0;  // the virtual counter at the first presented frame

    // The figures, from the presents' monotonic times.
    int64_t shown_ = 0;
    int64_t firstShown_ = 0, lastShown_ = 0;
    int64_t late_ = 0;
    int64_t worst_ = 0;
};

}  // namespace Manta
