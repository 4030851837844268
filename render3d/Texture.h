// Texture: a bitmap that also carries the texture name its render device handed out.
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
