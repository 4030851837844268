// Seeking on the virtual clock through checkpoints.
#include "studio/Timeline.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "app/MainLoop.h"
#include "app/Recorder.h"
#include "display/Screen.h"
#include "platform/WindowSystem.h"

namespace Manta {

// Reaches a frame by replaying the show from a stored state: the checkpoint under key f holds the
// state before frame f is drawn. seek restores the nearest one at or before its target, then
// alternates note and simulate, so a frame on the interval is stored before drawing changes the
// state. Time comes from the virtual counter, which has to be moved before each frame's clock is
// read. Frame 0 is stored here and never dropped, which keeps the std::prev lookups in note and
// seek valid.
Timeline::Timeline(Screen& screen, FrameDrawer& drawer, ShowResources& show, const LoopState& start, int fps,
                   int interval)
    : screen_(screen),
      drawer_(drawer),
      show_(show),
      fps_(fps > 0 ? fps : 60),
      interval_(std::max(1, interval)),
      endFrame_(firstFrameAt(showLength, fps_)) {
    clock_.start = 0;
    clock_.offset = 0;
    clock_.frequency = 1000000000;  // the virtual counter's nanoseconds
    checkpoints_.emplace(0, captureCheckpoint(show_, start, 0, nullptr));
}

int32_t Timeline::timeOf(int64_t frame) const { return virtualFrameTime(frame, fps_); }

// firstFrameAt rounds up, so a frame that starts after `time` gives way to the one before it;
// frame 0 has no predecessor and is kept.
int64_t Timeline::frameAt(int32_t time) const {
    const int64_t first = firstFrameAt(time, fps_);
    return timeOf(first) > time && first > 0 ? first - 1 : first;
}

void Timeline::setCounter(int64_t frame) const {
    Platform::useVirtualCounter(fps_);
    Platform::setVirtualFrame(frame);
}

void Timeline::note(int64_t frame, const LoopState& loop) {
    if (frame <= 0 || frame % interval_ != 0 || frame >= endFrame_ || checkpoints_.count(frame)) return;
    const Checkpoint& previous = std::prev(checkpoints_.lower_bound(frame))->second;
    checkpoints_.emplace(frame, captureCheckpoint(show_, loop, frame, &previous));
}

// The frame loop's steps for one frame, without the keys and presenting.
Scene Timeline::simulate(int64_t frame, LoopState& loop) {
    setCounter(frame);
    FrameContext context{clock_.elapsed(), loop, clock_, screen_};
    screen_.device.clear(ClearColorFlag);
    const Scene scene = drawFrame(drawer_, context);
    if (scene == Scene::End) return scene;
    loop.previousFrameEnd = clock_.elapsed();
    return scene;
}

void Timeline::seek(int64_t frame, LoopState& loop) {
    frame = std::clamp<int64_t>(frame, 0, endFrame_ - 1);
    const auto from = std::prev(checkpoints_.upper_bound(frame));
    restoreCheckpoint(from->second, show_, loop);
    // With checkpoints at 0, 30 and 60, seek(95) restores 60 and draws 60 to 94, storing 90 on the
    // way; 95 itself stays undrawn.
    for (int64_t f = from->first; f < frame; ++f) {
        note(f, loop);
        simulate(f, loop);
    }
    note(frame, loop);
    setCounter(frame);
}

void Timeline::buildAhead(int frames, LoopState& live, double budgetMs) {
    const int64_t start = frontier();
    if (start + interval_ >= endFrame_ || frames <= 0) return;
    const auto began = std::chrono::steady_clock::now();
    // The replay draws into the same show objects as the live loop, so their state is saved here
    // and put back at the end.
    const Checkpoint saved = captureCheckpoint(show_, live, 0, nullptr);
    LoopState loop;
    restoreCheckpoint(checkpoints_.rbegin()->second, show_, loop);
    for (int64_t f = start; f < start + frames && f < endFrame_; ++f) {
        note(f, loop);
        simulate(f, loop);
        if (std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count() >= budgetMs)
            break;
    }
    restoreCheckpoint(saved, show_, live);
}

void Timeline::dropAfter(int64_t frame) {
    // A checkpoint at `frame` itself stays, since it holds the state before that frame; raising a
    // negative value to 0 protects the first one.
    checkpoints_.erase(checkpoints_.upper_bound(std::max<int64_t>(frame, 0)), checkpoints_.end());
}

void Timeline::replaceLoadedFireClouds() {
    // Held by value: the loop overwrites the first checkpoint's own picture, and later entries
    // must still be compared with the old one.
    const PixelCopy loaded = checkpoints_.begin()->second.fireClouds;
    const Checkpoint fresh = captureCheckpoint(show_, LoopState{}, 0, nullptr);
    for (auto& [frame, c] : checkpoints_)
        if (c.fireClouds == loaded) c.fireClouds = fresh.fireClouds;
}

size_t Timeline::memoryBytes() const {
    size_t bytes = 0;
    std::set<const void*> pictures;
    for (const auto& [frame, c] : checkpoints_) {
        bytes += c.ownBytes();
        for (const PixelCopy& p : {c.blurBuffer, c.fireClouds})
            if (p && pictures.insert(p.get()).second) bytes += p->size();
    }
    return bytes;
}

}  // namespace Manta
