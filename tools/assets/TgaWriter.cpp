// TGA writer: true-colour (16, 24, 32 bits), colour-mapped and greyscale images, plain or run-length encoded.
#include "tools/assets/Writers.h"

#include <cstring>
#include <stdexcept>

namespace Brisas::Assets {

namespace {

// Turns pictures into TGA bytes in memory. Each entry point writes the header with its image type,
// then a colour map if it has one, then the rows through pixels. The layout argument steers all of
// them: its id text, its row order and its choice of run-length packets, which also changes the
// image type.
void header(Bytes& out, const char* id, unsigned mapType, unsigned imageType, unsigned mapLength, unsigned mapBits,
            int width, int height, unsigned depth, unsigned descriptor)
{
    // The length field is one byte, so the id may have at most 255 characters. The text itself
    // follows the 18 fixed bytes.
    out.u8(unsigned(std::strlen(id)));
    out.u8(mapType);
    out.u8(imageType);
    out.u16(0);
    out.u16(mapLength);
    out.u8(mapBits);
    out.u16(0);
    out.u16(0);
    out.u16(unsigned(width));
    out.u16(unsigned(height));
    out.u8(depth);
    out.u8(descriptor);
    out.text(id);
}

// Rows of `bpp`-byte pixels in file order; packets stay within a row so that every reader decodes them alike.
void pixels(Bytes& out, const std::vector<uint8_t>& rows, int width, int height, int bpp, TgaLayout layout)
{
    size_t rowBytes = size_t(width) * size_t(bpp);
    for (int i = 0; i < height; ++i) {
        // The rows in memory are top first, so a bottom-first file of height 3 takes rows 2, 1, 0.
        // descriptor() sets its 0x20 bit from the same flag, and the two must agree.
        int y = layout.topFirst ? i : height - 1 - i;
        const uint8_t* row = &rows[size_t(y) * rowBytes];
        if (!layout.rle) {
            out.data.insert(out.data.end(), row, row + rowBytes);
            continue;
        }
        auto same = [&](int a, int b) { return std::memcmp(row + a * bpp, row + b * bpp, size_t(bpp)) == 0; };
        int x = 0;
        while (x < width) {
            int run = 1;
            // The packet stores the count less one in seven bits, so 128 pixels is the limit and
            // goes out as 0xFF.
            while (x + run < width && run < 128 && same(x, x + run))
                ++run;
            if (run >= 2) {
                out.u8(0x80u | unsigned(run - 1));
                out.data.insert(out.data.end(), row + x * bpp, row + (x + 1) * bpp);
                x += run;
                continue;
            }
            int end = x + 1;
            // A literal packet stops before a pixel that equals its successor, leaving it to start
            // a run. A B C C gives a literal of A B, then a run of two C.
            while (end < width && end - x < 128 && !(end + 1 < width && same(end, end + 1)))
                ++end;
            out.u8(unsigned(end - x - 1));
            out.data.insert(out.data.end(), row + x * bpp, row + end * bpp);
            x = end;
        }
    }
}

unsigned descriptor(TgaLayout layout, unsigned alphaBits) { return (layout.topFirst ? 0x20u : 0u) | alphaBits; }

}  // namespace

std::vector<uint8_t> tgaTrueColour(const Rgba8& picture, int depth, TgaLayout layout)
{
    if (depth != 16 && depth != 24 && depth != 32)
        throw std::runtime_error("TGA: true colour is 16, 24 or 32 bits");
    int bpp = depth / 8;
    std::vector<uint8_t> rows(size_t(picture.width) * size_t(picture.height) * size_t(bpp));
    for (size_t i = 0, n = size_t(picture.width) * size_t(picture.height); i < n; ++i) {
        const uint8_t* p = &picture.pixels[i * 4];
        uint8_t* q = &rows[i * size_t(bpp)];
        if (depth == 16) {
            // Keeps the top five bits of each channel and leaves bit 15 clear: white becomes
            // 0x7FFF. The low byte is stored first.
            unsigned v = unsigned(p[0] >> 3) << 10 | unsigned(p[1] >> 3) << 5 | unsigned(p[2] >> 3);
            q[0] = uint8_t(v);
            q[1] = uint8_t(v >> 8);
        } else {
            // TGA stores blue first, so red and blue change places.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            if (depth == 32)
                q[3] = p[3];
        }
    }
    Bytes out;
    header(out, layout.id, 0, layout.rle ? 10 : 2, 0, 0, picture.width, picture.height, unsigned(depth),
           descriptor(layout, depth == 32 ? 8 : 0));
    pixels(out, rows, picture.width, picture.height, bpp, layout);
    return std::move(out.data);
}

std::vector<uint8_t> tgaColourMapped(const Indexed& picture, TgaLayout layout)
{
    Bytes out;
    header(out, layout.id, 1, layout.rle ? 9 : 1, unsigned(picture.palette.size()), 24, picture.width, picture.height, 8,
           descriptor(layout, 0));
    // The map has to sit between the id text and the pixels, with as many entries as the header
    // announced.
    for (const auto& entry : picture.palette) {
        out.u8(entry[2]);
        out.u8(entry[1]);
        out.u8(entry[0]);
    }
    pixels(out, picture.indices, picture.width, picture.height, 1, layout);
    return std::move(out.data);
}

std::vector<uint8_t> tgaGrey(const Indexed& picture, TgaLayout layout)
{
    Bytes out;
    header(out, layout.id, 0, layout.rle ? 11 : 3, 0, 0, picture.width, picture.height, 8, descriptor(layout, 0));
    // The palette is not written, so the index bytes themselves become the grey levels.
    pixels(out, picture.indices, picture.width, picture.height, 1, layout);
    return std::move(out.data);
}

}  // namespace Brisas::Assets
