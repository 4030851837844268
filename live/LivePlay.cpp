// Live play: the speaker's clock, the late start and the presentation figures.
#include "live/LivePlay.h"

#include <time.h>

#include <algorithm>

#include "app/Exception.h"
#include "app/FrameClock.h"
#include "app/Recorder.h"
#include "platform/WindowSystem.h"

namespace Manta {

namespace {

constexpr int64_t nanosecondsPerMs = 1000000;

}  // namespace

int32_t speakerDelayMs(uint32_t outputLatencyMs, int32_t avOffsetMs) {
    return int32_t(std::min<uint32_t>(outputLatencyMs, 10000)) + avOffsetMs;
}

void moveClockZero(FrameClock& clock, int32_t delayMs) { clock.start += int64_t(delayMs) * clock.frequency / 1000; }

int64_t monotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void sleepUntil(int64_t monotonicNs) {
    timespec at{time_t(monotonicNs / 1000000000), long(monotonicNs % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

LivePlay::LivePlay(const Options& options, int fps, const Platform::SoundLibrary& sound, FrameClock& clock,
                   uint32_t music, uint32_t musicFlags, std::function<void(Screen&)> watch)
    : fps_(fps),
      pacedFps_(options.fps),
      fromMs_(options.fromMs),
      sound_(sound),
      clock_(clock),
      music_(music),
      musicFlags_(musicFlags),
      watch_(std::move(watch)),
      latencyMs_(sound.outputLatency ? sound.outputLatency() : 0),
      avOffsetMs_(options.avOffsetMs),
      delayMs_(speakerDelayMs(latencyMs_, avOffsetMs_)) {
    if (fromMs_ > 0) firstFrame_ = firstFrameAt(fromMs_, fps_);
}

void LivePlay::musicStarted() {
    // A virtual counter (tests) has no speaker to wait for.
    if (Platform::counterIsVirtual()) return;
    moveClockZero(clock_, delayMs_);
    while (clock_.elapsed() < 0) sleepUntil(monotonicNanoseconds() + nanosecondsPerMs / 2);
}

bool LivePlay::musicReloaded(uint32_t music) {
    music_ = music;
    return !startsLater() || frame_ >= firstFrame_;  // the start is in frameStarted, after the reload
}

void LivePlay::frameStarted() {
    ++frame_;
    if (startsLater() && frame_ == firstFrame_) startAtFirstFrame();
}

// The frames before were drawn on the virtual counter. This one is too, so it is the frame a
// straight run shows here; the music starts at its time, and it is presented when that is heard.
void LivePlay::startAtFirstFrame() {
    Platform::queryPerformanceCounter(&virtualAtFirst_);
    const int32_t time = clock_.elapsed();
    const int64_t started = monotonicNanoseconds();
    if (!sound_.musicPlayAt || !sound_.musicPlayAt(music_, uint32_t(std::max(time, 0)), musicFlags_))
        throw Exception(Exception::ModuleNone, "Can't play music");
    heardAt_ = started + int64_t(delayMs_) * nanosecondsPerMs;
    if (heardAt_ > started) sleepUntil(heardAt_);
}

void LivePlay::framePresented(Scene, int32_t, Screen& screen) {
    const int64_t now = monotonicNanoseconds();
    if (startsLater() && frame_ == firstFrame_) {
        // From here on the real counter: the clock reads on from this frame's time as the
        // music plays on from it.
        Platform::useRealCounter();
        clock_.start = heardAt_ - (virtualAtFirst_ - clock_.start);
    }
    if (shown_ == 0) {
        firstShown_ = now;
    } else {
        const int64_t interval = now - lastShown_;
        worst_ = std::max(worst_, interval);
        if (pacedFps_ > 0 && interval * 2 > 3 * (1000000000LL / pacedFps_)) ++late_;
    }
    lastShown_ = now;
    ++shown_;
    if (watch_) watch_(screen);
}

void LivePlay::printStats(std::FILE* out, const std::string& pacedBy) const {
    const double seconds = double(lastShown_ - firstShown_) / 1e9;
    const int64_t intervals = shown_ > 1 ? shown_ - 1 : 0;
    std::fprintf(out, "frames shown: %lld in %.2f s, %.2f frames/s (%s)\n", static_cast<long long>(shown_), seconds,
                 seconds > 0 ? double(intervals) / seconds : 0.0, pacedBy.c_str());
    if (pacedFps_ > 0)
        std::fprintf(out, "late frames: %lld of %lld (%.2f %%), presented more than %.1f ms after the one before\n",
                     static_cast<long long>(late_), static_cast<long long>(intervals),
                     intervals > 0 ? 100.0 * double(late_) / double(intervals) : 0.0, 1500.0 / pacedFps_);
    std::fprintf(out, "worst interval: %.1f ms\n", double(worst_) / 1e6);
    std::fprintf(out, "clock latency: %d ms (output %u ms, --av-offset %d ms)\n", delayMs_, latencyMs_, avOffsetMs_);
    std::fflush(out);
}

}  // namespace Manta
