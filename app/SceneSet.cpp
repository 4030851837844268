// The scene set. Until the show's resources and scenes exist, the phases build nothing and a
// frame is the cleared picture alone.
#include "app/SceneSet.h"

namespace Manta {

const char* sceneName(Scene scene) {
    static const char* const names[] = {"opening", "fire", "metaballs", "sun", "nova", "alien", "end"};
    return names[static_cast<int>(scene)];
}

SceneFiles::SceneFiles() {}
SceneFiles::~SceneFiles() {}
void SceneFiles::prepareFont(Screen&) {}

SceneSet::SceneSet(Screen& screen, SceneFiles& files) : screen_(screen), files_(files) {}
SceneSet::~SceneSet() {}

void SceneSet::drawScene(Scene, FrameContext&) {}
void SceneSet::applyEffects(FrameContext&) {}

}  // namespace Manta
