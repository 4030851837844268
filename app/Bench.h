// The bench: the whole timeline on the virtual clock, timed frame by frame, then a table per
// scene and one line of JSON for scripts. Every time is also given in frame copies: a memcpy of
// one frame measured in the same run, since this machine's absolute figures vary.
//
// The timeline is played in several passes of the same frames, and each frame counts with its
// best time: an interruption of the process (another program, the host of a virtual machine)
// lands on different frames in each pass, a frame's own work on the same one in all. The
// first pass's figures are kept beside them, as is its start-up, the only cold one.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/MainLoop.h"

namespace Manta {

struct FrameTimes {
    int64_t frames = 0;
    double medianMs = 0;
    double p95Ms = 0;         // nearest rank: 95 % of the frames took at most this
    double p99Ms = 0;         // nearest rank, 99 %
    double framesPerSecond = 0;  // frames over the time they took together
};

// The summary of a list of frame durations in milliseconds (sorted in place).
FrameTimes summarise(std::vector<double>& durations);

// A block of bytes on the 64-byte grid. Two of them are what the frame copy copies between, so
// the floor does not depend on where the allocator happens to put two blocks.
struct AlignedDelete {
    void operator()(unsigned char* p) const;
};
using AlignedBlock = std::unique_ptr<unsigned char[], AlignedDelete>;
AlignedBlock alignedBlock(size_t bytes);

// The median time of a memcpy of `bytes` bytes between two aligned blocks, in milliseconds.
double frameCopyMs(size_t bytes);
// The time libjpeg takes to decode the .jpg files of the working directory into RGB rows,
// without anything the show does with them (the median of a few rounds), in milliseconds.
double jpegDecodeMs();

class Bench final : public FrameSink {
public:
    static constexpr int passes = 3;

    // Measures the copy of a frame of `frameBytes` and the JPEG decode floor, before the
    // production starts, so neither counts in its start-up. The copy is measured again after
    // the passes, and the lesser counts: a processor that had not yet come up to speed at the
    // start would make every frame look cheaper.
    Bench(int fps, size_t frameBytes);

    // Before each pass of the timeline; the frames of a pass meet those of the first in order.
    void beginPass();
    // `ms`: from the start of the production until its resources were loaded.
    void startedUp(double ms);
    void frameStarted() override;
    void framePresented(Scene scene, int32_t time, Screen& screen) override;
    void report(std::FILE* out = stdout);

private:
    int fps_;
    size_t frameBytes_;
    double memcpyMs_, jpegDecodeMs_;
    int pass_ = -1;
    double startupMs_ = 0;  // of the first pass
    std::chrono::steady_clock::time_point frameStart_;
    std::vector<double> best_[sceneCount], first_[sceneCount];  // per frame, in order
    size_t presented_[sceneCount] = {};  // frames of the scene in this pass
};

}  // namespace Manta
