// Color: the engine's device-independent colour, four floats converted to and from the raw pixel
// value of any colour configuration code.
//
// Colours given to the engine as floats (clears, palettes, the render device) pass through it;
// toPixel and fromPixel convert one pixel to and from a bitmap's layout.
#pragma once

#include <cstdint>

#include "bitmap/ColorFormat.h"

namespace Manta {

struct ChannelField;

struct Color {
    float r = 0, g = 0, b = 0, a = 0;

    Color() = default;
    Color(float r, float g, float b, float a = 1.0f) : r(r), g(g), b(b), a(a) {}

    // Pixel value in the layout of the code, alpha not included. Channels are not clamped: a
    // value above 1 spills into the neighbouring field. Unknown codes (22 included) give 0.
    uint32_t toPixel(uint32_t config) const;
    uint32_t toPixel(const ColorFormat& format) const { return toPixel(format.config); }
    // As toPixel, and for 129 and 130 also trunc(a · 255) in bits 24–31.
    uint32_t toPixelWithAlpha(uint32_t config) const;
    uint32_t toPixelWithAlpha(const ColorFormat& format) const { return toPixelWithAlpha(format.config); }
    // Sets the colour from a raw pixel value; unknown codes leave r, g, b and set a to 1.
    void fromPixel(uint32_t value, uint32_t config);
    void fromPixel(uint32_t value, const ColorFormat& format) { fromPixel(value, format.config); }
};

// The channel fields (red, green, blue, alpha; alpha of 0 bits where absent) that fromPixel and
// toPixel use for a code, or false for codes without fields of their own (grey, unknown codes).
bool colorFields(uint32_t config, ChannelField fields[4]);

// To int32 toward zero, with NaN as 0 and values beyond the range saturated: the plain cast is
// undefined there, and areas, opacities and levels come from curves and callers unchecked.
// Products of floats that are truncated are evaluated in double from single-precision operands,
// with the extra precision the engine was designed for: trunc(float(16 / 31) · 31) is then 15, not 16.
inline int32_t truncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

}  // namespace Manta
