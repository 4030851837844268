// Tests of the PCX and TGA readers on files made here: every layout, padded rows, origins,
// colour maps, run-length packets and the malformed cases.
#include <gtest/gtest.h>

#include "files/ImageReaders.h"
#include "tests/files/FilesTestSupport.h"

using namespace Manta;
using namespace FilesTest;

namespace {

Bytes pcxHeader(uint32_t bits, uint32_t planes, uint32_t width, uint32_t height, uint32_t bytesPerLine) {
    Bytes h = {10, 5, 1, uint8_t(bits)};
    put16(h, 0);
    put16(h, 0);
    put16(h, width - 1);
    put16(h, height - 1);
    put32(h, 0);
    for (int i = 0; i < 16; ++i) append(h, {uint8_t(10 * i), uint8_t(i), uint8_t(200 - i)});
    put8(h, 0);
    put8(h, planes);
    put16(h, bytesPerLine);
    h.resize(128);
    return h;
}

Bytes pcxPalette() {
    Bytes p = {12};
    for (int i = 0; i < 256; ++i) append(p, {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    return p;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes pixelsOf(const Bitmap& b) { return Bytes(b.pixels(), b.pixels() + b.byteSize); }

void loadPcx(const Bytes& file, Bitmap& b) { noThrow([&] { readBytes(readPcx, file, b, "test.pcx"); }); }
void loadTga(const Bytes& file, Bitmap& b) { noThrow([&] { readBytes(readTga, file, b, "test.tga"); }); }

std::string pcxFailure(const Bytes& file) {
    Bitmap b;
    return thrownMessage([&] { readBytes(readPcx, file, b); });
}
std::string tgaFailure(const Bytes& file) {
    Bitmap b;
    return thrownMessage([&] { readBytes(readTga, file, b); });
}

Bytes tgaHeader(uint32_t idLength, uint32_t mapType, uint32_t type, uint32_t mapLength, uint32_t entrySize,
                uint32_t width, uint32_t height, uint32_t depth, uint32_t descriptor) {
    Bytes h = {uint8_t(idLength), uint8_t(mapType), uint8_t(type)};
    put16(h, 0);
    put16(h, mapLength);
    put8(h, entrySize);
    put32(h, 0);
    put16(h, width);
    put16(h, height);
    put8(h, depth);
    put8(h, descriptor);
    return h;
}

}  // namespace

TEST(PcxReader, EightBitsOnePlaneWithRunsAndThePaletteAfterTheData) {
    // Row 0: a run of 192 (count 0) yields nothing, then a run of 3 crossing the row end (width 2):
    // its excess is lost and row 1 starts with the next byte.
    const Bytes data = {192, 99, 0xC3, 7, 5, 0xC2, 6};
    Bitmap b;
    loadPcx(pcxHeader(8, 1, 2, 2, 2) + data + pcxPalette() + Bytes(5, 0x55), b);
    EXPECT_EQ(b.format.config, Indexed24);
    EXPECT_EQ(pixelsOf(b), (Bytes{7, 7, 5, 6}));
    // Entry 1 is red 1, green 254, blue 0, stored blue first.
    EXPECT_EQ(b.palette()[3], 0);
    EXPECT_EQ(b.palette()[4], 254);
    EXPECT_EQ(b.palette()[5], 1);
}

TEST(PcxReader, PaddedRowsDecodeStraight) {
    // Width 3, bytes per line 4: the fourth byte of each row is padding.
    const Bytes data = {1, 2, 3, 0, 4, 5, 6, 0};
    Bitmap b;
    loadPcx(pcxHeader(8, 1, 3, 2, 4) + data + pcxPalette(), b);
    EXPECT_EQ(pixelsOf(b), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(PcxReader, ThreePlanesBecomeBlueGreenRed) {
    // Width 1, bytes per line 2: red, green and blue planes of two bytes each.
    const Bytes data = {10, 0, 20, 0, 30, 0};
    Bitmap b;
    loadPcx(pcxHeader(8, 3, 1, 1, 2) + data, b);
    EXPECT_EQ(b.format.config, Rgb888);
    EXPECT_EQ(pixelsOf(b), (Bytes{30, 20, 10}));
}

TEST(PcxReader, OneBitFourPlanesGiveSixteenIndexes) {
    // 16 pixels, bytes per line 2: plane p holds bit p of each pixel's index, which is x. The
    // byte 0xFF has to be written as a run of one.
    const Bytes data = {0x55, 0x55, 0x33, 0x33, 0x0F, 0x0F, 0x00, 0xC1, 0xFF};
    Bitmap b;
    loadPcx(pcxHeader(1, 4, 16, 1, 2) + data, b);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(b.pixels()[x], x) << x;
    EXPECT_EQ(b.palette()[3 * 15], 200 - 15);
    EXPECT_EQ(b.palette()[3 * 15 + 2], 150);
    EXPECT_EQ(b.palette()[3 * 16], 0);
}

// Fewer planes than four, and a width that ends inside a byte: the last byte's low bits and
// the row padding give no pixels.
TEST(PcxReader, OneBitPlanesEndingInsideAByte) {
    const uint32_t width = 13, height = 2, bytesPerLine = 3;
    for (uint32_t planes = 1; planes <= 4; ++planes) {
        SCOPED_TRACE(::testing::Message() << planes << " planes");
        Bytes data;
        std::vector<uint8_t> plane[2][4];
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t p = 0; p < planes; ++p)
                for (uint32_t j = 0; j < bytesPerLine; ++j) {
                    const uint8_t v = uint8_t((37 * p + 101 * y + 59 * j) ^ 0xA5);
                    plane[y][p].push_back(v);
                    if (v >= 192) put8(data, 0xC1);  // a run of one
                    put8(data, v);
                }
        Bitmap b;
        loadPcx(pcxHeader(1, planes, width, height, bytesPerLine) + data, b);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t want = 0;
                for (uint32_t p = 0; p < planes; ++p) want |= ((plane[y][p][x >> 3] >> (7 - (x & 7))) & 1) << p;
                ASSERT_EQ(b.row(y)[x], want) << "x " << x << " y " << y;
            }
    }
}

TEST(PcxReader, MalformedFilesAreRefused) {
    const std::string header = "PCX: Bad file data format: PCX::Header::check()";
    const Bytes body = Bytes(8, 0) + pcxPalette();
    const struct Case {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"manufacturer", [&] { Bytes b = pcxHeader(8, 1, 2, 2, 2) + body; b[0] = 11; return b; }(), header},
        {"version", [&] { Bytes b = pcxHeader(8, 1, 2, 2, 2) + body; b[1] = 3; return b; }(), header},
        {"encoding", [&] { Bytes b = pcxHeader(8, 1, 2, 2, 2) + body; b[2] = 0; return b; }(), header},
        {"8 bits, 2 planes", pcxHeader(8, 2, 2, 2, 2) + body, header},
        {"1 bit, 5 planes", pcxHeader(1, 5, 2, 2, 2) + body, header},
        {"1 bit, 0 planes", pcxHeader(1, 0, 2, 2, 2) + body, header},
        {"bytes per line short", pcxHeader(8, 1, 4, 2, 3) + body, header},
        {"4 bits", pcxHeader(4, 1, 2, 2, 2) + body, "PCX: Bad file data format: PCX::load(): bitsPerPixel not supported"},
        {"2 bits", pcxHeader(2, 1, 2, 2, 2) + body, "PCX: Bad file data format: PCX::load(): bitsPerPixel not supported"},
        {"huge", pcxHeader(8, 3, 16000, 16000, 16000) + body,
         "PCX: Bad file data format: PCX::load(): image data shorter than its header says"},
        {"palette marker", pcxHeader(8, 1, 2, 2, 2) + Bytes{1, 2, 3, 4, 13} + Bytes(768),
         "PCX: Unknown file data format: PCX::load8(ifstream&, Bitmap&, Header&)"},
        {"palette cut", [&] { Bytes b = pcxHeader(8, 1, 2, 2, 2) + Bytes(4) + pcxPalette(); b.pop_back(); return b; }(),
         "Error reading"},
        {"runs end early", pcxHeader(8, 3, 200, 2, 200) + Bytes{0xC5, 1} + Bytes(40, 0xC0),
         "Error reading"},
    };
    for (const Case& c : cases) EXPECT_EQ(pcxFailure(c.file), c.expected) << c.what;
}

TEST(TgaReader, TrueColourOriginsAndTheImageId) {
    // 2 × 2 pixels of 24 bits, stored rows A B / C D; the image ID comes first and is dropped.
    const Bytes stored = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    const struct {
        uint32_t descriptor;
        Bytes expected;
    } rows[] = {
        {0x00, {3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}},  // bottom-left: first stored row is the last
        {0x20, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}},  // top-left: straight
        {0x10, {4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1}},  // bottom-right
        {0x30, {2, 2, 2, 1, 1, 1, 4, 4, 4, 3, 3, 3}},  // top-right
    };
    for (const auto& row : rows) {
        Bitmap b;
        loadTga(tgaHeader(3, 0, 2, 0, 0, 2, 2, 24, row.descriptor) + Bytes{'i', 'd', '!'} + stored, b);
        EXPECT_EQ(b.format.config, Rgb888);
        EXPECT_EQ(pixelsOf(b), row.expected) << "descriptor " << row.descriptor;
    }
}

TEST(TgaReader, DepthsGiveTheirCodes) {
    Bitmap b;
    loadTga(tgaHeader(0, 0, 2, 0, 0, 1, 1, 32, 0x28) + Bytes{1, 2, 3, 200}, b);
    EXPECT_EQ(b.format.config, Argb8888);
    EXPECT_EQ(pixelsOf(b), (Bytes{1, 2, 3, 200}));
    for (uint32_t depth : {15u, 16u}) {
        loadTga(tgaHeader(0, 0, 2, 0, 0, 2, 1, depth, 0x20) + Bytes{0x1F, 0x7C, 0xE0, 0x03}, b);
        EXPECT_EQ(b.format.config, Rgb555) << depth;
        EXPECT_EQ(pixelsOf(b), (Bytes{0x1F, 0x7C, 0xE0, 0x03})) << depth;
    }
    // A colour map in front of true-colour pixels is skipped, 15-bit entries taking two bytes.
    loadTga(tgaHeader(0, 1, 2, 3, 15, 1, 1, 24, 0) + Bytes(6, 0xEE) + Bytes{7, 8, 9}, b);
    EXPECT_EQ(pixelsOf(b), (Bytes{7, 8, 9}));
}

TEST(TgaReader, PalettesOfIndexedImages) {
    Bitmap b;
    // Greyscale without a map: the grey ramp.
    loadTga(tgaHeader(0, 0, 3, 0, 0, 2, 1, 8, 0x20) + Bytes{0, 200}, b);
    EXPECT_EQ(b.format.config, Indexed24);
    EXPECT_EQ(b.palette()[3 * 200 + 1], 200);
    // 15- and 16-bit entries widen each 5-bit field v to 8 bits as (v << 3) | (v >> 2).
    for (uint32_t entrySize : {15u, 16u}) {
        loadTga(tgaHeader(0, 1, 1, 3, entrySize, 1, 1, 8, 0x20) + Bytes{0xFF, 0x7F, 0x21, 0x04, 0xB0, 0x50} + Bytes{1}, b);
        EXPECT_EQ(Bytes(b.palette(), b.palette() + 9), (Bytes{255, 255, 255, 8, 8, 8, 132, 41, 165})) << entrySize;
    }
    // 32-bit entries drop their fourth byte; a map over 256 entries keeps the first 256.
    Bytes map;
    for (int i = 0; i < 300; ++i) append(map, {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), 0xAA});
    loadTga(tgaHeader(0, 1, 1, 300, 32, 1, 1, 8, 0x20) + map + Bytes{255}, b);
    EXPECT_EQ(b.pixels()[0], 255);
    EXPECT_EQ(Bytes(b.palette() + 3 * 255, b.palette() + 3 * 256), (Bytes{255, 0, 1}));
    // 24-bit entries are copied.
    loadTga(tgaHeader(0, 1, 9, 1, 24, 2, 1, 8, 0x20) + Bytes{5, 6, 7} + Bytes{0x81, 0}, b);
    EXPECT_EQ(Bytes(b.palette(), b.palette() + 3), (Bytes{5, 6, 7}));
    EXPECT_EQ(pixelsOf(b), (Bytes{0, 0}));
}

