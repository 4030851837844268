// The studio's keys, pause, timeline moves and HUD around the frame loop.
#include "studio/Studio.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/FrameClock.h"
#include "app/SceneSet.h"
#include "display/Screen.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"
#include "app/Recorder.h"

namespace Manta {

namespace {

using Clock = std::chrono::steady_clock;

// The keys the studio reads, one bit each in the order of this table.
constexpr int studioKeys[] = {Platform::KeySpace, Platform::KeyLeft,  Platform::KeyRight,
                              Platform::KeyPageUp, Platform::KeyPageDown, Platform::KeyHome,
                              Platform::KeyComma, Platform::KeyPeriod, Platform::KeyF1};
enum KeyBit { Space, Left, Right, PageUp, PageDown, Home, Comma, Period, F1, keyBits };

bool held(int key) { return (Platform::getAsyncKeyState(key) & 0x8000) != 0; }

// While paused the held picture is presented again this often, so the window stays alive.
constexpr auto heldRefresh = std::chrono::milliseconds(16);
// Checkpoints are built ahead while the show plays, in a quarter of each frame's time, which
// the pacer's wait takes back; unpaced, 2 ms a frame.
constexpr double aheadShare = 0.25;
constexpr double aheadUnpacedMs = 2;

}  // namespace

struct Studio::Keys {
    uint32_t pressed = 0;  // went down since the last poll
    bool has(KeyBit bit) const { return (pressed >> bit) & 1; }

