// The show's pictures, each composed procedurally and stored in the layout its scene's file calls for.
#pragma once

#include "tools/assets/Paint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Brisas::Assets {

struct Picture {
    std::string name;           // resource name, as the production loads it
    std::string file;           // file name in the data directory
    std::vector<uint8_t> bytes; // the file
    Rgba8 look;                 // the pixels as a reader delivers them (alpha 255 where the file has none)
};

constexpr int frameWidth = 320, frameHeight = 240;

// The opening: sky, foreground, lens flare, the moon and its dissolve mask, the fire horizon.
Picture composeBack();
Picture composeFront();
Picture composeFlare();
Picture composeFuzzMask();
Picture composeRedMoon();
Picture composeFireHorizont();
// The sprite texture shared by the particles and the metaballs.
Picture composeSprite();
// The fire scene.
Picture composeFireClouds();
Picture composeFireFront();
Picture composeFireFront1();
// Metaballs, sun, nova and alien scenes.
Picture composeAmebaBack();
Picture composeLittleSun();
Picture composeNovaAura();
Picture composeNovaBrillo();
Picture composeAlienBack();
Picture composeAlienFront();
Picture composePanel();

// Every picture in the production's load order.
std::vector<Picture> composeAllPictures();

}  // namespace Brisas::Assets
