// The production's camera: a look-at view and a 4:3 perspective projection.
//
// Set `up` and `fov` once; each frame lookAt(eye, target), apply(screen) for the projection,
// then matrixMode(MatrixModelView) and loadMatrix(&camera.view) on the screen's device.
#pragma once

#include "render3d/Math.h"

namespace Manta {

class Screen;

class Camera {
public:
    // Rows of the view's 3×3 block: side, up, −forward; translation: that block applied to −eye.
    void setView(const Vector3& forward, const Vector3& upVector, const Vector3& side, const Vector3& eye);
    void lookAt(const Vector3& eye, const Vector3& target);
    // Projection: identity, then perspective(fov, 1, 65000).
    void apply(Screen& screen);

    Matrix view;
    Vector3 up{0, 1, 0};
    float fov = 45;
};

}  // namespace Manta
