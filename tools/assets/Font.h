// The show's own 8 x 8 font "system": its glyphs, its strip and description, and text set with it in the pictures.
#pragma once

#include "tools/assets/Paint.h"

#include <string>

namespace Brisas::Assets {

constexpr int glyphCell = 8;
constexpr int firstGlyph = 32, lastGlyph = 126;

// Row bits of a glyph, bit 7 the leftmost pixel; codes outside 32..126 are blank.
std::array<uint8_t, 8> glyphRows(int code);

// The strip: every glyph in code order, one 8 x 8 cell each, ink index 1 on index 0.
Indexed fontStrip();
// The MFT description of that strip.
std::string fontDescription();

// Advance of the proportional setting used in the pictures: the glyphs are five pixels wide in their cells.
constexpr int textAdvance = 6;
int textWidth(const std::string& text, float scale);
// Adds the coverage of `text` into `field` (maximum), top-left at (x, y), each font pixel `scale` pixels wide,
// sampled 4 x 4 per pixel so that scaled and fractional positions come out anti-aliased.
void drawText(Field& field, const std::string& text, float x, float y, float scale);

}  // namespace Brisas::Assets
