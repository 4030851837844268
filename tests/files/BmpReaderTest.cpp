// Tests of the BMP reader on files made here: every depth and compression, both header kinds,
// top-down rows, and the malformed cases.
#include <gtest/gtest.h>

#include "files/ImageReaders.h"
#include "tests/files/FilesTestSupport.h"

using namespace Manta;
using namespace FilesTest;

namespace {

// The defaults describe an uncompressed 8-bit picture of one pixel with a 40-byte info header; a
// test sets only what it is about. A negative height asks for top-down rows.
struct BmpSpec {
    uint32_t bits = 8;
    int32_t width = 1, height = 1;
    uint32_t compression = 0;
    // A value other than 0 goes into the header as it is. With 0, the header gets paletteEntries
    // unless the palette is full: 4 entries at 8 bits write 4, but 16 entries at 4 bits write 0.
    uint32_t coloursUsed = 0;
    uint32_t paletteEntries = 0;  // entries written; entry i is (i, 2i, 3i) as blue, green, red
    uint32_t infoSize = 40;
    Bytes pixels;
};

// Builds the info header and the palette first, because the file header needs their sizes for the
// pixel offset. Nothing is checked here, so the malformed cases can be made with it too.
Bytes makeBmp(const BmpSpec& s) {
    Bytes info;
    // The 12-byte header has 16-bit sizes and no fields for compression or colour count, so those
    // two settings have no effect with it.
    if (s.infoSize == 12) {
        put32(info, 12);
        put16(info, uint32_t(s.width));
        put16(info, uint32_t(s.height));
        put16(info, 1);
        put16(info, s.bits);
    } else {
        put32(info, s.infoSize);
        put32(info, uint32_t(s.width));
        // The cast keeps the two's complement bits: a height of -2 is written as 0xFFFFFFFE.
        put32(info, uint32_t(s.height));
        put16(info, 1);
        put16(info, s.bits);
        put32(info, s.compression);
        put32(info, uint32_t(s.pixels.size()));
        put32(info, 2835);
        put32(info, 2835);
        // Fewer entries than the depth allows need their count in the header.
        put32(info, s.coloursUsed || s.paletteEntries == (1u << s.bits) ? s.coloursUsed : s.paletteEntries);
        put32(info, 0);
        info.resize(s.infoSize);
    }
    Bytes palette;
    for (uint32_t i = 0; i < s.paletteEntries; ++i) {
        append(palette, {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
        // Palette entries are four bytes after the longer header and three after the 12-byte one.
        // The filler is not 0, so a reader taking the wrong entry size gets visibly wrong colours.
        if (s.infoSize != 12) put8(palette, 0xEE);
    }
    // The file header is 14 bytes long: with a 40-byte info header and 4 palette entries the
    // pixels start at 14 + 40 + 16 = 70.
    const uint32_t offset = uint32_t(14 + info.size() + palette.size());
    Bytes file = {'B', 'M'};
    put32(file, uint32_t(offset + s.pixels.size()));
    put32(file, 0);
    put32(file, offset);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), s.pixels.begin(), s.pixels.end());
    return file;
}

void load(const Bytes& file, Bitmap& bitmap) { readBytes(readBmp, file, bitmap, "test.bmp"); }
void loadGood(const Bytes& file, Bitmap& bitmap) { noThrow([&] { load(file, bitmap); }); }

std::string failure(const Bytes& file) {
    Bitmap bitmap;
    return thrownMessage([&] { load(file, bitmap); });
}

// Collects one byte per pixel, top row first. Going through row() keeps any padding between the
// bitmap's rows out of the result.
Bytes indexes(const Bitmap& b) {
    Bytes out;
    for (uint32_t y = 0; y < b.height; ++y) out.insert(out.end(), b.row(y), b.row(y) + b.width);
    return out;
}

}  // namespace

