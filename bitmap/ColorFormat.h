// ColorFormat: how one pixel is stored, named by its colour configuration code.
//
// Bitmaps, the screen and the readers carry one; build it from a code (ColorFormat(Argb8888))
// and read its sizes. An unknown code throws "ColorFormat: Invalid ctor color configuration".
#pragma once

#include <cstdint>

namespace Manta {

// The thirteen colour configuration codes: a family bit (0x10 8-bit, 0x20 15/16-bit,
// 0x40 24-bit, 0x80 32-bit) and a variant in the low four bits.
enum ColorConfig : uint32_t {
    Indexed16 = 17,   // index into 256 entries laid out as code 35
    Indexed24 = 18,   // index into 256 entries of 3 bytes B, G, R
    Indexed32 = 19,   // index into 256 entries laid out as code 129
    Grey8 = 20,       // grey level, no palette
    Screen8 = 22,     // as 18; the screen's tag in the 8-bit console mode
    Rgb555 = 33,      // R 10–14, G 5–9, B 0–4
    Bgr555 = 34,      // B 10–14, G 5–9, R 0–4
    Rgb565 = 35,      // R 11–15, G 5–10, B 0–4
    Bgr565 = 36,      // B 11–15, G 5–10, R 0–4
    Rgb888 = 65,      // bytes B, G, R
    Bgr888 = 66,      // bytes R, G, B
    Argb8888 = 129,   // bytes B, G, R, A
    Abgr8888 = 130,   // bytes R, G, B, A
};

constexpr uint32_t FamilyIndexed = 0x10;
constexpr uint32_t Family16 = 0x20;
constexpr uint32_t Family24 = 0x40;
constexpr uint32_t Family32 = 0x80;

struct ColorFormat {
    ColorFormat() = default;
    explicit ColorFormat(uint32_t code) { set(code); }

    // Re-initialises from a code; an unknown code throws and leaves the format unchanged.
    void set(uint32_t code);

    static bool isValidCode(uint32_t code);

    bool isIndexed() const { return (config & FamilyIndexed) != 0; }
    bool hasPalette() const { return isIndexed() && config != Grey8; }

    int32_t bitsPerPixel = 0;
    uint32_t bytesPerPixel = 0;
    int32_t paletteEntryBits = 0;
    uint32_t paletteEntryBytes = 0;
    uint32_t config = 0;
};

}  // namespace Manta
