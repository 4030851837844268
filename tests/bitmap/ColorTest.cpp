// Colour conversions to and from every pixel layout, palette ramps and clearing with a colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/Exception.h"
#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "bitmap/Color.h"
#include "render3d/Math.h"

using namespace Manta;

namespace {

struct ColorTest : ::testing::Test {
    static void SetUpTestSuite() { initTables(); }
};

struct PixelCase {
    uint32_t code;
    Color color;
    uint32_t pixel, pixelWithAlpha;
};

TEST_F(ColorTest, ToPixelForEveryCode) {
    const Color white(1, 1, 1, 1), half(0.5f, 0.5f, 0.5f, 0.5f), red(1, 0, 0, 1), blue(0, 0, 1, 0);
    const PixelCase cases[] = {
        {35, white, 0xFFFF, 0xFFFF},
        {17, white, 0xFFFF, 0xFFFF},
        {33, white, 0x7FFF, 0x7FFF},
        {129, white, 0x00FFFFFF, 0xFFFFFFFF},
        {130, white, 0x00FFFFFF, 0xFFFFFFFF},
        {129, half, 0x007F7F7F, 0x7F7F7F7F},
        {33, half, 15u << 10 | 15u << 5 | 15u, 15u << 10 | 15u << 5 | 15u},
        {35, red, 0xF800, 0xF800},
        {36, red, 0x001F, 0x001F},
        {34, red, 0x001F, 0x001F},
        {33, red, 0x7C00, 0x7C00},
        {65, red, 0xFF0000, 0xFF0000},
        {66, red, 0x0000FF, 0x0000FF},
        {18, red, 0xFF0000, 0xFF0000},
        {19, red, 0xFF0000, 0xFF0000},  // palette entries get no alpha from toPixelWithAlpha
        {130, blue, 0xFF0000, 0xFF0000},
        {22, white, 0, 0},
        {20, Color(0, 0, 0), 0, 0},
    };
    for (const PixelCase& c : cases) {
        EXPECT_EQ(c.color.toPixel(c.code), c.pixel) << "code " << c.code;
        EXPECT_EQ(c.color.toPixelWithAlpha(ColorFormat(c.code)), c.pixelWithAlpha) << "code " << c.code;
    }
}

TEST_F(ColorTest, GreyUsesTheGammaTables) {
    // The weights add up to 255, not 256: white is the level 254 before the inverse curve.
    EXPECT_EQ(Color(1, 1, 1).toPixel(20), powInv22Table[254]);
    const Color c(0.2f, 0.6f, 0.9f);
    const uint32_t y = 75u * pow22Table[51] + 151u * pow22Table[153] + 29u * pow22Table[229];
    EXPECT_EQ(c.toPixel(20), powInv22Table[y >> 8]);
    // Channels outside 0 … 1 must not read past the tables.
    EXPECT_EQ(Color(7, -3, NAN).toPixel(20), powInv22Table[(75u * pow22Table[255]) >> 8]);
}

TEST_F(ColorTest, FromPixel) {
    Color c;
    c.fromPixel(0xF800, 35);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_EQ(c.a, 1.0f);
    c.fromPixel(0x80FF0000, ColorFormat(129));
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_NEAR(c.a, 0.502f, 0.001f);
    c.fromPixel(0x80FF0000, 19);  // palette entries: alpha is not read
    EXPECT_EQ(c.a, 1.0f);
    c.fromPixel(0x800000FF, 130);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.b, 0.0f);
    c.fromPixel(0x001F, 34);
    EXPECT_EQ(c.r, 1.0f);
    c.fromPixel(0x07E0, 36);
    EXPECT_EQ(c.g, 1.0f);
    EXPECT_EQ(c.b, 0.0f);
    c.fromPixel(51, 20);
    EXPECT_EQ(c.r, 51 * (1.0f / 255.0f));
    EXPECT_EQ(c.b, c.g);

    Color kept(0.25f, 0.5f, 0.75f, 0.0f);
    kept.fromPixel(0xFFFFFF, 22);
    EXPECT_EQ(kept.r, 0.25f);
    EXPECT_EQ(kept.b, 0.75f);
    EXPECT_EQ(kept.a, 1.0f);
}

// Through Color an 8-bit channel and a 6-bit field survive a round trip, but a 5-bit field of
// 16 comes back as 15 (the single-precision 1/31 is slightly below one 31st).
TEST_F(ColorTest, RoundTripThroughColor) {
    for (uint32_t code : {65u, 66u, 129u, 130u})
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t pixel = v * 0x010101u | (code >= 129 ? v << 24 : 0);
            Color c;
            c.fromPixel(pixel, code);
            ASSERT_EQ(c.toPixelWithAlpha(code), pixel) << "code " << code;
        }
    for (uint32_t code : {35u, 36u})
        for (uint32_t v = 0; v < 64; ++v) {
            Color c;
            c.fromPixel(v << 5, code);
            ASSERT_EQ(c.toPixel(code), v << 5) << "code " << code;
        }
    Color c;
    c.fromPixel(16u << 11 | 16u, 35);
    EXPECT_EQ(c.toPixel(35), 15u << 11 | 15u);
    c.fromPixel(16u << 10, 33);
    EXPECT_EQ(c.toPixel(33), 15u << 10);
}

TEST_F(ColorTest, ClearWithColourHasNoAlpha) {
    Bitmap bm(3, 2, 129);
    bm.clear(Color(1, 0, 0, 1));
    uint32_t v;
    std::memcpy(&v, bm.pixels(), 4);
    EXPECT_EQ(v, 0x00FF0000u);
    Bitmap b16(3, 2, 35);
    b16.clear(Color(0, 1, 0, 1));
    EXPECT_EQ(b16.pixels()[0] | b16.pixels()[1] << 8, 0x07E0);
}

TEST_F(ColorTest, GenPal) {
    Bitmap bm(2, 2, 19);
    for (int i = 0; i < 256; ++i) bm.palette()[4 * i + 3] = uint8_t(i);
    bm.genPal(0, 63, Vector3(0, 0, 0), Vector3(0, 200.0f / 255.0f, 0));
    EXPECT_EQ(bm.palette()[4 * 63 + 1], 196);
    EXPECT_EQ(bm.palette()[0], 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(bm.palette()[4 * i + 3], i);
    EXPECT_EQ(bm.palette()[4 * 64 + 1], 0);

    Bitmap b18(2, 2, 18);
    b18.genPal(10, 5, Vector3(1, 1, 1), Vector3(1, 1, 1));
    for (int i = 0; i < 768; ++i) ASSERT_EQ(b18.palette()[i], 0);
    b18.genPal(0, 1, Vector3(1, 0.5f, 0), Vector3(0, 0, 1));
    EXPECT_EQ(b18.palette()[2], 255);  // entry 0: bytes B, G, R
    EXPECT_EQ(b18.palette()[1], 127);
    EXPECT_EQ(b18.palette()[5], 127);  // entry 1 is halfway: one step short of `to`
    // A ramp running past the last entry writes only the 256 entries there are.
    b18.genPal(250, 1000, Vector3(0, 0, 0), Vector3(1, 1, 1));
    EXPECT_EQ(b18.palette()[3 * 255 + 2], uint8_t(int(255.0f * 5.0f / 751.0f)));

    Bitmap b35(2, 2, 35);
    try {
        b35.genPal(0, 1, Vector3(), Vector3());
        FAIL();
    } catch (Exception& e) {
        e.composeMessage();
        EXPECT_STREQ(e.message, "Bitmap: genPal doesn't support this depth");
    }
}

}  // namespace
