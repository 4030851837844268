// The show as a tool for the people who make it: pause, exact seeks and frame steps on the
// timeline, the HUD, live reload of the data files and playing in a loop. A viewer who presses
// none of its keys sees the show exactly as it is made: until the first key that moves in time,
// the show runs on the real clock untouched, and the studio only builds checkpoints in the time
// the frame pacer leaves over.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/MainLoop.h"
#include "studio/FileWatcher.h"
#include "studio/Hud.h"
#include "studio/Reloader.h"
#include "studio/Timeline.h"

namespace Manta {

class FrameClock;
class SceneFiles;
class SceneSet;
class Screen;

struct StudioSetup {
    int fps = 60;
    bool hud = false;   // shown from the start
    bool loop = false;  // start again after the show's end
    bool live = true;   // keys and the timeline; a recording only carries the HUD
    // The music follows the timeline: jump to a time (ms), hold still or go on.
    std::function<void(int32_t)> seekMusic;
    std::function<void(bool)> pauseMusic;
    // How much later than the music the picture's clock runs (the output's latency): a frame's
    // music is played that much ahead of it.
    std::function<int32_t()> musicDelayMs;
    // Live reload: the data directory is watched; the module is loaded again through this
    // (an error text, or empty when it plays again).
    bool watch = true;
    std::function<std::string()> reloadMusic;
};

class Studio final : public FrameHooks {
public:
    // Built after the scene set and before the first frame (the timeline's first checkpoint).
    Studio(Screen& screen, FrameClock& loopClock, SceneSet& scenes, SceneFiles& files, const StudioSetup& setup);

    // On the timeline the studio paces the frames; a vsync'd present that paces the loop
    // leaves it only a floor of three quarters of a frame.
    void letPresentPace(bool paces) { presentPaces_ = paces; }

    bool frameStarting(LoopState& state) override;
    void beforePresent(Scene scene, int32_t time, Screen& screen) override;
    void afterPresent(Screen& screen, LoopState& state) override;

    // A reload error to show on the HUD (and stderr); empty clears it.
    void reportError(const std::string& message);
    // Reloads the files saved since the last look. What is shown then equals a fresh run with
    // the new files: the checkpoints after the earliest moment they can change are dropped and
    // the state is simulated again from there. Returns whether the picture held while paused
    // is to be drawn again (the state is then the one before it).
    bool checkReloads(LoopState& state);

    Timeline& timeline() { return timeline_; }
    Hud& hud() { return hud_; }
    bool paused() const { return paused_; }
    bool onTimeline() const { return onTimeline_; }
    int64_t shownFrame() const { return shown_; }  // the frame on screen, -1 before the first
    bool hudVisible() const { return hudVisible_; }
    const std::string& lastError() const { return error_; }

private:
    struct Keys;
    void pollKeys(Keys& keys);
    // Moves to `frame`: the state before it, the adjustments of Q/A/W/E kept, the music there.
    void seekTo(int64_t frame, LoopState& state);
    void enterTimeline();
    bool holdPaused(LoopState& state);  // false: Escape
    void resume();
    void presentHeld();
    void pace();
    void seekMusic(int64_t frame);

    Screen& screen_;
    FrameClock& loopClock_;
    SceneSet& scenes_;
    StudioSetup setup_;
    Timeline timeline_;
    Hud hud_;
    std::unique_ptr<FileWatcher> watcher_;
    Reloader reloader_;
    bool hudVisible_;
    bool presentPaces_ = false;
    bool paused_ = false;
    bool onTimeline_ = false;
    bool adjusted_ = false;   // Q/A/W/E were used: the live state no longer makes checkpoints
    float spinAdjust_ = 0;    // what Q and A added to the spin angle
    int64_t shown_ = -1;      // the frame on screen (timeline), or -1
    int64_t next_ = 0;        // the frame drawn next on the timeline
    int32_t shownTime_ = 0;
    Scene shownScene_ = Scene::Opening;
    std::string error_;
    uint32_t held_ = 0;       // keys down at the last poll, one bit each
    std::chrono::steady_clock::time_point lastPresent_{};
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace Manta
