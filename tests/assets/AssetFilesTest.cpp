// The composed data files: each in the layout its reader expects, of the size and with the property the scenes
// rely on. The headers and pixels are decoded here by small independent readers, not by the composer's writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdio>
#include <jpeglib.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Checks the composed pictures, curves and font by decoding them and testing what the drawing code
// needs of them. The BMP, PCX, TGA and JPEG decoders bring file bytes into one Decoded form with
// the top row first, and the picture tests look at its pixels and palette. The curve tests parse
// the text descriptions into Curve objects and evaluate them at chosen times in milliseconds. The
// last test runs the composer into a temporary directory and compares its output with the data
// directory byte by byte. A missing file throws, which fails the test that asked for it.
Bytes readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("missing " + path.string());
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

Bytes dataFile(const std::string& name) { return readFile(fs::path(BRISAS_DATA_DIR) / name); }

// Reads the low byte first: 0x80 0x02 gives 0x280, which is 640. The at() calls throw when a file
// is too short, so a truncated header fails the test instead of reading past the end.
unsigned u16(const Bytes& b, size_t at) { return unsigned(b.at(at)) | unsigned(b.at(at + 1)) << 8; }
uint32_t u32(const Bytes& b, size_t at) { return u16(b, at) | uint32_t(u16(b, at + 2)) << 16; }

// A decoded picture: rows top first, four bytes per pixel (blue, green, red, alpha) or one index per pixel.
struct Decoded {
    int width = 0, height = 0, bytesPerPixel = 0;
    Bytes pixels;
    Bytes palette;  // red, green, blue triples
    const uint8_t* row(int y) const { return &pixels[size_t(y) * size_t(width) * size_t(bytesPerPixel)]; }
    // `channel` is a byte offset in the decoder's own order: 2 is red in a 24-bit BMP or TGA,
    // while 0 is red in a picture from decodeJpeg. Neither x nor y is range checked, so callers
    // stay inside the picture.
    uint8_t at(int x, int y, int channel = 0) const { return row(y)[x * bytesPerPixel + channel]; }
};

