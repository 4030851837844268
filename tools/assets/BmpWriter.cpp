// BMP writer: 24-bit and indexed files, plain or run-length encoded (RLE8, RLE4), bottom row first.
#include "tools/assets/Writers.h"

#include <stdexcept>

namespace Brisas::Assets {

namespace {

constexpr uint32_t headerBytes = 14 + 40;

void writeHeaders(Bytes& out, int width, int height, int bits, uint32_t compression, uint32_t colours)
{
    uint32_t offset = headerBytes + colours * 4;
    out.text("BM");
    out.u32(0);  // file size, patched at the end
    out.u16(0);
    out.u16(0);
    out.u32(offset);
    out.u32(40);
    out.u32(uint32_t(width));
    out.u32(uint32_t(height));
    out.u16(1);
    out.u16(unsigned(bits));
    out.u32(compression);
    out.u32(0);  // image size, patched at the end
    out.u32(2835);
    out.u32(2835);
    out.u32(colours);
    out.u32(0);
}

void patchSizes(Bytes& out, uint32_t pixelOffset)
{
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.data[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(2, uint32_t(out.data.size()));
    put(34, uint32_t(out.data.size()) - pixelOffset);
}

void pad4(Bytes& out, size_t rowStart)
{
    while ((out.data.size() - rowStart) % 4)
        out.u8(0);
}

// One row of RLE8: runs of three or more equal pixels become encoded runs, the rest absolute runs (at least three
// pixels, padded to a word) or, for one or two stray pixels, encoded runs of length one.
void rle8Row(Bytes& out, const uint8_t* row, int width)
{
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x])
            ++run;
        if (run >= 3) {
            out.u8(unsigned(run));
            out.u8(row[x]);
            x += run;
            continue;
        }
        // Gather literal pixels up to the next run of three.
        int end = x;
        while (end < width && end - x < 255) {
            if (end + 2 < width && row[end] == row[end + 1] && row[end] == row[end + 2])
                break;
            ++end;
        }
        int count = end - x;
        if (count < 3) {
            for (int i = 0; i < count; ++i) {
                out.u8(1);
                out.u8(row[x + i]);
            }
        } else {
            out.u8(0);
            out.u8(unsigned(count));
            for (int i = 0; i < count; ++i)
                out.u8(row[x + i]);
            if (count & 1)
                out.u8(0);
        }
        x = end;
    }
}

// One row of RLE4. Encoded runs repeat one nibble pair; here always a single colour (both nibbles equal). Literal
// stretches go out as absolute runs, whose nibbles are packed two to a byte and padded to a word.
void rle4Row(Bytes& out, const uint8_t* row, int width)
{
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x])
            ++run;
        if (run >= 4) {
            out.u8(unsigned(run));
            out.u8(unsigned(row[x] << 4 | row[x]));
            x += run;
            continue;
        }
        int end = x;
        while (end < width && end - x < 252) {
            if (end + 3 < width && row[end] == row[end + 1] && row[end] == row[end + 2] && row[end] == row[end + 3])
                break;
            ++end;
        }
        int count = end - x;
        if (count < 3) {
            for (int i = 0; i < count; ++i) {
                out.u8(1);
                out.u8(unsigned(row[x + i] << 4));
            }
        } else {
            out.u8(0);
            out.u8(unsigned(count));
            size_t start = out.data.size();
            for (int i = 0; i < count; i += 2) {
                unsigned hi = row[x + i], lo = i + 1 < count ? row[x + i + 1] : 0;
                out.u8(hi << 4 | lo);
            }
            if ((out.data.size() - start) & 1)
                out.u8(0);
        }
        x = end;
    }
}

}  // namespace

std::vector<uint8_t> bmp24(const Rgba8& picture)
{
    Bytes out;
    writeHeaders(out, picture.width, picture.height, 24, 0, 0);
    for (int y = picture.height - 1; y >= 0; --y) {
        size_t rowStart = out.data.size();
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            out.u8(p[2]);
            out.u8(p[1]);
            out.u8(p[0]);
        }
        pad4(out, rowStart);
    }
    patchSizes(out, headerBytes);
    return std::move(out.data);
}

std::vector<uint8_t> bmpIndexed(const Indexed& picture, int bits, BmpPacking packing)
{
    if ((packing == BmpPacking::Rle8 && bits != 8) || (packing == BmpPacking::Rle4 && bits != 4) ||
        picture.palette.size() > size_t(1) << bits)
        throw std::runtime_error("BMP: packing does not match the bit depth");
    uint32_t colours = uint32_t(picture.palette.size());
    uint32_t compression = packing == BmpPacking::Rle8 ? 1 : packing == BmpPacking::Rle4 ? 2 : 0;
    Bytes out;
    writeHeaders(out, picture.width, picture.height, bits, compression, colours);
    for (const auto& entry : picture.palette) {
        out.u8(entry[2]);
        out.u8(entry[1]);
        out.u8(entry[0]);
        out.u8(0);
    }
    uint32_t pixelOffset = uint32_t(out.data.size());
    for (int y = picture.height - 1; y >= 0; --y) {
        const uint8_t* row = &picture.indices[size_t(y) * size_t(picture.width)];
        if (packing == BmpPacking::Plain) {
            size_t rowStart = out.data.size();
            int perByte = 8 / bits;
            for (int x = 0; x < picture.width; x += perByte) {
                unsigned byte = 0;
                for (int i = 0; i < perByte; ++i) {
                    unsigned v = x + i < picture.width ? row[x + i] : 0;
                    byte |= v << (8 - bits * (i + 1));
                }
                out.u8(byte);
            }
            pad4(out, rowStart);
            continue;
        }
        if (packing == BmpPacking::Rle8)
            rle8Row(out, row, picture.width);
        else
            rle4Row(out, row, picture.width);
        out.u8(0);
        out.u8(y == 0 ? 1 : 0);  // end of line, or end of bitmap after the top row
    }
    patchSizes(out, pixelOffset);
    return std::move(out.data);
}

}  // namespace Brisas::Assets
