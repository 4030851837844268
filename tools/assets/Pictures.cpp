// The production's pictures in its load order.
#include "tools/assets/Pictures.h"

namespace Brisas::Assets {

// Runs the composers one after another and collects what they return. The position in the braced
// list decides the position in the result, so reordering the list reorders the pictures for the
// caller.
std::vector<Picture> composeAllPictures()
{
    std::vector<Picture> pictures;
    for (auto compose : {composeFront, composeBack, composeFlare, composeFuzzMask, composeRedMoon, composeFireHorizont,
                         composeSprite, composeFireClouds, composeFireFront, composeFireFront1, composeAlienFront,
                         composeAlienBack, composeNovaAura, composeNovaBrillo, composeAmebaBack, composeLittleSun,
                         composePanel})
        pictures.push_back(compose());
    return pictures;
}

}  // namespace Brisas::Assets
