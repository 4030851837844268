// Texture: handing a bitmap to the screen's render device and binding it there.
#include "render3d/Texture.h"

#include "display/Screen.h"

namespace Manta {

void Texture::prepare(Screen& screen) {
    screen.device.genTexture(&textureName);
    screen.device.uploadTexture(textureName, this);
}

void Texture::bind(Screen& screen) { screen.device.bindTexture(textureName); }

}  // namespace Manta
