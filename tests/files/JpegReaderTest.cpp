// Tests of the JPEG reader: a colour picture, a missing file, and broken files that the library
// reports through the reader instead of ending the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// libjpeg's header wants the standard I/O declarations first.
#include <jpeglib.h>

#include "files/ImageReaders.h"
#include "tests/files/FilesTestSupport.h"

using namespace Manta;
using namespace FilesTest;

namespace {

const std::string data = std::string(BRISAS_TEST_DATA) + "/files/";

// The file with the width and height of its frame header (SOF0 … SOF2) replaced.
Bytes withSize(Bytes file, uint32_t width, uint32_t height) {
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] >= 0xC0 && file[i + 1] <= 0xC2) {
            file[i + 5] = uint8_t(height >> 8), file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8), file[i + 8] = uint8_t(width);
            return file;
        }
    ADD_FAILURE() << "no frame header";
    return file;
}

// A square of one colour coded by libjpeg with arithmetic coding: a megapixel takes a few
// hundred bytes.
Bytes flatArithmeticJpeg(uint32_t side, const uint8_t rgb[3]) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = side;
    info.image_height = side;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    info.arith_code = TRUE;
    jpeg_start_compress(&info, TRUE);
    Bytes row(size_t(side) * 3);
    for (size_t i = 0; i < row.size(); ++i) row[i] = rgb[i % 3];
    JSAMPROW rows[1] = {row.data()};
    while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    Bytes file(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return file;
}

}  // namespace

TEST(JpegReader, ColourPictureTopLeftFirst) {
    Bitmap b;
    noThrow([&] { readJpeg((data + "np.jpg").c_str(), b); });
    EXPECT_EQ(b.width, 40u);
    EXPECT_EQ(b.height, 24u);
    EXPECT_EQ(b.format.config, Bgr888);
    EXPECT_EQ(b.pitch, 120u);
    const Picture expected = readPpm(data + "np.jpg.ppm");
    EXPECT_EQ(Bytes(b.pixels(), b.pixels() + 3), Bytes(expected.rgb.begin(), expected.rgb.begin() + 3));
}

TEST(JpegReader, MissingAndBrokenFiles) {
    TempDir dir;
    const std::string missing = dir / "absent.jpg";
    Bitmap b;
    EXPECT_EQ(thrownMessage([&] { readJpeg(missing.c_str(), b); }), "File: " + missing + " could not be opened");

    // The message names the file and says, mostly in libjpeg's words, what is wrong with it.
    const Bytes good = readFile(data + "np.jpg");
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(100);
    const struct {
        const char* what;
        Bytes file;
        std::string why;
    } cases[] = {
        {"empty", {}, "Empty input file"},
        {"not a JPEG", Bytes(100, 0x42), "Not a JPEG file: starts with 0x42 0x42"},
        {"a PNG", png, "Not a JPEG file: starts with 0x89 0x50"},
        {"header only", Bytes(good.begin(), good.begin() + 200), "Premature end of JPEG file"},
        {"cut short", Bytes(good.begin(), good.end() - 300), "Premature end of JPEG file"},
        {"wider than the cap", withSize(good, 16385, 24), "larger than 16384 x 16384 pixels"},
        {"taller than the cap", withSize(good, 40, 16385), "larger than 16384 x 16384 pixels"},
        // Whole-image coefficient buffers of 16384 × 16384: more than the decoder may use.
        {"over the memory limit", withSize(readFile(data + "improg.jpg"), 16384, 16384),
         "Backing store not supported"},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "broken.jpg";
        writeFile(path, c.file);
        EXPECT_EQ(thrownMessage([&] { readJpeg(path.c_str(), b); }), "Bad file data format: " + path + " (" + c.why + ")")
            << c.what;
    }
}

// However few bytes code them: a flat megapixel in about two hundred bytes decodes.
TEST(JpegReader, ArithmeticCodedFlatPictureDecodes) {
    const uint8_t colour[3] = {200, 100, 50};
    const Bytes file = flatArithmeticJpeg(1024, colour);
    EXPECT_LT(file.size(), 300u);
    TempDir dir;
    const std::string path = dir / "flat.jpg";
    writeFile(path, file);
    Bitmap b;
    noThrow([&] { readJpeg(path.c_str(), b); });
    ASSERT_EQ(b.width, 1024u);
    ASSERT_EQ(b.height, 1024u);
    const uint8_t* first = b.pixels();
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(first[c], colour[c], 2) << c;
    for (uint32_t i = 0; i < b.byteSize; i += 3)
        ASSERT_TRUE(std::equal(first, first + 3, b.pixels() + i)) << "pixel " << i / 3;
}
