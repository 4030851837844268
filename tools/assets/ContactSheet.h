// The contact sheet: every picture composited onto a 320 x 240 frame about as its scene draws it.
#pragma once

#include "tools/assets/Pictures.h"

#include <vector>

namespace Brisas::Assets {

Rgba8 contactSheet(const std::vector<Picture>& pictures);

}  // namespace Brisas::Assets
