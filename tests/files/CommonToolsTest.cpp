// Pictures written by ImageMagick and netpbm decode pixel for pixel (tests/data/files/README).
#include <gtest/gtest.h>

#include "files/ImageReaders.h"
#include "tests/files/FilesTestSupport.h"

using namespace Manta;
using namespace FilesTest;

namespace {

const std::string data = std::string(BRISAS_TEST_DATA) + "/files/";

// One encoded file, the PPM it is compared with, and the pixel format the reader must choose for
// it.
struct Fixture {
    const char* file;
    const char* picture;  // what it must decode to
    uint32_t code;
    int tolerance = 0;  // per channel
};

// The last three characters of the name choose the reader. readJpeg takes a path, so JPEGs return
// before the stream is opened and skip the name check at the end.
void readFixture(const Fixture& f, Bitmap& bitmap) {
    const std::string path = data + f.file;
    const std::string extension = path.substr(path.size() - 3);
    if (extension == "jpg") {
        readJpeg(path.c_str(), bitmap);
        return;
    }
    FileStream stream;
    stream.open(path.c_str(), StreamRead);
    if (extension == "bmp") readBmp(stream, bitmap);
    if (extension == "pcx") readPcx(stream, bitmap);
    if (extension == "tga") readTga(stream, bitmap);
    EXPECT_STREQ(bitmap.name, path.c_str());
}

}  // namespace

TEST(CommonTools, PicturesDecodeToTheirSource) {
    // Many files share one source, so different depths, compressions and writers must give the
    // same pixels. The code can still differ: np24.pcx and im24.pcx both decode to src.ppm, one as
    // Indexed24 and the other as Rgb888. JPEG is lossy, so each of those has its own PPM.
    const Fixture fixtures[] = {
        {"nb24.bmp", "src.ppm", Rgb888},       {"nb8.bmp", "pal16.ppm", Indexed24},
        {"nb4.bmp", "pal16.ppm", Indexed24},   {"nb1.bmp", "mono.ppm", Indexed24},
        {"nbos2.bmp", "pal16.ppm", Indexed24}, {"im24.bmp", "src.ppm", Rgb888},
        {"imrle8.bmp", "pal16.ppm", Indexed24}, {"np24.pcx", "src.ppm", Indexed24},
        {"np4p.pcx", "pal16.ppm", Indexed24},  {"im24.pcx", "src.ppm", Rgb888},
        {"nt24.tga", "src.ppm", Rgb888},       {"ntcm.tga", "pal16.ppm", Indexed24},
        {"ntgrey.tga", "mono.ppm", Indexed24}, {"im24.tga", "src.ppm", Rgb888},
        {"imrle24.tga", "src.ppm", Rgb888},    {"np.jpg", "np.jpg.ppm", Bgr888},
        {"npgrey.jpg", "npgrey.jpg.ppm", Bgr888}, {"improg.jpg", "improg.jpg.ppm", Bgr888},
        // netpbm decodes the 5-bit fields to 0 … 31; pamdepth scales them with rounding.
        {"ntcm15.tga", "ntcm15.tga.ppm", Indexed24, 1},
    };
    // The EXPECT checks carry the file name and let the loop go on, so one run lists each fixture
    // that mismatches.
    for (const Fixture& f : fixtures) {
        Bitmap bitmap;
        readFixture(f, bitmap);
        EXPECT_EQ(bitmap.format.config, f.code) << f.file;
        EXPECT_TRUE(samePicture(bitmap, readPpm(data + f.picture), f.tolerance)) << f.file;
    }
}
