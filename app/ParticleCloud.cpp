// Emission, animation and sprite drawing of the particle cloud.
#include "app/ParticleCloud.h"

#include <cmath>

#include "display/Screen.h"
#include "render3d/RenderDevice.h"
#include "render3d/Texture.h"

namespace Manta {

namespace {

// What drawing a sprite's square takes besides its position, the same for every particle of a
// cloud: worked out once for all of them. The four records are cleared once too: each square
// sets every field a device writes into a record.
struct SquareDrawer {
    RenderDevice& device;
    int textureName;
    float hw, hh;
    alignas(64) Vertex corners[4];  // a cache line each

    SquareDrawer(RenderDevice& device, const Sprite& sprite)
        : device(device), textureName(sprite.texture->textureName), hw(sprite.width * 0.5f),
          hh(sprite.height * 0.5f) {}

    // Transforms `position` in place by `m` and draws the square around it.
    void draw(Vector3& position, const Matrix& m) {
        device.bindTexture(textureName);
        m.transformPoint(position);
        // All four records are filled before the device is called again: the calls keep no
        // float in a register, so values needed after one would be saved and read back. The
        // software device holds on to the records until the quad is complete.
        Sprite::fillSquare(corners, position, hw, hh);
        RenderDevice& d = device;  // in a register: the records' stores may not change it
        d.begin(PrimQuads);
        for (Vertex& corner : corners) d.vertex(&corner);
        d.end();
    }
};

}  // namespace

void Sprite::draw(Screen& screen, const Matrix& m) { SquareDrawer(screen.device, *this).draw(position, m); }

void ParticleCloud::emit(int count, float speed) {
    for (int i = 0; i < count; ++i) {
        Particle p;
        // The order of the draws is fixed: the same seed gives the same cloud.
        const float s = randomUnit(speed);
        float component[3];
        for (float& c : component) {
            const float t = randomUnit(1);
            c = t > 0.5f ? randomUnit(1) : -randomUnit(1);
        }
        Vector3 d(component[0], component[1], component[2]);
        const float length = d.length();
        if (length > 0)
            d.scale(1 / length);
        else
            d.set(1, 0, 0);  // all three draws 0: any unit direction serves
        p.direction = d;
        p.position = d;
        p.position.scale(s);
        p.period = randomUnit(1) + 0.1f;
        p.phase = randomUnit(1);
        p.state = 0;
        p.owner = &sprites;
        particles.append(p);
    }
}

void ParticleCloud::addSprite(Texture* texture, float width, float height) {
    Sprite sprite;
    sprite.texture = texture;
    sprite.width = width;
    sprite.height = height;
    sprites.append(sprite);
}

void ParticleCloud::animate(uint32_t time, Screen& screen) {
    for (Particle& p : particles) {
        const uint32_t period = uint32_t(int32_t(double(p.period) * 20000.0));
        const uint32_t r = time % period;
        const float e = std::sin(float(r) / float(period) * 3.141592f * 2);
        Vector3 step = p.direction;
        step.scale(e);
        p.position.set(p.position.x + step.x, p.position.y + step.y, p.position.z + step.z);
    }
    draw(screen);
}

int ParticleCloud::attributesFor(int32_t blendMode) {
    switch (blendMode) {
    case 2: return AttrTexture | AttrAdd;
    case 5: return AttrTexture | AttrMul;
    case 12: return AttrTexture | AttrLightMul;
    default: return AttrTexture;
    }
}

void ParticleCloud::draw(Screen& screen) {
    RenderDevice& device = screen.device;
    device.matrixMode(MatrixModelView);
    device.loadIdentity();
    device.setRenderAttributes(attributesFor(blendMode));
    Sprite& sprite = sprites[0];
    if (particles.count == 0) return;
    // Each particle is drawn on its own, as sprite.draw would draw it.
    SquareDrawer squares(device, sprite);
    for (const Particle& p : particles) {
        sprite.position.set(p.position.x + offset.x, p.position.y + offset.y, p.position.z + offset.z);
        squares.draw(sprite.position, transform);
    }
}

}  // namespace Manta
