// BitmapFont: an empty font has no glyphs and no sizes.
#include "files/BitmapFont.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Manta {

BitmapFont::BitmapFont() {
    std::fill(std::begin(glyphStart), std::end(glyphStart), noGlyph);
    std::fill(std::begin(glyphSize), std::end(glyphSize), noSize);
}

void BitmapFont::setName(const char* text) {
    std::strncpy(name, text, nameSize - 1);
    name[nameSize - 1] = '\0';
}

int32_t BitmapFont::stripDrawMode(uint32_t code) {
    switch (code) {
    case Indexed24:
    case Rgb888: return 1;
    case Indexed32:
    case Argb8888: return 4;
    default: return 0;
    }
}

}  // namespace Manta
