// The text descriptions of the show: its curves (MCV), the curve table "bups" (MCT) and the font (MFT).
#pragma once

#include <string>
#include <vector>

namespace Brisas::Assets {

struct Description {
    std::string file;
    std::string text;
};

// The five curves the scenes read, then the table "bups" and the curves it strings together.
std::vector<Description> composeCurves();

}  // namespace Brisas::Assets
