// The six scenes of the show and the full-frame effects of its time windows.
#pragma once

#include "app/SceneSet.h"

namespace Manta {

struct ShowResources;

void drawOpening(ShowResources& show, FrameContext& frame);
void drawFire(ShowResources& show, FrameContext& frame);
void drawMetaballs(ShowResources& show, FrameContext& frame);
void drawSun(ShowResources& show, FrameContext& frame);
void drawNova(ShowResources& show, FrameContext& frame);
void drawAlien(ShowResources& show, FrameContext& frame);

// The windowed effects on the whole frame, after the scene, in their fixed order.
void applyFrameEffects(ShowResources& show, FrameContext& frame);

// "RedMoon" burnt away along the grey levels of "FuzzMask" at curve value v, over the frame.
void dissolve(const Bitmap& picture, const Bitmap& mask, Bitmap& frame, int32_t v);

}  // namespace Manta
