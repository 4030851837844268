// The scene set: the show's resources and effect objects, built in three phases of start-up,
// and the drawing of the six scenes and the full-frame effects the frame loop asks for.
#pragma once

#include <cstdint>
#include <memory>

#include "files/BitmapFont.h"
#include "files/FileManager.h"

namespace Manta {

class FrameClock;
class Screen;

// The scenes of the schedule, in the order they play; End is the time after the show.
enum class Scene { Opening, Fire, Metaballs, Sun, Nova, Alien, End };
constexpr int sceneCount = 6;  // the drawn ones, End excluded

const char* sceneName(Scene scene);

// The loop variables: changed by the debugging keys and by the scenes.
struct LoopState {
    float spinAngle = 0;                // degrees; never wrapped
    float isoLevel = 0.30599999f;       // the metaball surface's threshold
    int32_t previousFrameEnd = 0;       // clock reading after the previous frame was presented
};

// What a scene draws with in one frame. `time` is the reading taken at the top of the frame;
// scenes take fresh readings from `clock` where they need the time at that point.
struct FrameContext {
    int32_t time;
    LoopState& loop;
    FrameClock& clock;
    Screen& screen;
};

// The frame loop's view of the show: draws the picked scene, then the effects of the time
// windows, into the screen's frame.
class FrameDrawer {
public:
    virtual void drawScene(Scene scene, FrameContext& frame) = 0;
    virtual void applyEffects(FrameContext& frame) = 0;
    // True when the scene's drawing itself sees to it that nothing the frame held shows (it
    // covers every pixel first, or clears where it might not): the loop then leaves out its clear.
    virtual bool coversFrame(Scene) { return false; }

protected:
    ~FrameDrawer() = default;
};

// First phase, right after the screen is constructed: the file manager and the font, with the
// font loaded. Destroyed after the sound library is released.
class SceneFiles {
public:
    SceneFiles();
    ~SceneFiles();
    SceneFiles(const SceneFiles&) = delete;
    SceneFiles& operator=(const SceneFiles&) = delete;

    // Second phase, right after the screen is opened: the font's glyphs prepared for the frame.
    void prepareFont(Screen& screen);

    // Declared in construction order: the font goes first at shutdown, then the file manager.
    FileManager files;
    BitmapFont font;
};

struct ShowResources;

// Third phase, after the music is loaded and before the clock is reset: images, texture,
// curve table, curves, particle cloud, camera, motion blur and metaballs, in that order;
// destroyed in the order the show needs, before the music is freed.
class SceneSet final : public FrameDrawer {
public:
    SceneSet(Screen& screen, SceneFiles& files);
    ~SceneSet();
    SceneSet(const SceneSet&) = delete;
    SceneSet& operator=(const SceneSet&) = delete;

    void drawScene(Scene scene, FrameContext& frame) override;
    void applyEffects(FrameContext& frame) override;
    bool coversFrame(Scene scene) override;

    ShowResources& resources() { return *show_; }

private:
    std::unique_ptr<ShowResources> show_;
};

}  // namespace Manta