TEST(TgaReader, RunLengthPacketsRunAcrossRows) {
    // 3 × 2 pixels: a run of four (crossing into the second row), then a raw packet of two.
    const Bytes data = {0x83, 9, 9, 9, 0x01, 1, 1, 1, 2, 2, 2};
    Bitmap b;
    loadTga(tgaHeader(0, 0, 10, 0, 0, 3, 2, 24, 0x20) + data, b);
    EXPECT_EQ(pixelsOf(b), (Bytes{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1, 1, 1, 2, 2, 2}));
}

TEST(TgaReader, MalformedFilesAreRefused) {
    const std::string header = "TGA: Bad file data format: TGA::Header::check()";
    const struct Case {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"map type", tgaHeader(0, 2, 2, 0, 0, 1, 1, 24, 0) + Bytes(3), header},
        {"image type", tgaHeader(0, 0, 4, 0, 0, 1, 1, 24, 0) + Bytes(3), header},
        {"zero width", tgaHeader(0, 0, 2, 0, 0, 0, 1, 24, 0) + Bytes(3), header},
        {"map entry size", tgaHeader(0, 1, 1, 2, 8, 1, 1, 8, 0) + Bytes(3),
         "TGA: Bad file data format: TGA::readHeader(): colorMapEntrySize not supported"},
        {"indexed depth", tgaHeader(0, 0, 3, 0, 0, 1, 1, 16, 0) + Bytes(2),
         "TGA: Bad file data format: TGA::load8(): P\xEExel depth no soportado"},
        {"true-colour depth", tgaHeader(0, 0, 2, 0, 0, 1, 1, 8, 0) + Bytes(3),
         "TGA: Bad file data format: TGA::load(): pixelDepth not supported"},
        {"interleave", tgaHeader(0, 0, 2, 0, 0, 1, 1, 24, 0x40) + Bytes(3),
         "TGA: Bad file data format: TGA::load24(): Entrelazado no soportado"},
        {"pixels missing", tgaHeader(0, 0, 2, 0, 0, 100, 100, 24, 0) + Bytes(3),
         "TGA: Bad file data format: TGA::load(): image data shorter than its header says"},
        {"packet past the image", tgaHeader(0, 0, 10, 0, 0, 2, 1, 24, 0) + Bytes{0x82, 1, 2, 3},
         "TGA: Bad file data format: TGA::load(): run-length packet past the end of the image"},
        {"packets end early", tgaHeader(0, 0, 10, 0, 0, 3, 1, 24, 0) + Bytes{0x80, 1, 2, 3, 0x00}, "Error reading"},
    };
    for (const Case& c : cases) EXPECT_EQ(tgaFailure(c.file), c.expected) << c.what;
}
