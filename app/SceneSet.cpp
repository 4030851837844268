// The scene set: the show's first-phase files and font, its third-phase resources, and the
// dispatch of the frame loop's scenes.
#include "app/SceneSet.h"

#include "app/LoadingNote.h"
#include "app/Scenes.h"
#include "app/ShowResources.h"
#include "display/Screen.h"

namespace Manta {

const char* sceneName(Scene scene) {
    static const char* const names[] = {"opening", "fire", "metaballs", "sun", "nova", "alien", "end"};
    return names[static_cast<int>(scene)];
}

SceneFiles::SceneFiles() {
    LoadingNote note("font", "system");
    files.loadFont("system", font);
}
SceneFiles::~SceneFiles() = default;

// No text is drawn with the font; its strip is prepared all the same, as every picture is.
void SceneFiles::prepareFont(Screen& screen) { font.strip.prepare(screen.frame); }

SceneSet::SceneSet(Screen& screen, SceneFiles& files)
    : show_(std::make_unique<ShowResources>(screen, files.files)) {}
SceneSet::~SceneSet() = default;

void SceneSet::drawScene(Scene scene, FrameContext& frame) {
    using Draw = void (*)(ShowResources&, FrameContext&);
    static constexpr Draw scenes[sceneCount] = {drawOpening, drawFire, drawMetaballs, drawSun, drawNova, drawAlien};
    const int index = static_cast<int>(scene);
    if (index < sceneCount) scenes[index](*show_, frame);
}

// Every scene begins with drawBackdrop.
bool SceneSet::coversFrame(Scene scene) { return static_cast<int>(scene) < sceneCount; }

void SceneSet::applyEffects(FrameContext& frame) { applyFrameEffects(*show_, frame); }

}  // namespace Manta
