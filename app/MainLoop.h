// The frame loop: the schedule of scenes, the debugging keys, the pacing point and presenting.
#pragma once

#include <cstdint>

#include "app/SceneSet.h"

namespace Manta {

class FrameClock;
class Screen;

// The schedule: the first row whose `end` lies above the reading picks the scene.
struct ScheduleRow {
    int32_t end;  // milliseconds; the scene runs while T < end
    Scene scene;
};

inline constexpr ScheduleRow schedule[] = {
    {48500, Scene::Opening},  {73000, Scene::Fire},  {93000, Scene::Metaballs},
    {100000, Scene::Sun},     {138000, Scene::Nova}, {165000, Scene::Alien},
};
inline constexpr int32_t showLength = 165000;  // from here on the loop ends without drawing

Scene sceneAt(int32_t time);

// The one pacing point at the top of every frame. Effects that accumulate per frame run away
// at thousands of frames per second, so a live run waits until 1/fps has passed since the
// previous pacing point (sleep, then a short spin); fps 0 runs unpaced. On the virtual counter
// the point moves the counter one frame on instead, and never waits.
class FramePacer {
public:
    explicit FramePacer(int fps);
    void wait();

private:
    int fps_;
    bool first_ = true;
    int64_t last_ = 0;  // steady-clock nanoseconds of the previous pacing point
};

// Recordings and the bench watch the frames go by.
class FrameSink {
public:
    virtual void frameStarted() {}  // right after the pacing point
    virtual void framePresented(Scene scene, int32_t time, Screen& screen) = 0;

protected:
    ~FrameSink() = default;
};

// Working on the show (studio/) joins the loop here; without hooks the loop runs as made.
class FrameHooks {
public:
    virtual bool frameStarting(LoopState& state) = 0;  // after the pacing point; false ends the loop
    virtual void beforePresent(Scene scene, int32_t time, Screen& screen) = 0;
    virtual void afterPresent(Screen& screen, LoopState& state) = 0;  // once previousFrameEnd is read

protected:
    ~FrameHooks() = default;
};

class MainLoop {
public:
    MainLoop(Screen& screen, FrameClock& clock, FrameDrawer& drawer, FramePacer& pacer, FrameSink* sink = nullptr);

    // Runs frames until the show's time is up or Escape is seen. Escape held on entry runs none.
    void run();

    LoopState state;
    int64_t framesPresented = 0;
    FrameHooks* hooks = nullptr;

private:
    void applyKeys();

    Screen& screen_;
    FrameClock& clock_;
    FrameDrawer& drawer_;
    FramePacer& pacer_;
    FrameSink* sink_;
};

}  // namespace Manta
