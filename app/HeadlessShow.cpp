// The show's screen set-up and the show on a screen with no window.
#include "app/HeadlessShow.h"

#include "platform/Ptc.h"

namespace Manta {

ScreenSetup showScreenSetup(bool windowed) {
    ScreenSetup setup;
    setup.width = 320;
    setup.height = 240;
    setup.format.set(Argb8888);
    setup.mode = 16;
    setup.flags = 0x80000 | (windowed ? Screen::FlagWindowed : 0);
    return setup;
}

HeadlessShow::HeadlessShow() {
    ptc::setBackend(ptc::Backend::Headless);  // read when the console opens
    screen.frame.setName(".::Brisas::.");
    screen.open(showScreenSetup());
    files.prepareFont(screen);
    scenes = std::make_unique<SceneSet>(screen, files);
}

}  // namespace Manta
