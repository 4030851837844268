// The timeline: the show as a function of the frame number on the virtual clock. Checkpoints
// taken every `interval` frames let any frame be reached by restoring the one before it and
// drawing the frames in between without presenting them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "app/FrameClock.h"
#include "app/SceneSet.h"
#include "studio/Checkpoint.h"

namespace Manta {

class Screen;
struct ShowResources;

class Timeline {
public:
    // Takes the first checkpoint: the state before frame 0, so it must be built before the
    // first frame is drawn.
    Timeline(Screen& screen, FrameDrawer& drawer, ShowResources& show, const LoopState& start, int fps,
             int interval = 30);

    int fps() const { return fps_; }
    int interval() const { return interval_; }
    int64_t endFrame() const { return endFrame_; }  // the first frame at or after the show's end
    int32_t timeOf(int64_t frame) const;
    int64_t frameAt(int32_t time) const;  // the frame on screen at `time`: the last one read at or before it

    // Called before a straight run draws `frame` (no key adjustments in `loop`): keeps a
    // checkpoint there when the frame falls on the interval and none is kept yet.
    void note(int64_t frame, const LoopState& loop);

    // Leaves the show in the state in which a straight run draws `frame` (clamped to the show):
    // restores the last checkpoint at or before it and draws the frames in between unseen,
    // keeping checkpoints on the way. The virtual counter is left at `frame`.
    void seek(int64_t frame, LoopState& loop);

    // Draws `frame` as the frame loop does, without presenting; End when it lies after the
    // show (nothing drawn). The virtual counter is left at `frame`.
    Scene simulate(int64_t frame, LoopState& loop);

    // Builds checkpoints ahead of what was kept, from the last one: `frames` frames at most, and
    // no more once `budgetMs` milliseconds are spent. The state in `live` and the show's objects
    // are put back as they were afterwards; the virtual counter is left where the building ended.
    void buildAhead(int frames, LoopState& live, double budgetMs = 1e9);

    // Forgets the checkpoints after `frame` (the first one always stays).
    void dropAfter(int64_t frame);
    // "FireClouds" was loaded again: the checkpoints that still hold it as loaded (not yet
    // brightened) take the new picture, as it is in the show now.
    void replaceLoadedFireClouds();

    int64_t frontier() const { return checkpoints_.rbegin()->first; }
    size_t checkpointCount() const { return checkpoints_.size(); }
    size_t memoryBytes() const;  // all checkpoints, each shared picture once

    // Points the virtual counter at `frame` (it counts frames at the timeline's rate).
    void setCounter(int64_t frame) const;

private:
    Screen& screen_;
    FrameDrawer& drawer_;
    ShowResources& show_;
    int fps_;
    int interval_;
    int64_t endFrame_;
    FrameClock clock_;  // reads the virtual counter from 0
    std::map<int64_t, Checkpoint> checkpoints_;
};

}  // namespace Manta
