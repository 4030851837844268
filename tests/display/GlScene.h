// A small scene drawn through any render device: two textured quads that cut through each other
// in depth, a wireframe triangle and a fan of sprites.
#pragma once

#include "bitmap/Bitmap.h"
#include "render3d/RenderDevice.h"

namespace DisplayTest {

// 256 × 256, code 129: 4 × 4 cells of 64 texels, alternating orange and teal.
void makeCheckerTexture(Manta::Bitmap& texture);

// The texture is uploaded through the device first.
void drawScene(Manta::RenderDevice& device, Manta::Bitmap& texture);

}  // namespace DisplayTest
