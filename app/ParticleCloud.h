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
#include "render3d/RenderDevice.h"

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

    // The four corners of a square around `centre` (in view space) of half sizes hw and hh, in
    // the order they are drawn, into the records a device draws it from. Every field a device
    // writes into a record is set, so records drawn before meet each square as fresh ones.
    static void fillSquare(Vertex (&corners)[4], const Vector3& centre, float hw, float hh) {
        const float x = centre.x, y = centre.y, z = centre.z;
        const auto fill = [z](Vertex& r, float cx, float cy, float u, float v) {
            r.x = cx, r.y = cy, r.z = z, r.w = 1;
            r.u = u, r.v = v;
            r.edge = 1;
        };
        fill(corners[0], x - hw, y - hh, 0, 0);
        fill(corners[1], x + hw, y - hh, 1, 0);
        fill(corners[2], x + hw, y + hh, 1, 1);
        fill(corners[3], x - hw, y + hh, 0, 1);
    }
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
