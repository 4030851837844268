// The table of colour configuration codes.
#include "bitmap/ColorFormat.h"

#include "app/Exception.h"

namespace Manta {

namespace {

// Answers both the validity check and the setting of a format's sizes from one constant table, so
// a code is accepted exactly when it has a row there.
struct CodeInfo {
    uint32_t code;
    int32_t bits;
    uint32_t bytes;
    int32_t paletteBits;  // 0: direct colour, the palette fields are left alone
    uint32_t paletteBytes;
};

// Bits count only the used ones: the 555 codes have 15 in 2 bytes. Grey8 carries palette sizes
// although hasPalette() is false for it.
constexpr CodeInfo codes[] = {
    {Indexed16, 8, 1, 16, 2}, {Indexed24, 8, 1, 24, 3}, {Indexed32, 8, 1, 32, 4},
    {Grey8, 8, 1, 8, 1},      {Screen8, 8, 1, 24, 3},   {Rgb555, 15, 2, 0, 0},
    {Bgr555, 15, 2, 0, 0},    {Rgb565, 16, 2, 0, 0},    {Bgr565, 16, 2, 0, 0},
    {Rgb888, 24, 3, 0, 0},    {Bgr888, 24, 3, 0, 0},    {Argb8888, 32, 4, 0, 0},
    {Abgr8888, 32, 4, 0, 0},
};

const CodeInfo* find(uint32_t code) {
    for (const CodeInfo& info : codes)
        if (info.code == code) return &info;
    return nullptr;
}

}  // namespace

bool ColorFormat::isValidCode(uint32_t code) { return find(code) != nullptr; }

void ColorFormat::set(uint32_t code) {
    const CodeInfo* info = find(code);
    // Must come before the first assignment, or a throw would leave the format half changed.
    if (!info) throw Exception(Exception::ModuleColorFormat, "Invalid ctor color configuration");
    config = code;
    bitsPerPixel = info->bits;
    bytesPerPixel = info->bytes;
    // Going from code 18 to 35 keeps 24 and 3 in these fields, so only hasPalette(), which tests
    // config, tells whether they apply.
    if (info->paletteBits) {
        paletteEntryBits = info->paletteBits;
        paletteEntryBytes = info->paletteBytes;
    }
}

}  // namespace Manta
