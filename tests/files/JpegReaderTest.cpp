// Tests of the JPEG reader: a colour picture, a missing file, and broken files that the library
// reports through the reader instead of ending the process.
#include <gtest/gtest.h>

#include "files/ImageReaders.h"
#include "tests/files/FilesTestSupport.h"

using namespace Manta;
using namespace FilesTest;

namespace {
const std::string data = std::string(BRISAS_TEST_DATA) + "/files/";
}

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

    const Bytes good = readFile(data + "np.jpg");
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"not a JPEG", Bytes(100, 0x42)},
        {"header only", Bytes(good.begin(), good.begin() + 200)},
        {"cut short", Bytes(good.begin(), good.end() - 300)},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "broken.jpg";
        writeFile(path, c.file);
        EXPECT_EQ(thrownMessage([&] { readJpeg(path.c_str(), b); }), "Bad file data format: " + path) << c.what;
    }
}
