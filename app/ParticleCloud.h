// The particle cloud: particles that swing along their own random directions, drawn as
// view-aligned textured squares (sprites) through the render device.
//
// emit() the particles, addSprite() a prepared Texture, set the blend mode, then each frame
// setTransform(camera.view), animate(the clock's milliseconds, screen) and draw(screen).
// Sprite alone draws one view-aligned square of its texture.
#pragma once

#include <cstdint>

#include "app/GrowArray.h"
#include "render3d/Math.h"

namespace Manta {

class Screen;
class Texture;

struct Sprite;

struct Particle {
    int32_t state = 1;
    GrowArray<Sprite>* owner = nullptr;
    Vector3 position;
    Vector3 direction;
    float period = 0.1f;  // swing period in units of 20 s
    float weight = 10.0f;
    float phase = 0;
};

struct Sprite {
    Vector3 position;
    Texture* texture = nullptr;
    float width = 0, height = 0;

    // Transforms `position` in place by `transform` (the camera's view) and draws the square
    // around it in view space, so it always faces the viewer at a constant size.
    void draw(Screen& screen, const Matrix& transform);
};

class ParticleCloud {
public:
    void emit(int count, float speed);
    void addSprite(Texture* texture, float width, float height);
    void setOffset(float x, float y, float z) { offset.set(x, y, z); }
    void setTransform(const Matrix& m) { transform = m; }
    // Moves every particle for `time` (ms): the displacement is added once per call.
    void animate(uint32_t time, Screen& screen);
    void draw(Screen& screen);

    // The render attribute word for a blend mode: 2 add, 5 multiply, 12 light, else plain.
    static int attributesFor(int32_t blendMode);

    Matrix transform;
    GrowArray<Particle> particles;
    GrowArray<Sprite> sprites;
    Vector3 offset;
    int32_t blendMode = 0;
};

}  // namespace Manta
