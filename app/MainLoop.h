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

// One frame's drawing on a cleared screen (or, for a scene that covers the frame, as the frame
// before left it): the scene of its time, then the full-frame effects.
// Returns the scene; at Scene::End nothing is drawn. The loop and the studio's timeline both
// draw their frames through it.
Scene drawFrame(FrameDrawer& drawer, FrameContext& frame);

// The one pacing point at the top of every frame. Effects that accumulate per frame run away
// at thousands of frames per second, so a live run waits until 1/fps has passed since the
// previous pacing point (sleep, then a short spin); fps 0 runs unpaced. On the virtual counter
// the point moves the counter one frame on instead, and never waits.
class FramePacer {
public:
    explicit FramePacer(int fps);
    void wait();
    // A vsync'd present that paces the loop itself (see presentPacesLoop): the point then only
    // keeps a floor of three quarters of a frame, and hands the pacing back for good when that
    // floor is what paces (presents that do not wait after all, as in a hidden window).
    void letPresentPace(bool paces) { presentPaces_ = paces; }
    bool presentPaces() const { return presentPaces_; }

private:
    int fps_;
    bool first_ = true;
    int64_t last_ = 0;  // steady-clock nanoseconds of the previous pacing point
    bool presentPaces_ = false;
    int floorWaits_ = 0;  // consecutive points at which the floor had to wait
};

// Whether the vsync'd present paces a live loop at `fps`: vsync is on and the display's refresh
// rate (0: unknown) lies within 0.5 % of the show's rate. Otherwise the pacer paces.
bool presentPacesLoop(int fps, double refreshHz, bool vsync);

// Recordings and the bench watch the frames go by.
class FrameSink {
public:
    virtual void frameStarted() {}  // right after the pacing point
    // False: the frame is drawn (the state it carries to later frames is the same) but not
    // presented, as frames before a live run's start time are.
    virtual bool presentsFrame() { return true; }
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
