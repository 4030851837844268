// Texture: a bitmap that also carries the texture name its render device handed out.
//
// Load it like any bitmap (FileManager::loadBitmap), prepare(screen) once the screen is open,
// then bind(screen) before drawing with AttrTexture.
#pragma once

#include "bitmap/Bitmap.h"

namespace Manta {

class Screen;

class Texture : public Bitmap {
public:
    using Bitmap::Bitmap;
    using Bitmap::operator=;
    using Bitmap::prepare;

    // genTexture into textureName, then uploadTexture(textureName, this).
    void prepare(Screen& screen);
    // bindTexture(textureName).
    void bind(Screen& screen);

    int textureName = 0;
};

}  // namespace Manta
