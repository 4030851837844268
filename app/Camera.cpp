// Look-at views and the camera's projection.
#include "app/Camera.h"

#include "display/Screen.h"
#include "render3d/RenderDevice.h"

namespace Manta {

// The three directions must be unit length and perpendicular, since they are stored unchanged as
// the rotation. With side, up and −forward on the axes, an eye at (0, 0, 5) gives the translation
// (0, 0, −5).
void Camera::setView(const Vector3& forward, const Vector3& upVector, const Vector3& side, const Vector3& eye) {
    view.setIdentity();
    view[0] = side.x, view[1] = side.y, view[2] = side.z;
    view[3] = upVector.x, view[4] = upVector.y, view[5] = upVector.z;
    view[6] = -forward.x, view[7] = -forward.y, view[8] = -forward.z;
    Vector3 t(-eye.x, -eye.y, -eye.z);
    view.transformPoint(t);  // the translation is still 0 here
    view[9] = t.x, view[10] = t.y, view[11] = t.z;
}

// `eye` and `target` must differ and `up` must not be parallel to the line between them, or a
// length of 0 is divided by.
void Camera::lookAt(const Vector3& eye, const Vector3& target) {
    Vector3 f(target.x - eye.x, target.y - eye.y, target.z - eye.z);
    f.scale(1 / f.length());
    Vector3 u0 = up;
    u0.scale(1 / u0.length());
    Vector3 s = f;
    s.cross(u0);
    s.scale(1 / s.length());
    // Needs no scaling: `s` and `f` are already perpendicular unit vectors.
    Vector3 u = s;
    u.cross(f);
    setView(f, u, s, eye);
}

void Camera::apply(Screen& screen) {
    RenderDevice& device = screen.device;
    device.matrixMode(MatrixProjection);
    device.loadIdentity();
    device.perspective(fov, 1.0f, 65000.0f);
}

}  // namespace Manta
