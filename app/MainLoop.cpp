// The frame loop and its pacer.
#include "app/MainLoop.h"

#include <chrono>
#include <thread>

#include "app/FrameClock.h"
#include "display/Screen.h"
#include "platform/WindowSystem.h"

namespace Manta {

namespace {

// The top bit of the 16-bit state means the key is down now; the other bits are ignored.
bool keyDown(int key) { return (Platform::getAsyncKeyState(key) & 0x8000) != 0; }

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The scheduler wakes a sleeper up to about a millisecond late; the rest of the wait spins.
constexpr int64_t spinNanoseconds = 1500000;

}  // namespace

Scene sceneAt(int32_t time) {
    // The rows must stay in ascending order of `end`, as the first match wins. Time 48500 fails
    // the first row's test and gives Fire; 165000 passes no row and gives End.
    for (const ScheduleRow& row : schedule) {
        if (time < row.end) return row.scene;
    }
    return Scene::End;
}

Scene drawFrame(FrameDrawer& drawer, FrameContext& frame) {
    const Scene scene = sceneAt(frame.time);
    if (scene == Scene::End) return scene;
    drawer.drawScene(scene, frame);
    drawer.applyEffects(frame);
    return scene;
}

FramePacer::FramePacer(int fps) : fps_(fps) {}

bool presentPacesLoop(int fps, double refreshHz, bool vsync) {
    if (!vsync || fps <= 0 || refreshHz <= 0) return false;
    // At 60 fps the tolerance is 0.3 Hz: a 59.94 Hz display paces the loop, a 75 Hz one does not.
    const double difference = refreshHz > fps ? refreshHz - fps : fps - refreshHz;
    return difference <= 0.005 * fps;
}

void FramePacer::wait() {
    if (Platform::counterIsVirtual()) {
        // The first frame reads time 0; each later one exactly 1/fps after the one before.
        if (!first_) Platform::stepVirtualCounter();
        first_ = false;
        return;
    }
    if (fps_ <= 0) return;
    int64_t now = steadyNanoseconds();
    if (!first_) {
        const int64_t period = 1000000000LL / fps_;
        // At 60 fps the period is 16666666 ns and the floor 12499999 ns.
        const int64_t target = last_ + (presentPaces_ ? period * 3 / 4 : period);
        // Ten waits in a row switch the mode off; a single frame that arrives past the floor
        // restarts the count. The tenth wait itself still uses the shorter target.
        if (presentPaces_ && target > now && ++floorWaits_ >= 10) presentPaces_ = false;
        if (presentPaces_ && target <= now) floorWaits_ = 0;
        if (target - now > spinNanoseconds)
            std::this_thread::sleep_for(std::chrono::nanoseconds(target - now - spinNanoseconds));
        // The spin refreshes `now`, so `last_` below records when the wait really ended. A late
        // frame therefore shifts the later ones instead of being caught up by a burst of short
        // ones.
        while ((now = steadyNanoseconds()) < target) {
        }
    }
    first_ = false;
    last_ = now;
}

MainLoop::MainLoop(Screen& screen, FrameClock& clock, FrameDrawer& drawer, FramePacer& pacer, FrameSink* sink)
    : screen_(screen), clock_(clock), drawer_(drawer), pacer_(pacer), sink_(sink) {}

void MainLoop::applyKeys() {
    // These steps apply once per frame while a key is held, so their speed follows the frame rate.
    if (keyDown(Platform::KeyQ)) state.spinAngle += 4;
    if (keyDown(Platform::KeyA)) state.spinAngle -= 1;
    if (keyDown(Platform::KeyW)) state.isoLevel += 0.01f;
    if (keyDown(Platform::KeyE)) state.isoLevel -= 0.01f;
}

void MainLoop::run() {
    if (keyDown(Platform::KeyEscape)) return;
    for (;;) {
        pacer_.wait();
        if (hooks && !hooks->frameStarting(state)) return;
        if (sink_) sink_->frameStarted();
        // The clock is read after the pacing point, where the virtual counter steps, and this one
        // reading serves the clear, the drawing and the sink.
        FrameContext frame{clock_.elapsed(), state, clock_, screen_};
        if (!drawer_.coversFrame(sceneAt(frame.time))) screen_.device.clear(ClearColorFlag);
        applyKeys();
        const Scene scene = drawFrame(drawer_, frame);
        if (scene == Scene::End) return;  // neither drawn nor presented
        if (!sink_ || sink_->presentsFrame()) {
            if (hooks) hooks->beforePresent(scene, frame.time, screen_);
            screen_.present();
            ++framesPresented;
            if (sink_) sink_->framePresented(scene, frame.time, screen_);
        }
        // This is updated for frames that are drawn but not presented too.
        state.previousFrameEnd = clock_.elapsed();
        if (hooks) hooks->afterPresent(screen_, state);
        if (keyDown(Platform::KeyEscape)) return;
    }
}

}  // namespace Manta
