// PCX writer: version 5 files, run-length encoded one plane scan line at a time (runs never cross planes or rows).
#include "tools/assets/Writers.h"

#include <stdexcept>

namespace Brisas::Assets {

namespace {

// Turns pictures into PCX bytes in memory. Each entry point checks that the width suits its
// layout, writes the 128-byte header, then sends the rows top first through encodeLine. Indexed
// pictures go out either as whole bytes with a palette after the pixels, or as four bit planes
// with the palette inside the header; direct colour becomes three byte planes per row.
void header(Bytes& out, int width, int height, int bits, int planes, int bytesPerLine,
            const std::vector<std::array<uint8_t, 3>>* egaPalette)
{
    out.u8(10);  // manufacturer
    out.u8(5);   // version
    out.u8(1);   // run-length encoding
    out.u8(unsigned(bits));
    out.u16(0);
    out.u16(0);
    // The header stores the last coordinate, not the size: a width of 320 goes out as 319.
    out.u16(unsigned(width - 1));
    out.u16(unsigned(height - 1));
    out.u16(72);
    out.u16(72);
    // All 48 palette bytes are written whatever the palette holds, because the fields after them
    // sit at fixed offsets.
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c)
            out.u8(egaPalette && size_t(i) < egaPalette->size() ? (*egaPalette)[size_t(i)][size_t(c)] : 0);
    }
    out.u8(0);
    out.u8(unsigned(planes));
    out.u16(unsigned(bytesPerLine));
    out.u16(1);  // palette interpretation: colour
    out.u16(0);
    out.u16(0);
    for (int i = 0; i < 54; ++i)
        out.u8(0);
}

// Counts are six bits; a lone byte that looks like a run marker (two top bits set) must itself go out as a run of one.
void encodeLine(Bytes& out, const uint8_t* line, int length)
{
    int x = 0;
    while (x < length) {
        int run = 1;
        // The cap is what six count bits hold, so 100 equal bytes become runs of 63 and 37.
        while (x + run < length && run < 63 && line[x + run] == line[x])
            ++run;
        // Five bytes of 0x07 become C5 07, a single 0x07 stays as it is, and a single 0xC1 becomes
        // C1 C1.
        if (run > 1 || line[x] >= 0xC0)
            out.u8(0xC0u | unsigned(run));
        out.u8(line[x]);
        x += run;
    }
}

}  // namespace

std::vector<uint8_t> pcx8(const Indexed& picture)
{
    if (picture.width % 2)
        throw std::runtime_error("PCX: odd widths need padded lines");
    Bytes out;
    header(out, picture.width, picture.height, 8, 1, picture.width, nullptr);
    for (int y = 0; y < picture.height; ++y)
        encodeLine(out, &picture.indices[size_t(y) * size_t(picture.width)], picture.width);
    // Readers look for this marker 769 bytes before the end of the file, so all 256 entries must
    // follow it, zero-filled past the end of the palette.
    out.u8(12);
    for (size_t i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c)
            out.u8(i < picture.palette.size() ? picture.palette[i][size_t(c)] : 0);
    }
    return std::move(out.data);
}

std::vector<uint8_t> pcx24(const Rgba8& picture)
{
    if (picture.width % 2)
        throw std::runtime_error("PCX: odd widths need padded lines");
    Bytes out;
    header(out, picture.width, picture.height, 8, 3, picture.width, nullptr);
    std::vector<uint8_t> plane(size_t(picture.width));
    for (int y = 0; y < picture.height; ++y) {
        for (int c = 0; c < 3; ++c) {
            for (int x = 0; x < picture.width; ++x)
                plane[size_t(x)] = picture.at(x, y)[c];
            encodeLine(out, plane.data(), picture.width);
        }
    }
    return std::move(out.data);
}

std::vector<uint8_t> pcxPlanar16(const Indexed& picture)
{
    // A multiple of 16 pixels also makes the bytes per line even, as the format requires: 320
    // pixels give 40.
    if (picture.palette.size() > 16 || picture.width % 16)
        throw std::runtime_error("PCX: planar pictures hold 16 colours and whole words per line");
    int bytesPerLine = picture.width / 8;
    Bytes out;
    header(out, picture.width, picture.height, 1, 4, bytesPerLine, &picture.palette);
    std::vector<uint8_t> plane(static_cast<size_t>(bytesPerLine));
    for (int y = 0; y < picture.height; ++y) {
        for (int p = 0; p < 4; ++p) {
            for (int i = 0; i < bytesPerLine; ++i) {
                unsigned byte = 0;
                // Plane p collects bit p of eight neighbouring indices, leftmost pixel in the top
                // bit. Index 5 sets its bit in planes 0 and 2. Bits above the fourth are dropped.
                for (int b = 0; b < 8; ++b)
                    byte |= ((picture.at(i * 8 + b, y) >> p) & 1u) << (7 - b);
                plane[size_t(i)] = uint8_t(byte);
            }
            encodeLine(out, plane.data(), bytesPerLine);
        }
    }
    return std::move(out.data);
}

}  // namespace Brisas::Assets
