// The composed data files loaded by name through the engine's own FileManager, as the production loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "bitmap/Bitmap.h"
#include "files/BitmapFont.h"
#include "files/Curve.h"
#include "files/CurveTable.h"
#include "files/FileManager.h"

namespace {

namespace fs = std::filesystem;

// Names resolve against the working directory, the data directory when the show runs.
class InDataDirectory : public testing::Test {
protected:
    // The working directory belongs to the whole process, so the old one is saved before the
    // switch; without that, TearDown could not put it back and later tests would run in the data
    // directory.
    void SetUp() override
    {
        previous = fs::current_path();
        fs::current_path(BRISAS_DATA_DIR);
    }
    void TearDown() override { fs::current_path(previous); }

    // Both members are constructed before SetUp runs, so the file manager is created in the old
    // directory, while the loads in the test bodies happen in the data directory.
    fs::path previous;
    Manta::FileManager files;
};

struct LoadCase {
    const char* name;
    uint32_t code;  // the colour configuration code its reader creates
    uint32_t width, height;
};

// The mix covers paletted, 24-bit and 32-bit pictures as well as one 16-bit one, so each name also
// checks which code its file ends up with.
const LoadCase loadCases[] = {
    {"Front", 66, 320, 240},      {"Back", 65, 640, 240},       {"flare", 129, 256, 192},
    {"FuzzMask", 18, 320, 240},   {"RedMoon", 65, 320, 240},    {"FireHorizont", 65, 320, 240},
    {"p", 18, 32, 32},            {"FireClouds", 18, 640, 240}, {"FireFront", 65, 110, 240},
    {"FireFront1", 18, 110, 240}, {"AlienFront", 66, 320, 240}, {"AlienBack", 33, 640, 240},
    {"NovaAura", 66, 320, 240},   {"NovaBrillo", 18, 64, 64},   {"AmebaBack", 18, 320, 240},
    {"LittleSun", 18, 320, 240},  {"panel", 129, 320, 240},     {"system", 18, 760, 8},
};

TEST_F(InDataDirectory, EveryPictureLoadsByNameWithItsLayoutAndSize)
{
    for (const LoadCase& c : loadCases) {
        Manta::Bitmap bitmap;
        // A load that throws ends the test, since the bitmap would hold nothing to compare; the
        // EXPECT lines after it carry on, so one run lists each wrong field.
        ASSERT_NO_THROW(files.loadBitmap(c.name, bitmap)) << c.name;
        EXPECT_EQ(bitmap.format.config, c.code) << c.name;
        EXPECT_EQ(bitmap.width, c.width) << c.name;
        EXPECT_EQ(bitmap.height, c.height) << c.name;
    }
}

TEST_F(InDataDirectory, LoadedPicturesHaveWhatTheScenesRelyOn)
{
    // The scrolling strips wrap through a half-width window: their halves are identical.
    for (const char* name : {"Back", "FireClouds"}) {
        Manta::Bitmap strip;
        files.loadBitmap(name, strip);
        // Counted in bytes, not pixels, to suit pictures of different pixel sizes. FireClouds has
        // 640 one-byte pixels per row, so half is 320 and byte 0 is compared with byte 320.
        size_t half = strip.pitch / 2;
        for (uint32_t y = 0; y < strip.height; ++y)
            ASSERT_TRUE(std::equal(strip.row(y), strip.row(y) + half, strip.row(y) + half)) << name << " row " << y;
    }
    // The sprite texture is a power of two each way.
    Manta::Bitmap p;
    files.loadBitmap("p", p);
    // Subtracting one flips the lowest set bit and the bits below it, so the AND is zero for a
    // single set bit: 32 & 31 is 0, while 33 & 32 is 32.
    EXPECT_EQ(p.width & (p.width - 1), 0u);
    EXPECT_EQ(p.height & (p.height - 1), 0u);
    // The overlays keep their alpha: clear outside, translucent inside.
    for (const char* name : {"flare", "panel"}) {
        Manta::Bitmap overlay;
        files.loadBitmap(name, overlay);
        const uint8_t* corner = overlay.row(0);
        // Halfway down but only an eighth of the way across, at four bytes per pixel. For flare
        // that is row 96, pixel 32, byte 128; the alpha is the fourth byte there.
        const uint8_t* middle = overlay.row(overlay.height / 2) + (overlay.width / 8) * 4;
        EXPECT_EQ(corner[3], 0) << name;
        EXPECT_GT(middle[3], 0) << name;
        EXPECT_LT(middle[3], 255) << name;
    }
}

struct CurveCase {
    const char* name;
    int32_t time;
    float value;
};

// Several times per name trace a shape rather than one point: MoonToFire is 0 at 47000, 1 at 48400
// and 0 again at 51000.
const CurveCase curveCases[] = {
    {"flare", 5000, 0},       {"flare", 5400, 1},      {"flare", 7500, 0},      {"FuzzLogo", 14000, 0},
    {"FuzzLogo", 24000, 366}, {"cloudsFade", 0, 0},    {"cloudsFade", 3000, 1}, {"FireHIn", 21000, 1},
    {"FireHIn", 25000, 0},    {"MoonToFire", 47000, 0}, {"MoonToFire", 48400, 1}, {"MoonToFire", 51000, 0},
};

TEST_F(InDataDirectory, CurvesLoadByNameAndHoldTheirKeys)
{
    for (const CurveCase& c : curveCases) {
        Manta::Curve curve;
        ASSERT_NO_THROW(files.loadCurve(c.name, curve)) << c.name;
        EXPECT_FLOAT_EQ(curve.value(c.time, 0), c.value) << c.name << " at " << c.time;
    }
}

TEST_F(InDataDirectory, CurveTablePulsesOnTheBeatOfTheMetaballScene)
{
    Manta::CurveTable bups;
    ASSERT_NO_THROW(files.loadCurveTable("bups", bups));
    // The zeros are compared exactly and the peaks with float tolerance. Around 80000 the three
    // samples pin one pulse: still 0 at 80000, full at 80020, gone by 80300.
    EXPECT_EQ(bups.value(60000, 0), 0.0f);
    EXPECT_EQ(bups.value(80000, 0), 0.0f);
    EXPECT_FLOAT_EQ(bups.value(80020, 0), 1.0f);
    EXPECT_EQ(bups.value(80300, 0), 0.0f);
    EXPECT_FLOAT_EQ(bups.value(92015, 0), 1.0f);  // the roll: sixteenths in the last bar
    EXPECT_EQ(bups.value(100000, 0), 0.0f);
}

TEST_F(InDataDirectory, FontLoadsWithEveryPrintableGlyph)
{
    Manta::BitmapFont font;
    ASSERT_NO_THROW(files.loadFont("system", font));
    EXPECT_EQ(font.direction, Manta::BitmapFont::DirectionHorizontal);
    EXPECT_EQ(font.targetWidth, 320.0f);
    EXPECT_EQ(font.targetHeight, 240.0f);
    // The 95 codes from 32 to 126 take 8 pixels each, which fills the 760-pixel width listed for
    // the system picture. Code 65 starts at (65 - 32) * 8 = 264.
    for (int code = 32; code <= 126; ++code) {
        EXPECT_EQ(font.glyphStart[code], (code - 32) * 8) << code;
        EXPECT_EQ(font.glyphSize[code], 8) << code;
    }
}

}  // namespace