TEST(BmpReader, OneBitRowsArePaddedAndStoredBottomFirst) {
    BmpSpec s;
    s.bits = 1;
    s.width = 9;
    s.height = 2;
    s.paletteEntries = 2;
    // Each row: two bytes of pixels and two of padding; the bottom row comes first.
    s.pixels = {0b10000000, 0b10000000, 0xFF, 0xFF, 0b01010101, 0b00000000, 0xFF, 0xFF};
    Bitmap b;
    loadGood(makeBmp(s), b);
    EXPECT_EQ(b.format.config, Indexed24);
    // The second stored row, 01010101 0, comes out on top. The ninth pixel is the highest bit of
    // the second byte, and the padding of ones must not appear.
    EXPECT_EQ(indexes(b), (Bytes{0, 1, 0, 1, 0, 1, 0, 1, 0, /**/ 1, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(b.palette()[3 * 1 + 1], 2);
    EXPECT_NE(std::string(b.name).find("test.bmp"), std::string::npos);
}

TEST(BmpReader, FourAndEightBitRowsAndThePaletteCount) {
    BmpSpec four;
    four.bits = 4;
    four.width = 3;
    four.height = 1;
    four.paletteEntries = 16;
    // The high half of a byte is the left pixel, so 0x12 0x30 reads as 1, 2, 3 and the last half
    // byte is unused.
    four.pixels = {0x12, 0x30, 0xFF, 0xFF};
    Bitmap b;
    loadGood(makeBmp(four), b);
    EXPECT_EQ(indexes(b), (Bytes{1, 2, 3}));

    BmpSpec eight;
    eight.width = 5;
    eight.height = 2;
    eight.coloursUsed = 16;
    eight.paletteEntries = 16;
    eight.pixels = {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0};
    loadGood(makeBmp(eight), b);
    EXPECT_EQ(indexes(b), (Bytes{6, 7, 8, 9, 10, 1, 2, 3, 4, 5}));
    // Entry 15 was written as 15, 30, 45, and its red is the third byte in the bitmap's palette as
    // well.
    EXPECT_EQ(b.palette()[3 * 15 + 2], 45);
    EXPECT_EQ(b.palette()[3 * 16], 0);  // entries past the count stay 0
    EXPECT_EQ(b.palette()[3 * 255 + 2], 0);
}

TEST(BmpReader, TwentyFourBitRowsSkipTheirPadding) {
    BmpSpec s;
    s.bits = 24;
    s.width = 1;
    s.height = 2;
    // One pixel takes three bytes, so each row carries one byte of padding; 0xEE in the result
    // would mean it was read as colour.
    s.pixels = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    Bitmap b;
    loadGood(makeBmp(s), b);
    EXPECT_EQ(b.format.config, Rgb888);
    EXPECT_EQ(Bytes(b.pixels(), b.pixels() + 6), (Bytes{4, 5, 6, 1, 2, 3}));
}

TEST(BmpReader, TopDownAndOs2Files) {
    BmpSpec s;
    s.width = 2;
    s.height = -2;
    s.paletteEntries = 4;
    s.pixels = {1, 2, 0, 0, 3, 0, 0, 0};
    Bitmap b;
    loadGood(makeBmp(s), b);
    EXPECT_EQ(b.height, 2u);
    // With a negative height the first stored row is the top one, and the bitmap's height is
    // positive.
    EXPECT_EQ(indexes(b), (Bytes{1, 2, 3, 0}));

    BmpSpec os2;
    os2.infoSize = 12;
    os2.bits = 4;
    os2.width = 2;
    os2.height = 1;
    os2.paletteEntries = 16;  // three bytes each
    os2.pixels = {0xF3, 0, 0, 0};
    loadGood(makeBmp(os2), b);
    EXPECT_EQ(indexes(b), (Bytes{15, 3}));
    EXPECT_EQ(b.palette()[3 * 15 + 2], 45);
}

TEST(BmpReader, RunLengthEightBit) {
    BmpSpec s;
    s.width = 4;
    s.height = 3;
    s.compression = 1;
    s.paletteEntries = 8;
    s.pixels = {3, 7,           // bottom row: three of 7
                0, 0,           // end of line
                0, 3, 1, 2, 3, 0,  // middle row: absolute run of three, one padding byte
                0, 0,           //
                2, 5, 0, 2, 1, 0,  // top row: two of 5, delta one right
                1, 6,           // one of 6 at column 3
                0, 1};          // end of bitmap
    Bitmap b;
    loadGood(makeBmp(s), b);
    // The rows appear in reverse order of the data. Pixels no run reaches stay 0: the last one of
    // the two lower rows, and column 2 of the top row, which the delta jumps over.
    EXPECT_EQ(indexes(b), (Bytes{5, 5, 0, 6, 1, 2, 3, 0, 7, 7, 7, 0}));
}

TEST(BmpReader, RunLengthFourBit) {
    BmpSpec s;
    s.bits = 4;
    s.width = 6;
    s.height = 2;
    s.compression = 2;
    s.paletteEntries = 16;
    s.pixels = {5, 0x12,                 // 1 2 1 2 1
                0, 0,                    //
                0, 5, 0xAB, 0xCD, 0xE0, 0,  // absolute run of five: four bytes
                0, 1};
    Bitmap b;
    loadGood(makeBmp(s), b);
    // An encoded run alternates the two halves of its byte, so 5, 0x12 gives 1 2 1 2 1. The
    // absolute run takes A to E from three bytes, and a fourth pads it to an even length.
    EXPECT_EQ(indexes(b), (Bytes{10, 11, 12, 13, 14, 0, 1, 2, 1, 2, 1, 0}));
}

TEST(BmpReader, RunLengthPixelsPastTheRowAreDropped) {
    // Encoders let the last run of a row cover the padding; the next row must not shift.
    BmpSpec s;
    s.width = 3;
    s.height = 2;
    s.compression = 1;
    s.paletteEntries = 8;
    // The rows are 3 wide, but the runs are 8 and 4 long: three pixels of each are kept, and the
    // end-of-line code alone moves to the next row.
    s.pixels = {8, 1, 0, 0, 4, 2, 0, 0, 0, 1};
    Bitmap b;
    loadGood(makeBmp(s), b);
    EXPECT_EQ(indexes(b), (Bytes{2, 2, 2, 1, 1, 1}));
}

TEST(BmpReader, MalformedFilesAreRefused) {
    const std::string fileHeader = "BMP: Bad file data format: BMP::(file)Header::check()";
    const std::string infoHeader = "BMP: Bad file data format: BMP::(info)Header::check()";
    BmpSpec good;
    good.width = 2;
    good.height = 2;
    good.paletteEntries = 2;
    good.pixels = Bytes(8, 0);
    // Each case spoils one thing in the good 2 x 2 file, either through the spec or by patching a
    // byte. Byte 7 lies in the reserved field, byte 14 starts the info header's size and byte 26
    // the plane count. In "rows missing", 3000 rows of 4 bytes are promised and 8 bytes are there.
    const struct Case {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"magic", [&] { Bytes b = makeBmp(good); b[1] = 'A'; return b; }(), fileHeader},
        {"reserved", [&] { Bytes b = makeBmp(good); b[7] = 1; return b; }(), fileHeader},
        {"header size", [&] { Bytes b = makeBmp(good); b[14] = 16; return b; }(), infoHeader},
        {"planes", [&] { Bytes b = makeBmp(good); b[26] = 2; return b; }(), infoHeader},
        {"depth 16", [&] { BmpSpec s = good; s.bits = 16; return makeBmp(s); }(), infoHeader},
        {"compression 3", [&] { BmpSpec s = good; s.compression = 3; return makeBmp(s); }(), infoHeader},
        {"colours used", [&] { BmpSpec s = good; s.coloursUsed = 257; return makeBmp(s); }(), infoHeader},
        {"zero width", [&] { BmpSpec s = good; s.width = 0; return makeBmp(s); }(), infoHeader},
        {"huge width", [&] { BmpSpec s = good; s.width = 1 << 20; return makeBmp(s); }(), infoHeader},
        {"top-down run-length", [&] { BmpSpec s = good; s.height = -2; s.compression = 1; return makeBmp(s); }(),
         infoHeader},
        {"rle4 on 8 bits", [&] { BmpSpec s = good; s.compression = 2; return makeBmp(s); }(),
         "BMP: Bad file data format: BMP::load8(): Compression type not supported"},
        {"rle8 on 4 bits", [&] { BmpSpec s = good; s.bits = 4; s.compression = 1; return makeBmp(s); }(),
         "BMP: Bad file data format: BMP::load4(): Compression type not supported"},
        {"rle on 1 bit", [&] { BmpSpec s = good; s.bits = 1; s.compression = 1; return makeBmp(s); }(),
         "BMP: Bad file data format: BMP::load1(): Compression type not supported"},
        {"rle on 24 bits", [&] { BmpSpec s = good; s.bits = 24; s.compression = 1; return makeBmp(s); }(),
         "BMP: Bad file data format: BMP::load24(): Compression type not supported"},
        {"rows missing", [&] { BmpSpec s = good; s.height = 3000; return makeBmp(s); }(),
         "BMP: Bad file data format: BMP::load(): image data shorter than its header says"},
        {"delta above the top",
         [&] { BmpSpec s = good; s.compression = 1; s.pixels = {0, 2, 0, 2, 1, 1, 0, 1}; return makeBmp(s); }(),
         "BMP: Bad file data format: BMP::load(): delta above the top row"},
        {"run-length data ends", [&] { BmpSpec s = good; s.compression = 1; s.pixels = {2, 1, 0, 0, 2}; return makeBmp(s); }(),
         "Error reading"},
        {"short header", Bytes{'B', 'M', 0, 0}, "Error reading"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.file), c.expected) << c.what;
}

TEST(BmpReader, FileInsideALargerStreamReadsRelativeToItsStart) {
    BmpSpec s;
    s.width = 2;
    s.height = 1;
    s.paletteEntries = 4;
    s.pixels = {3, 1, 0, 0};
    Bytes inner = makeBmp(s);
    // The pixel offset in the header counts from the start of the BMP, not of the stream. A reader
    // seeking from position 0 would land in the 0xAB filler.
    Bytes outer(100, 0xAB);
    outer.insert(outer.end(), inner.begin(), inner.end());
    TempDir dir;
    writeFile(dir / "outer", outer);
    FileRangeStream range;
    // The range covers just the BMP, so its own position 0 is byte 100 of the outer file.
    range.open((dir / "outer").c_str(), StreamRead, 100, int32_t(inner.size()));
    Bitmap b;
    readBmp(range, b);
    EXPECT_EQ(indexes(b), (Bytes{3, 1}));
    // And a FileStream positioned in the middle of the file.
    FileStream file;
    file.open((dir / "outer").c_str(), StreamRead);
    // Here the stream does not hide the 100 bytes, so readBmp has to take the position it is given
    // as the start of the picture.
    file.seek(100, StreamBegin);
    Bitmap c;
    readBmp(file, c);
    EXPECT_EQ(indexes(c), (Bytes{3, 1}));
}
