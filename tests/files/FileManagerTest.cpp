// Tests of loading by name on a temporary directory: exact names, the wildcard listing with
// skipped extensions, letter case, the pack before the disk, and names found nowhere.
#include <gtest/gtest.h>

#include "app/Tables.h"
#include "files/FileManager.h"
#include "tests/files/FilesTestSupport.h"

using namespace Manta;
using namespace FilesTest;

namespace {

const std::string data = std::string(BRISAS_TEST_DATA) + "/files/";
const std::string notFound = "FileManager: File not found";

class Loading : public ::testing::Test {
protected:
    void SetUp() override { initTables(); }

    // Copies a fixture picture into the directory under a new name.
    void place(const char* fixture, const std::string& name) { writeFile(dir / name, readFile(data + fixture)); }

    std::string loadBitmap(const std::string& name, Bitmap& b) {
        try {
            files.loadBitmap((dir / name).c_str(), b);
        } catch (Exception& e) {
            return message(e);
        }
        return "";
    }

    TempDir dir;
    FileManager files;
};

}  // namespace

TEST_F(Loading, BareNameFindsTheOnlyPicture) {
    place("nt24.tga", "panel.tga");
    Bitmap b;
    EXPECT_EQ(loadBitmap("panel", b), "");
    EXPECT_EQ(std::string(b.name), dir / "panel.tga");
    EXPECT_EQ(b.format.config, Rgb888);
}

TEST_F(Loading, UnacceptedExtensionsAreSkipped) {
    writeFile(dir / "flare.txt", {'h', 'i'});
    writeFile(dir / "flare.zzz", {'h', 'i'});
    Bitmap b;
    EXPECT_EQ(loadBitmap("flare", b), notFound);
    place("np24.pcx", "flare.pcx");
    EXPECT_EQ(loadBitmap("flare", b), "");
    EXPECT_EQ(std::string(b.name), dir / "flare.pcx");
}

TEST_F(Loading, ExactNameIsReadByItsExtensionWithoutAListing) {
    place("np.jpg", "Front.JPG");
    Bitmap b;
    EXPECT_EQ(loadBitmap("Front.JPG", b), "");
    EXPECT_EQ(b.format.config, Bgr888);
    // A file under the very name with an extension no reader takes is not found, even though a
    // picture of the same base name exists.
    writeFile(dir / "flare.txt", {'x'});
    place("nb8.bmp", "flare.bmp");
    EXPECT_EQ(loadBitmap("flare.txt", b), notFound);
    writeFile(dir / "flare", {'x'});
    EXPECT_EQ(loadBitmap("flare", b), notFound);
}

TEST_F(Loading, LetterCaseDoesNotMatter) {
    place("np.jpg", "Front.JPG");
    place("nb24.bmp", "Clouds.Bmp");
    Bitmap b;
    EXPECT_EQ(loadBitmap("front", b), "");
    EXPECT_EQ(b.format.config, Bgr888);
    EXPECT_EQ(loadBitmap("front.jpg", b), "");  // the exact name, spelt differently
    EXPECT_EQ(loadBitmap("CLOUDS", b), "");
    EXPECT_EQ(std::string(b.name), dir / "Clouds.Bmp");  // the file found is the file opened
    EXPECT_EQ(loadBitmap("nothing", b), notFound);
}

TEST_F(Loading, ReaderErrorsPassThrough) {
    writeFile(dir / "bad.bmp", {'B', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bitmap b;
    EXPECT_EQ(loadBitmap("bad", b), "BMP: Bad file data format: BMP::(file)Header::check()");
}

TEST_F(Loading, DescriptionsTakeOnlyTheirExtension) {
    writeFile(dir / "cloudsFade.mct", {'x'});
    writeFile(dir / "bups.txt", {'x'});
    writeFile(dir / "bups.mct", {'x'});
    // Never reached by a reader: these names are all refused before any file is read.
    alignas(64) static unsigned char nowhere[1];
    const auto curve = [&](const std::string& name) {
        return thrownMessage([&] { files.loadCurve((dir / name).c_str(), reinterpret_cast<Curve&>(nowhere)); });
    };
    const auto table = [&](const std::string& name) {
        return thrownMessage([&] { files.loadCurveTable((dir / name).c_str(), reinterpret_cast<CurveTable&>(nowhere)); });
    };
    EXPECT_EQ(curve("cloudsFade"), notFound);
    EXPECT_EQ(table("bups.txt"), notFound);
    EXPECT_EQ(thrownMessage([&] { files.loadFont((dir / "bups").c_str(), reinterpret_cast<BitmapFont&>(nowhere)); }),
              notFound);
}

TEST_F(Loading, PackComesBeforeTheDiskAndHoldsNoJpeg) {
    const std::string pack = dir / "data.pak";
    const Bytes pcx = readFile(data + "np4p.pcx"), bmp = readFile(data + "nb1.bmp"), jpg = readFile(data + "np.jpg");
    files.createPack(pack.c_str());
    files.addEntry("FLARE.PCX", pcx.data(), int32_t(pcx.size()));
    files.addEntry("dots", bmp.data(), int32_t(bmp.size()));
    files.addEntry("dots.bmp", bmp.data(), int32_t(bmp.size()));
    files.addEntry("front.jpg", jpg.data(), int32_t(jpg.size()));
    files.closePack();
    files.openPack(pack.c_str());
    place("nb24.bmp", "flare.bmp");  // the disk has another flare

    Bitmap b;
    files.loadBitmap("flare", b);  // name + ".PCX" in the pack, before the disk's flare.bmp
    EXPECT_EQ(b.format.config, Indexed24);
    EXPECT_TRUE(samePicture(b, readPpm(data + "pal16.ppm")));
    EXPECT_STREQ(b.name, pack.c_str());
    files.loadBitmap("Flare.pcx", b);  // the entry under the very name
    EXPECT_TRUE(samePicture(b, readPpm(data + "pal16.ppm")));
    files.loadBitmap("dots", b);  // "dots" has no picture extension: "dots.BMP" is read instead
    EXPECT_TRUE(samePicture(b, readPpm(data + "mono.ppm")));
    EXPECT_EQ(thrownMessage([&] { files.loadBitmap("front", b); }), notFound);
    EXPECT_EQ(thrownMessage([&] { files.loadBitmap("front.jpg", b); }), notFound);
    // The disk is still searched when the pack has nothing.
    files.loadBitmap((dir / "flare").c_str(), b);
    EXPECT_TRUE(samePicture(b, readPpm(data + "src.ppm")));
}
