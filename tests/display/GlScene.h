// A small scene drawn through any render device: two textured quads that cut through each other
// in depth, a wireframe triangle and a fan of sprites.
#pragma once

#include "bitmap/Bitmap.h"
#include "render3d/RenderDevice.h"

namespace DisplayTest {

// 64 × 64, code 129: 16 × 16 cells alternating orange and teal, with a white border row.
void makeCheckerTexture(Manta::Bitmap& texture);

// The texture is uploaded through the device first.
void drawScene(Manta::RenderDevice& device, Manta::Bitmap& texture);

}  // namespace DisplayTest
