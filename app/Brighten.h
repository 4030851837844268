// brighten: the brightness fade, darkening toward black below level 1 and lightening toward
// white above it, on the palette of indexed bitmaps or on the pixels of direct ones.
//
// Used on a finished frame, or on a bitmap before it is drawn, with a level from a curve:
// brighten(screen.frame, fade.value(t, 0)) after the frame is drawn and before present().
#pragma once

namespace Manta {

class Bitmap;

// Level 0 … 2 (clamped; NaN is 0 for palettes and leaves pixels unchanged). Codes 17 and 19
// change their palette, 35 and 129 their pixels; other formats are left alone.
void brighten(Bitmap& bitmap, float level);

}  // namespace Manta