// BMP: 24-bit plain, 8-bit plain or RLE8, 4-bit RLE4, 1-bit plain. Pixels outside the rows are an error here.
Decoded decodeBmp(const Bytes& b)
{
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one; decoding goes on after a mismatch.
    EXPECT_EQ(b.at(0), 'B');
    EXPECT_EQ(b.at(1), 'M');
    // A 40-byte info header after the 14-byte file header puts the palette at byte 54, the base of
    // the reads below.
    EXPECT_EQ(u32(b, 14), 40u);
    Decoded d;
    d.width = int(u32(b, 18));
    d.height = int(u32(b, 22));
    unsigned bits = u16(b, 28), compression = u32(b, 30);
    uint32_t colours = u32(b, 46), offset = u32(b, 10);
    if (bits == 24) {
        d.bytesPerPixel = 4;
        d.pixels.resize(size_t(d.width) * size_t(d.height) * 4);
        // Stored rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and occupy
        // 16.
        size_t pitch = (size_t(d.width) * 3 + 3) / 4 * 4;
        for (int y = 0; y < d.height; ++y) {
            for (int x = 0; x < d.width; ++x) {
                // The file keeps the bottom row first, so picture row 0 comes from the last stored
                // row.
                size_t at = offset + size_t(d.height - 1 - y) * pitch + size_t(x) * 3;
                uint8_t* p = &d.pixels[(size_t(y) * size_t(d.width) + size_t(x)) * 4];
                p[0] = b.at(at), p[1] = b.at(at + 1), p[2] = b.at(at + 2), p[3] = 255;
            }
        }
        return d;
    }
    d.bytesPerPixel = 1;
    // A count of 0 in the header stands for the full palette, 256 entries at 8 bits.
    uint32_t entries = colours ? colours : 1u << bits;
    for (uint32_t i = 0; i < entries; ++i) {
        // Entries are four bytes, blue, green, red and an unused one; reading them backwards gives
        // the red, green, blue order of `palette`.
        d.palette.push_back(b.at(54 + i * 4 + 2));
        d.palette.push_back(b.at(54 + i * 4 + 1));
        d.palette.push_back(b.at(54 + i * 4 + 0));
    }
    d.pixels.assign(size_t(d.width) * size_t(d.height), 0);
    if (compression == 0) {
        // The same padding counted in bits: 760 one-bit pixels fill 95 bytes and occupy 96.
        size_t pitch = (size_t(d.width) * bits + 31) / 32 * 4;
        for (int y = 0; y < d.height; ++y) {
            for (int x = 0; x < d.width; ++x) {
                size_t bit = size_t(x) * bits;
                uint8_t byte = b.at(offset + size_t(d.height - 1 - y) * pitch + bit / 8);
                // The leftmost pixel sits in the highest bits. At 1 bit, x = 0 shifts by 7 and x =
                // 7 by 0; at 8 bits the shift is 0 and the mask keeps the whole byte.
                d.pixels[size_t(y) * size_t(d.width) + size_t(x)] = uint8_t((byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
            }
        }
        return d;
    }
    size_t at = offset;
    // Run-length data starts at the bottom row and works upwards, so y counts down.
    int x = 0, y = d.height - 1;
    // Writes one pixel and steps right. It never wraps to the next row: only the end-of-row code
    // moves y, so a run that is too long throws.
    auto put = [&](unsigned v) {
        if (x >= d.width || y < 0)
            throw std::runtime_error("RLE pixel outside the picture");
        d.pixels[size_t(y) * size_t(d.width) + size_t(x++)] = uint8_t(v);
    };
    for (;;) {
        unsigned count = b.at(at++), value = b.at(at++);
        if (count) {
            // At 4 bits the value byte holds two pixels used in turn, high half first: count 3
            // with value 0x5A gives 5, 10, 5.
            for (unsigned i = 0; i < count; ++i)
                put(bits == 8 ? value : (i % 2 ? value & 15 : value >> 4));
        } else if (value == 0) {
            if (x != d.width)
                throw std::runtime_error("RLE row of the wrong length");
            x = 0, --y;
        } else if (value == 1) {
            // The last row has to be closed by this code alone. An end-of-row code before it would
            // already have moved y to -1 and would be refused here.
            if (x != d.width || y != 0)
                throw std::runtime_error("RLE picture ended early");
            return d;
        } else if (value == 2) {
            throw std::runtime_error("unexpected RLE delta");
        } else {
            size_t start = at;
            // Literal pixels: at 4 bits the even ones read the high half and leave `at` in place,
            // the odd ones read the low half and move on.
            for (unsigned i = 0; i < value; ++i)
                put(bits == 8 ? b.at(at++) : (i % 2 ? b.at(at++) & 15 : b.at(at) >> 4));
            // An odd count leaves the last byte half used, so it is stepped over, and the block is
            // then padded to an even length: 5 pixels take 3 bytes and 1 of padding.
            if (bits == 4 && value % 2)
                ++at;
            if ((at - start) % 2)
                ++at;
        }
    }
}

// PCX version 5: 8-bit one plane with the palette after the marker 12, 8-bit three planes, 1-bit four planes.
Decoded decodePcx(const Bytes& b, bool& indexed)
{
    EXPECT_EQ(b.at(0), 10);
    EXPECT_EQ(b.at(1), 5);
    EXPECT_EQ(b.at(2), 1);
    unsigned bits = b.at(3), planes = b.at(65), perLine = u16(b, 66);
    Decoded d;
    // The header gives the first and last column and row, both inclusive, hence the 1: columns 0
    // to 319 are 320 wide.
    d.width = int(u16(b, 8) - u16(b, 4) + 1);
    d.height = int(u16(b, 10) - u16(b, 6) + 1);
    size_t at = 128;
    // Unpacks one plane of one row. `length` is the stored line length, which may exceed the
    // width; the callers use only the first pixels and ignore the rest.
    auto line = [&](size_t length) {
        Bytes out;
        while (out.size() < length) {
            unsigned v = b.at(at++), n = 1;
            // A byte with both top bits set is a count in its low six bits, followed by the value:
            // 0xC5 0x07 gives five 7s. A pixel of 0xC0 or more therefore has to be stored as a
            // run, even when it occurs once.
            if (v >= 0xC0)
                n = v & 63, v = b.at(at++);
            if (out.size() + n > length)
                throw std::runtime_error("PCX run crosses a line");
            out.insert(out.end(), n, uint8_t(v));
        }
        return out;
    };
    indexed = !(bits == 8 && planes == 3);
    d.bytesPerPixel = indexed ? 1 : 4;
    d.pixels.resize(size_t(d.width) * size_t(d.height) * size_t(d.bytesPerPixel));
    for (int y = 0; y < d.height; ++y) {
        if (bits == 8 && planes == 1) {
            Bytes l = line(perLine);
            std::copy_n(l.begin(), d.width, d.pixels.begin() + y * d.width);
        } else if (bits == 8 && planes == 3) {
            // Planes come as red, green, blue, and go to bytes 2, 1 and 0 of each pixel.
            for (int c = 0; c < 3; ++c) {
                Bytes l = line(perLine);
                for (int x = 0; x < d.width; ++x)
                    d.pixels[(size_t(y) * size_t(d.width) + size_t(x)) * 4 + size_t(2 - c)] = l[size_t(x)];
            }
            for (int x = 0; x < d.width; ++x)
                d.pixels[(size_t(y) * size_t(d.width) + size_t(x)) * 4 + 3] = 255;
        } else {
            // Each plane adds one bit to the index, plane 0 the lowest: a pixel set in planes 0
            // and 2 gets index 5. The OR relies on the pixels having been zeroed by resize.
            for (unsigned p = 0; p < planes; ++p) {
                Bytes l = line(perLine);
                for (int x = 0; x < d.width; ++x)
                    d.pixels[size_t(y) * size_t(d.width) + size_t(x)] |= uint8_t(((l[size_t(x / 8)] >> (7 - x % 8)) & 1) << p);
            }
        }
    }
    if (bits == 8 && planes == 1) {
        EXPECT_EQ(b.at(at), 12) << "palette marker right after the pixels";
        d.palette.assign(b.begin() + long(at) + 1, b.begin() + long(at) + 1 + 768);
    } else if (bits == 1) {
        // The 16-colour palette lies in the header itself, 48 bytes from byte 16.
        d.palette.assign(b.begin() + 16, b.begin() + 64);
    }
    return d;
}

// Header fields as stored. In `imageType` the 8 bit marks run-length packing, so 10 is packed true
// colour and 2 the same unpacked. In `descriptor` bit 0x20 means that the top row comes first, and
// the low four bits give the number of alpha bits.
struct TgaInfo {
    unsigned imageType, depth, descriptor, mapType, mapLength, mapBits;
};

// TGA of every kind the show uses; rows come out top first whatever the file's origin.
Decoded decodeTga(const Bytes& b, TgaInfo& info)
{
    info = {b.at(2), b.at(16), b.at(17), b.at(1), u16(b, 5), b.at(7)};
    Decoded d;
    d.width = int(u16(b, 12));
    d.height = int(u16(b, 14));
    unsigned bpp = (info.depth + 7) / 8;
    d.bytesPerPixel = int(bpp);
    // The pixels or the colour map follow the 18-byte header and an optional text whose length is
    // in byte 0.
    size_t at = 18 + b.at(0);
    if (info.mapType == 1) {
        for (unsigned i = 0; i < info.mapLength; ++i) {
            d.palette.push_back(b.at(at + i * 3 + 2));
            d.palette.push_back(b.at(at + i * 3 + 1));
            d.palette.push_back(b.at(at + i * 3 + 0));
        }
        at += info.mapLength * info.mapBits / 8;
    }
    Bytes stored;
    size_t rowBytes = size_t(d.width) * bpp;
    for (int y = 0; y < d.height; ++y) {
        size_t rowEnd = stored.size() + rowBytes;
        while (stored.size() < rowEnd) {
            // Unpacked files have no packets, so a whole row is taken at once and the loop ends
            // for this row.
            if (!(info.imageType & 8)) {
                stored.insert(stored.end(), b.begin() + long(at), b.begin() + long(at + rowBytes));
                at += rowBytes;
                continue;
            }
            // The low seven bits are the count less one, the top bit marks a repeat: 0x83 is four
            // copies of the next pixel, 0x03 four separate pixels. Literals advance `at` inside
            // the loop, a repeat only once after it.
            unsigned c = b.at(at++), n = (c & 127) + 1;
            for (unsigned i = 0; i < n; ++i) {
                stored.insert(stored.end(), b.begin() + long(at), b.begin() + long(at + bpp));
                if (!(c & 128))
                    at += bpp;
            }
            if (c & 128)
                at += bpp;
            if (stored.size() > rowEnd)
                throw std::runtime_error("TGA packet crosses a row");
        }
    }
    // Holds only for files without a footer or any other trailing data.
    EXPECT_EQ(at, b.size()) << "no bytes after the pixels";
    bool topFirst = info.descriptor & 0x20;
    d.pixels.resize(stored.size());
    // `stored` is in file order; a file with its origin at the bottom is turned over here, so row
    // 0 takes its last stored row.
    for (int y = 0; y < d.height; ++y)
        std::copy_n(stored.begin() + long(size_t(topFirst ? y : d.height - 1 - y) * rowBytes), rowBytes,
                    d.pixels.begin() + long(size_t(y) * rowBytes));
    return d;
}

// True when in each row the pixel at x equals the one half a width further on: in a 640-wide
// strip, columns 0 to 319 repeat as 320 to 639. A scroll can then jump back by half the width
// without a visible seam.
bool halvesIdentical(const Decoded& d)
{
    size_t half = size_t(d.width / 2) * size_t(d.bytesPerPixel);
    for (int y = 0; y < d.height; ++y) {
        if (!std::equal(d.row(y), d.row(y) + half, d.row(y) + half))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------

struct ImageCase {
    const char* file;
    int width, height;
    const char* layout;  // what the header must say
};

// The words after the format are bits and compression for BMP, with the colour count if the
// palette is not full; bits and planes for PCX; image type, depth and origin for TGA; coding and
// component count for JPEG.
const ImageCase imageCases[] = {
    {"Back.bmp", 640, 240, "bmp 24 0"},         {"FireClouds.bmp", 640, 240, "bmp 8 1"},
    {"FireFront1.bmp", 110, 240, "bmp 4 2"},    {"LittleSun.bmp", 320, 240, "bmp 8 0 64"},
    {"system.bmp", 760, 8, "bmp 1 0"},          {"FuzzMask.pcx", 320, 240, "pcx 8 1"},
    {"FireHorizont.pcx", 320, 240, "pcx 8 3"},  {"AmebaBack.pcx", 320, 240, "pcx 1 4"},
    {"flare.tga", 256, 192, "tga 10 32 bottom"}, {"RedMoon.tga", 320, 240, "tga 2 24 bottom"},
    {"p.tga", 32, 32, "tga 11 8 top"},           {"FireFront.tga", 110, 240, "tga 10 24 bottom"},
    {"NovaBrillo.tga", 64, 64, "tga 9 8 top"},   {"AlienBack.tga", 640, 240, "tga 10 16 bottom"},
    {"panel.tga", 320, 240, "tga 2 32 top"},     {"Front.jpg", 320, 240, "jpg baseline 3"},
    {"NovaAura.jpg", 320, 240, "jpg baseline 1"}, {"AlienFront.jpg", 320, 240, "jpg progressive 3"},
};

// The JPEG frame header: start-of-frame 0 (baseline) or 2 (progressive), size and components.
std::string jpegLayout(const Bytes& b, int& width, int& height)
{
    // Starts after the two-byte start marker. Each segment is a two-byte marker and a
    // high-byte-first length that counts itself but not the marker, hence the step of 2 + length.
    size_t at = 2;
    while (at + 4 < b.size()) {
        unsigned marker = b.at(at + 1), length = unsigned(b.at(at + 2)) << 8 | b.at(at + 3);
        if (marker == 0xC0 || marker == 0xC2) {
            // Height comes before width, after one byte of sample precision.
            height = int(unsigned(b.at(at + 5)) << 8 | b.at(at + 6));
            width = int(unsigned(b.at(at + 7)) << 8 | b.at(at + 8));
            return std::string(marker == 0xC0 ? "jpg baseline " : "jpg progressive ") + std::to_string(b.at(at + 9));
        }
        at += 2 + length;
    }
    return "no frame header";
}

class ImageFile : public testing::TestWithParam<ImageCase> {};

// Rebuilds the layout text from the raw header fields and compares it with the table. BMP, PCX and
// TGA files are also decoded in full, so a damaged pixel stream fails here too; for JPEG only the
// headers are walked.
TEST_P(ImageFile, HasItsLayoutAndSize)
{
    const ImageCase& c = GetParam();
    Bytes b = dataFile(c.file);
    std::string ext = fs::path(c.file).extension().string(), layout;
    int width = 0, height = 0;
    if (ext == ".bmp") {
        layout = "bmp " + std::to_string(u16(b, 28)) + " " + std::to_string(u32(b, 30));
        // Appended only when the palette is shorter than the depth allows: 64 colours at 8 bits
        // give "bmp 8 0 64", while 0 or 256 add nothing.
        if (u32(b, 46) && u32(b, 46) != 1u << u16(b, 28))
            layout += " " + std::to_string(u32(b, 46));
        Decoded d = decodeBmp(b);
        width = d.width, height = d.height;
    } else if (ext == ".pcx") {
        layout = "pcx " + std::to_string(b.at(3)) + " " + std::to_string(b.at(65));
        bool indexed = false;
        Decoded d = decodePcx(b, indexed);
        width = d.width, height = d.height;
    } else if (ext == ".tga") {
        TgaInfo info{};
        Decoded d = decodeTga(b, info);
        layout = "tga " + std::to_string(info.imageType) + " " + std::to_string(info.depth) +
                 (info.descriptor & 0x20 ? " top" : " bottom");
        width = d.width, height = d.height;
    } else {
        layout = jpegLayout(b, width, height);
    }
    EXPECT_EQ(layout, c.layout);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
}

// Test names may hold only letters, digits and underscores, so Back.bmp becomes Back_bmp.
INSTANTIATE_TEST_SUITE_P(Composed, ImageFile, testing::ValuesIn(imageCases), [](const auto& info) {
    std::string name = info.param.file;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

TEST(ImageProperties, ScrollingStripsHaveIdenticalHalves)
{
    for (const char* file : {"Back.bmp", "FireClouds.bmp"}) {
        Decoded d = decodeBmp(dataFile(file));
        EXPECT_TRUE(halvesIdentical(d)) << file;
    }
}

TEST(ImageProperties, DissolveMaskIsIndexedGreyWithEveryLevelUsedEvenly)
{
    bool indexed = false;
    Decoded mask = decodePcx(dataFile("FuzzMask.pcx"), indexed);
    // Stops the test here if the mask has no palette to index, since the loop below depends on it.
    ASSERT_TRUE(indexed);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(mask.palette.at(size_t(i) * 3), i);
        EXPECT_EQ(mask.palette.at(size_t(i) * 3 + 2), i);
    }
    // The burn eats the same area in every moment: each level covers 1/256 of the frame.
    std::vector<int> histogram(256);
    for (uint8_t v : mask.pixels)
        ++histogram[v];
    // 320 x 240 is 76800 pixels, and 76800 / 256 levels is 300 each; one pixel of rounding either
    // way is allowed.
    for (int level = 0; level < 256; ++level)
        EXPECT_NEAR(histogram[size_t(level)], 300, 1) << level;
    // The moon in the middle burns last.
    EXPECT_GT(mask.at(160, 118), 200);
    EXPECT_LT(mask.at(2, 2), 128);
}

TEST(ImageProperties, OverlaysCarryTranslucentAlpha)
{
    for (const char* file : {"flare.tga", "panel.tga"}) {
        TgaInfo info{};
        Decoded d = decodeTga(dataFile(file), info);
        EXPECT_EQ(info.descriptor & 15, 8u) << file << ": eight alpha bits";
        int clear = 0, partial = 0;
        // Visits the alpha byte of each four-byte pixel. Fully opaque pixels count as neither
        // clear nor partial.
        for (size_t i = 3; i < d.pixels.size(); i += 4) {
            clear += d.pixels[i] == 0;
            partial += d.pixels[i] > 0 && d.pixels[i] < 255;
        }
        EXPECT_GT(clear, 1000) << file << ": parts that leave the frame alone";
        EXPECT_GT(partial, 1000) << file << ": translucent parts";
    }
    // The panel is translucent at its centre; the frame's corner is untouched.
    TgaInfo info{};
    Decoded panel = decodeTga(dataFile("panel.tga"), info);
    EXPECT_EQ(panel.at(0, 0, 3), 0);
    EXPECT_GT(panel.at(40, 120, 3), 100);
    EXPECT_LT(panel.at(40, 120, 3), 220);
}

TEST(ImageProperties, SpriteIsAPowerOfTwoGlowBlackAtItsEdges)
{
    TgaInfo info{};
    Decoded p = decodeTga(dataFile("p.tga"), info);
    // A power of two has a single bit set, so v & (v - 1) clears it: 32 & 31 is 0, but 33 & 32 is
    // 32.
    auto powerOfTwo = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
    EXPECT_TRUE(powerOfTwo(p.width));
    EXPECT_TRUE(powerOfTwo(p.height));
    // One index serves for columns and rows, which works because the sprite is square, 32 x 32 in
    // the table above.
    for (int i = 0; i < p.width; ++i) {
        EXPECT_EQ(p.at(i, 0), 0);
        EXPECT_EQ(p.at(0, i), 0);
        EXPECT_EQ(p.at(i, p.height - 1), 0);
    }
    EXPECT_GT(p.at(16, 16), 230);
}

// RGB rows of a JPEG file, through libjpeg as the engine reads it.
Decoded decodeJpeg(const fs::path& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("missing " + path.string());
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Has to stand between these two calls: jpeg_read_header sets the default colour space, and
    // jpeg_start_decompress fixes the output format.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Decoded d;
    d.width = int(info.output_width);
    d.height = int(info.output_height);
    d.bytesPerPixel = 3;
    d.pixels.resize(size_t(d.width) * size_t(d.height) * 3);
    // jpeg_read_scanlines moves output_scanline on by itself, so the row address is worked out
    // afresh on each pass.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &d.pixels[size_t(info.output_scanline) * size_t(d.width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return d;
}

TEST(ImageProperties, DrawingModesLeaveTheSceneAloneWhereMeant)
{
    // Dodged with entry 0 at 0, a black channel blackens: the skies of both foregrounds stay above 0 so that what
    // is behind them shows, while their land is black.
    for (const char* file : {"Front.jpg", "AlienFront.jpg"}) {
        Decoded front = decodeJpeg(fs::path(BRISAS_DATA_DIR) / file);
        int zeros = 0;
        for (int y = 0; y < 16; ++y) {  // above the highest mast
            // Runs over single channels, three bytes per pixel, because one zero channel is enough
            // to blacken that colour.
            for (int x = 0; x < front.width * 3; ++x)
                zeros += front.row(y)[x] == 0;
        }
        EXPECT_EQ(zeros, 0) << file;
        // JPEG is lossy, so the land may be slightly off black: red and green together may reach
        // 7.
        EXPECT_LT(front.at(160, front.height - 1, 0) + front.at(160, front.height - 1, 1), 8) << file;
    }
    // The flames are dodged with entry 0 at 255: black where they leave the clouds alone.
    TgaInfo info{};
    Decoded flames = decodeTga(dataFile("FireFront.tga"), info);
    EXPECT_EQ(flames.at(0, 0) + flames.at(0, 0, 1) + flames.at(0, 0, 2), 0);
    EXPECT_GT(flames.at(flames.width - 1, flames.height - 1, 2), 200);
    // The rocks are multiplied: white leaves the clouds alone.
    Decoded rocks = decodeBmp(dataFile("FireFront1.bmp"));
    // The pixel is a palette index; times three it finds that entry's red, green and blue.
    const uint8_t* white = &rocks.palette.at(size_t(rocks.at(rocks.width - 1, 0)) * 3);
    EXPECT_EQ(white[0] + white[1] + white[2], 3 * 255);
}

// ---------------------------------------------------------------------------------------------------------------
// Descriptions, read with a plain evaluator of the linear curves.

struct Curve {
    // Stays true for a description without a wrapping line, so such a curve holds its end values.
    bool clamp = true;
    std::map<int, float> keys;

    // Evaluates the curve at t, and needs at least one key. Beyond the last key a clamped curve
    // holds its last value and a repeating one starts over: with keys at 0 and 500, t = 750 reads
    // 250.
    float value(int t) const
    {
        int first = keys.begin()->first, last = keys.rbegin()->first;
        if (t < first || t > last) {
            // A curve with a single key has no length to repeat, and the remainder below would
            // divide by zero, so it is held as well.
            if (clamp || first == last)
                t = t < first ? first : last;
            else
                t = first + (t - first) % (last - first);
        }
        // t now lies between the first and last key, so a key at or after it is found. An exact
        // hit returns the stored value without arithmetic, which matters to the tests that compare
        // with exactly 0 and 1.
        auto hi = keys.lower_bound(t);
        if (hi->first == t)
            return hi->second;
        auto lo = std::prev(hi);
        // Between keys 0 at 1000 and 100 at 1200, t = 1050 gives 0 + 100 * 50 / 200 = 25.
        return float(lo->second + (hi->second - lo->second) * float(t - lo->first) / float(hi->first - lo->first));
    }
};

// Parses one description: the dim, interp and wrapping lines are settings, blank lines are
// skipped, and any other line is a key time and its value. A line starting with some other word
// makes std::stoi throw and fails the test.
Curve readCurve(const std::string& file)
{
    Bytes b = dataFile(file);
    std::istringstream in(std::string(b.begin(), b.end()));
    std::string line;
    Curve c;
    bool dim = false, linear = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first))
            continue;
        if (first == "dim")
            dim = true;
        else if (first == "interp")
            linear = line == "interp linear";
        else if (first == "wrapping")
            c.clamp = line == "wrapping clamp";
        else {
            int value = 0;
            words >> value;
            // Key values are whole numbers, so a 0.5 in the cases below can only come from
            // interpolation. A repeated time keeps its first value.
            c.keys.emplace(std::stoi(first), float(value));
        }
    }
    // The evaluator knows only linear interpolation, so a curve of another kind would give
    // meaningless values.
    EXPECT_TRUE(dim && linear) << file;
    EXPECT_FALSE(c.keys.empty()) << file;
    return c;
}

struct CurveCase {
    const char* file;
    int time;
    float value;
};

const CurveCase curveCases[] = {
    {"flare.mcv", 5000, 0},       {"flare.mcv", 5400, 1},        {"flare.mcv", 7500, 0},
    {"FuzzLogo.mcv", 13999, 0},   {"FuzzLogo.mcv", 24000, 366},  {"FuzzLogo.mcv", 30000, 366},
    {"cloudsFade.mcv", 0, 0},     {"cloudsFade.mcv", 1500, 0.5f}, {"cloudsFade.mcv", 9000, 1},
    {"FireHIn.mcv", 21000, 1},    {"FireHIn.mcv", 23000, 0.5f},  {"FireHIn.mcv", 25000, 0},
    {"MoonToFire.mcv", 47000, 0}, {"MoonToFire.mcv", 48400, 1},  {"MoonToFire.mcv", 51000, 0},
};

TEST(Curves, HoldTheirKeyValues)
{
    for (const CurveCase& c : curveCases)
        EXPECT_FLOAT_EQ(readCurve(c.file).value(c.time), c.value) << c.file << " at " << c.time;
}

TEST(CurveTable, PulsesOnTheBeatDuringTheMetaballsAndRollsFasterAtTheEnd)
{
    Bytes b = dataFile("bups.mct");
    std::istringstream in(std::string(b.begin(), b.end()));
    std::map<std::string, Curve> curves;
    std::map<int, std::string> events;
    std::string line;
    bool declarations = true;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string a, c;
        // The first line with fewer than two words ends the declarations. Before it a line pairs a
        // name with a curve file, after it a start time with a declared name; later blank lines
        // are merely skipped.
        if (!(words >> a >> c)) {
            declarations = false;
            continue;
        }
        if (declarations)
            curves[a] = readCurve(c + ".mcv");
        else
            events[std::stoi(a)] = c;
    }
    ASSERT_FALSE(events.empty());
    // The event in force is the last one starting at or before t, or the first one if none has
    // started yet. Its curve runs on time counted from the event's start, and an undeclared name
    // throws.
    auto value = [&](int t) {
        auto e = events.upper_bound(t);
        e = e == events.begin() ? e : std::prev(e);
        return curves.at(e->second).value(t - e->first);
    };
    // Counts the milliseconds at which the value is exactly 1, so a pulse counts once only if its
    // top lasts a single millisecond. `to` is excluded, which keeps neighbouring ranges from
    // counting the same peak twice.
    auto peaks = [&](int from, int to) {
        int count = 0;
        for (int t = from; t < to; ++t)
            count += value(t) == 1.0f;
        return count;
    };
    // Quiet outside the scene (73 to 93 s).
    EXPECT_EQ(peaks(0, 73000), 0);
    EXPECT_EQ(peaks(93000, 165000), 0);
    // One pulse on each beat (120 a minute), at the beat.
    for (int beat = 73000; beat < 89000; beat += 500) {
        EXPECT_EQ(peaks(beat, beat + 500), 1) << beat;
        EXPECT_EQ(value(beat), 0.0f);
        EXPECT_GT(value(beat + 20), 0.9f);
        EXPECT_EQ(value(beat + 250), 0.0f);
    }
    // Two seconds with 8 pulses, then two with 16: on average one every 250 ms, then every 125 ms,
    // against 500 ms before.
    EXPECT_EQ(peaks(89000, 91000), 8);
    EXPECT_EQ(peaks(91000, 93000), 16);
}

TEST(Font, ListsEveryPrintableCodeAtItsCellOfTheStrip)
{
    Bytes b = dataFile("system.mft");
    std::string text(b.begin(), b.end());
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // these lines.
    EXPECT_EQ(text.rfind("direction horizontal\ntargetscreenwidth 320\ntargetscreenheight 240\n\n", 0), 0u);
    for (int code = 32; code <= 126; ++code) {
        // The newlines on both sides make the whole line match, so an offset of 26 cannot pass for
        // 264. 'A' is code 65 and has to stand at (65 - 32) * 8 = 264.
        std::string line = "\n'" + std::string(1, char(code)) + "' " + std::to_string((code - 32) * 8) + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << "glyph " << code;
    }
    Decoded strip = decodeBmp(dataFile("system.bmp"));
    EXPECT_EQ(strip.width, 95 * 8);
    // The space is blank, 'A' has ink; ink is index 1 (white), the ground index 0 (black), as the keyed copy wants.
    int space = 0, letter = 0;
    // Pixels are indices 0 or 1, so each sum is the number of inked pixels in an 8 x 8 cell.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            space += strip.at(x, y);
            letter += strip.at(('A' - 32) * 8 + x, y);
        }
    }
    EXPECT_EQ(space, 0);
    EXPECT_GT(letter, 10);
    EXPECT_EQ(strip.palette.at(0), 0);
    EXPECT_EQ(strip.palette.at(3), 255);
}

TEST(Composer, WritesTheSameBytesEveryRunQuickly)
{
    fs::path composer = fs::path(BRISAS_BINARY_DIR) / "tools/assets/brisas-assets-composer";
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("brisas-assets-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto start = std::chrono::steady_clock::now();
    // std::system waits for the composer to end, so the time measured covers its whole run. A
    // failed run stops the test before any file is compared.
    ASSERT_EQ(std::system((composer.string() + " " + dir.string()).c_str()), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);
    // Goes through what was written: a file that differs from the data directory fails the
    // comparison, and one that is not there makes dataFile throw.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(readFile(entry.path()), dataFile(entry.path().filename().string())) << entry.path().filename();
    }
    // The loop above sees only files that exist, so a picture the composer did not write is caught
    // here.
    for (const ImageCase& c : imageCases)
        EXPECT_TRUE(fs::exists(dir / c.file)) << c.file;
    fs::remove_all(dir);
}

}  // namespace
