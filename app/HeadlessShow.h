// The screen set-up the show asks for, and the whole show built on a screen with no window:
// start-up as the production does it, without sound, for the build's data check and for tests
// that look at the show's frames.
#pragma once

#include <memory>

#include "app/SceneSet.h"
#include "display/Screen.h"

namespace Manta {

// 320 × 240 in code 129, a truecolour console with the software device (the 8-bit console as
// fallback); full screen unless windowed. The 0x80000 flag is passed along but not read.
ScreenSetup showScreenSetup(bool windowed = false);

// Built from the data in the working directory, in start-up order: screen, files and font, the
// opened screen and prepared font, then the scene set. Destroyed in the reverse order.
class HeadlessShow {
public:
    HeadlessShow();

    Screen screen;
    SceneFiles files;
    std::unique_ptr<SceneSet> scenes;
};

}  // namespace Manta
