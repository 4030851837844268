// The OpenGL render device: the 32 slots over OpenGL 1.1 on the current context, with CPU-side
// copies of the transforms that culling and sphere mapping read back.
//
// Screen::open installs it for the OpenGL modes; a program of its own calls it only after
// making its own context current.
#pragma once

#include "render3d/RenderDevice.h"

namespace Manta {

// Fills the table with the OpenGL device's operations and runs its initialisation; needs the
// context of openGLWindowed or openGLFullscreen to be current.
void installOpenGLDevice(RenderDevice& table);

// The form in which a Matrix is handed to OpenGL: column-major, the 3×3 block and the
// translation, with the bottom row always 0, 0, 0, 1.
void glFormOf(const Matrix& m, float out[16]);

}  // namespace Manta
