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

// Whether drawing `picture` onto `frame` writes every pixel whatever the frame held: an opaque
// copy onto the whole frame, one picture pixel to one frame pixel, from a window inside the picture.
bool coversFrame(const Bitmap& picture, const Bitmap& frame);

// A scene's first picture, over the whole frame, which the loop leaves uncleared for it: one that
// might not cover every pixel (see coversFrame; a fading picture, or one of another size, as the
// studio can load) has the frame cleared first. Every scene begins with one.
void drawBackdrop(Bitmap& picture, Screen& screen);

// The windowed effects on the whole frame, after the scene, in their fixed order.
void applyFrameEffects(ShowResources& show, FrameContext& frame);

// "RedMoon" burnt away along the grey levels of "FuzzMask" at curve value v, over the frame.
void dissolve(const Bitmap& picture, const Bitmap& mask, Bitmap& frame, int32_t v);

}  // namespace Manta