    // Where the moving keys take the timeline from frame `here`, the last one read winning
    // (`,` steps back only while paused): -1 when none was pressed, and never before the start.
    int64_t moveTarget(int64_t here, int64_t second, bool stepping) const {
        const bool moved = (stepping && has(Comma)) || has(Left) || has(Right) || has(PageUp) || has(PageDown) ||
                           has(Home);
        if (!moved) return -1;
        int64_t target = here;
        if (stepping && has(Comma)) target = here - 1;
        if (has(Left)) target = here - second;
        if (has(Right)) target = here + second;
        if (has(PageUp)) target = here - 10 * second;
        if (has(PageDown)) target = here + 10 * second;
        if (has(Home)) target = 0;
        return std::max<int64_t>(target, 0);
    }
};

Studio::Studio(Screen& screen, FrameClock& loopClock, SceneSet& scenes, SceneFiles& files, const StudioSetup& setup)
    : screen_(screen),
      loopClock_(loopClock),
      scenes_(scenes),
      setup_(setup),
      timeline_(screen, scenes, scenes.resources(), LoopState{}, setup.fps),
      hud_(files.font),
      reloader_(screen, files, scenes.resources(), setup.reloadMusic),
      hudVisible_(setup.hud) {
    if (setup.live && setup.watch) watcher_ = std::make_unique<FileWatcher>(".");
}

bool Studio::checkReloads(LoopState& state) {
    if (!watcher_) return false;
    const std::vector<std::string> names = watcher_->changes();
    if (names.empty()) return false;
    const ReloadResult result = reloader_.reload(names);
    if (!result.errors.empty()) {
        std::string message;
        for (const std::string& e : result.errors) message += (message.empty() ? "" : "; ") + e;
        reportError(message);
    } else if (result.count > 0) {
        error_.clear();
    }
    if (result.count > 0 && setup_.reloadMusic && setup_.seekMusic) {
        // A new module starts at its beginning: it goes on from the time on screen.
        for (const std::string& name : names) {
            if (Platform::toUpper(name) != "BRISAS.IT") continue;
            if (onTimeline_)
                seekMusic(paused_ ? shown_ : next_);
            else
                setup_.seekMusic(loopClock_.elapsed() + (setup_.musicDelayMs ? setup_.musicDelayMs() : 0));
        }
    }
    if (result.earliestMs == INT32_MAX) return false;
    // Frames before `earliest` read nothing of the new files, so neither do the states before them.
    const int64_t earliest = firstFrameAt(result.earliestMs, timeline_.fps());
    timeline_.dropAfter(earliest);
    if (result.fireClouds) timeline_.replaceLoadedFireClouds();
    if (paused_) {
        if (shown_ < earliest) return false;
        seekTo(shown_, state);  // the held frame is drawn again from the new files
        return true;
    }
    const int64_t next = onTimeline_ ? next_ : timeline_.frameAt(shownTime_) + 1;
    if (next > earliest) seekTo(next, state);
    return false;
}

// A key counts as pressed when it went down since the last poll, held now or already let go.
void Studio::pollKeys(Keys& keys) {
    uint32_t now = 0, clicked = 0;
    for (int i = 0; i < keyBits; ++i) {
        const uint16_t state = Platform::getAsyncKeyState(studioKeys[i]);
        if (state & 0x8000) now |= 1u << i;
        if (state & 1) clicked |= 1u << i;
    }
    keys.pressed = (now & ~held_) | clicked;
    held_ = now;
}

void Studio::reportError(const std::string& message) {
    error_ = message;
    if (!message.empty()) std::fprintf(stderr, "brisas: %s\n", message.c_str());
}

void Studio::enterTimeline() {
    if (onTimeline_) return;
    onTimeline_ = true;
    // From here the loop's clock reads the frame number's time on the virtual counter.
    loopClock_.start = 0;
    loopClock_.offset = 0;
    loopClock_.frequency = 1000000000;
}

void Studio::seekTo(int64_t frame, LoopState& state) {
    frame = std::clamp<int64_t>(frame, 0, timeline_.endFrame() - 1);
    const float iso = state.isoLevel;
    timeline_.seek(frame, state);
    state.spinAngle += spinAdjust_;  // Q and A turned the view: it stays turned
    state.isoLevel = iso;            // only W and E change it
    enterTimeline();
    next_ = frame;
    seekMusic(frame);
    deadline_ = Clock::now();
}

void Studio::seekMusic(int64_t frame) {
    if (!setup_.seekMusic) return;
    setup_.seekMusic(timeline_.timeOf(frame) + (setup_.musicDelayMs ? setup_.musicDelayMs() : 0));
}

void Studio::pace() {
    if (setup_.fps <= 0) return;
    const auto period = std::chrono::nanoseconds(1000000000LL / setup_.fps);
    const auto now = Clock::now();
    if (deadline_ > now) std::this_thread::sleep_until(deadline_);
    deadline_ = std::max(deadline_, now - period) + (presentPaces_ ? period * 3 / 4 : period);
}

void Studio::presentHeld() {
    if (hudVisible_) hud_.draw(screen_.frame, {shownTime_, shown_, shownScene_, paused_, error_});
    screen_.present();
    hud_.undraw(screen_.frame);
}

// Plays on with the frame after the one held; the music goes on from that frame's time.
void Studio::resume() {
    paused_ = false;
    seekMusic(next_);
    if (setup_.pauseMusic) setup_.pauseMusic(false);
    deadline_ = Clock::now();
}

bool Studio::holdPaused(LoopState& state) {
    if (setup_.pauseMusic) setup_.pauseMusic(true);
    auto refresh = Clock::now();
    presentHeld();
    for (;;) {
        Keys keys;
        pollKeys(keys);
        if (held(Platform::KeyEscape)) return false;
        if (keys.has(F1)) hudVisible_ = !hudVisible_;
        if (keys.has(Space)) {
            resume();
            return true;
        }
        if (checkReloads(state)) return true;
        if (keys.has(Period) && next_ < timeline_.endFrame()) return true;  // the state is that before next_
        const int64_t target = keys.moveTarget(shown_, timeline_.fps(), true);
        if (target >= 0) {
            seekTo(target, state);
            return true;
        }
        if (keys.has(F1) || Clock::now() - refresh >= heldRefresh) {
            presentHeld();
            refresh = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

bool Studio::frameStarting(LoopState& state) {
    if (!setup_.live) return true;
    Keys keys;
    pollKeys(keys);
    if (keys.has(F1)) hudVisible_ = !hudVisible_;
    if (held(Platform::KeyQ) || held(Platform::KeyA) || held(Platform::KeyW) || held(Platform::KeyE)) adjusted_ = true;
    if (held(Platform::KeyQ)) spinAdjust_ += 4;  // as the loop applies them right after this
    if (held(Platform::KeyA)) spinAdjust_ -= 1;

    // The frame on screen, on the timeline: where pausing and moving start from.
    const int64_t here = onTimeline_ ? shown_ : timeline_.frameAt(shownTime_);
    const int64_t target = keys.moveTarget(here, timeline_.fps(), false);
    if (keys.has(Space) && paused_) {
        resume();
    } else if (keys.has(Space)) {
        paused_ = true;
        if (!onTimeline_) {
            // The picture held is the exact frame of the timeline at the time on screen.
            seekTo(std::max<int64_t>(here, 0), state);
            if (setup_.pauseMusic) setup_.pauseMusic(true);
        } else if (shown_ >= 0 && !holdPaused(state)) {
            return false;
        }
    } else if (target >= 0) {
        seekTo(target, state);
    } else if (paused_ && !holdPaused(state)) {
        return false;
    }

    if (!paused_) checkReloads(state);
    if (setup_.loop) {
        const bool over = onTimeline_ ? next_ >= timeline_.endFrame() : loopClock_.elapsed() >= showLength;
        if (over) seekTo(0, state);
    }
    if (onTimeline_) {
        if (!paused_) pace();
        if (!adjusted_) timeline_.note(next_, state);
        timeline_.setCounter(next_);
    }
    return true;
}

void Studio::beforePresent(Scene scene, int32_t time, Screen& screen) {
    const auto now = Clock::now();
    if (lastPresent_ != Clock::time_point{})
        hud_.frameTime(std::chrono::duration<double, std::milli>(now - lastPresent_).count());
    lastPresent_ = now;
    shownTime_ = time;
    shownScene_ = scene;
    if (onTimeline_) shown_ = next_;
    // On the wall clock the number is that of the timeline's frame showing this time: the one a
    // seek or a recording would name.
    const int64_t frame = onTimeline_ ? shown_ : timeline_.frameAt(time);
    if (hudVisible_) hud_.draw(screen.frame, {time, frame, scene, paused_, error_});
}

void Studio::afterPresent(Screen& screen, LoopState& state) {
    hud_.undraw(screen.frame);
    if (onTimeline_) next_ = shown_ + 1;
    // Building ahead runs on the virtual counter; a run that is on it already has no spare time.
    if (paused_ || !setup_.live || (!onTimeline_ && Platform::counterIsVirtual())) return;
    // The time the pacer leaves over builds checkpoints ahead, so later moves find one close by.
    const double budget = setup_.fps > 0 ? aheadShare * 1000.0 / setup_.fps : aheadUnpacedMs;
    timeline_.buildAhead(timeline_.interval(), state, budget);
    if (onTimeline_)
        timeline_.setCounter(next_ - 1);
    else
        Platform::useRealCounter();
}

}  // namespace Manta
