// BitmapFont: a strip of glyph images and, per character code, where its glyph lies in the strip.
//
// FileManager::loadFont fills it from an MFT description and the strip image of the same name;
// prepare `strip` for the frame. The engine draws no text itself: glyph c covers glyphSize[c]
// pixels from glyphStart[c] along the strip, so a sourceArea over them draws one character.
#pragma once

#include <cstdint>

#include "bitmap/Bitmap.h"

namespace Manta {

class BitmapFont {
public:
    enum Direction : int32_t { DirectionHorizontal = 1, DirectionOther = 2 };

    static constexpr int nameSize = 256;
    static constexpr int16_t noGlyph = -1;  // glyphStart of a character not in the font
    static constexpr uint8_t noSize = 255;  // glyphSize not set

    BitmapFont();
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;
    BitmapFont& operator=(BitmapFont&&) = default;  // a reload puts a freshly read one in place

    void setName(const char* text);  // longer names are cut at 255 characters

    // The drawing mode a strip of colour configuration `code` is drawn with, 0 for a
    // configuration that a strip cannot have.
    static int32_t stripDrawMode(uint32_t code);

    Bitmap strip;
    int32_t direction = 0;  // 0 until a description sets it
    float targetWidth = 0.0f;
    float targetHeight = 0.0f;
    int16_t glyphStart[256];
    uint8_t glyphSize[256];
    char name[nameSize] = {};
};

}  // namespace Manta
