// The third-phase objects of the show: its sixteen pictures and the sprite texture, the curves,
// the particle cloud, camera, motion blur and metaballs, and the scene variables.
#pragma once

#include "app/Camera.h"
#include "app/Metaballs.h"
#include "app/MotionBlur.h"
#include "app/ParticleCloud.h"
#include "bitmap/Bitmap.h"
#include "files/Curve.h"
#include "files/CurveTable.h"
#include "render3d/Math.h"
#include "render3d/Texture.h"

namespace Manta {

class FileManager;
class Screen;

// Members are declared in construction order, so they are destroyed in the reverse: the
// metaballs, the blur's buffer, the cloud's lists, the curves and the table, then the pictures.
struct ShowResources {
    // Loads, prepares and sets up everything, in the show's fixed order. Throws on a missing
    // or damaged file; what was built is released on the way out.
    ShowResources(Screen& screen, FileManager& files);

    Bitmap front, back, flare, fuzzMask, redMoon, fireHorizont;
    Texture p;
    Bitmap fireClouds, fireFront, fireFront1, alienFront, alienBack, novaAura, novaBrillo, amebaBack, littleSun,
        panel;

    float scrollOffset = 0;
    Vector3 eyeStart{0, 0, 60};
    Vector3 metaEyeStart{7.5f, 7.5f, 35};
    Matrix rotation;

    CurveTable bups;
    Curve flareCurve, fuzzLogo, cloudsFade, fireHIn, moonToFire;

    ParticleCloud cloud;
    Camera camera;
    MotionBlur blur;
    Metaballs blobs;
};

}  // namespace Manta
