// Conversion between colour configurations and preparation for a destination.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/Exception.h"
#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "bitmap/Color.h"

using namespace Manta;

namespace {

// The tables are filled once, before the first test, because conversions to grey (code 20) look up
// their gamma curves in them.
struct ConvertTest : ::testing::Test {
    static void SetUpTestSuite() { initTables(); }
};

// Seeded by the caller, so a failing case sees the same bytes on every run. The palette is filled
// too when there is one, including the fourth byte of code 19 entries, so expectations can't count
// on a tidy alpha.
void fillRandom(Bitmap& bm, uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < bm.byteSize; ++i) bm.pixels()[i] = uint8_t(rng());
    if (bm.palette())
        for (uint32_t i = 0; i < 256 * bm.format.paletteEntryBytes; ++i) bm.palette()[i] = uint8_t(rng());
}

// Reads pixel i as a little-endian number. v starts at zero because memcpy fills only the low
// bytesPerPixel bytes, and the copy avoids unaligned reads of 3-byte pixels. Counting i across
// rows relies on rows without padding, the pitch that DirectConversions checks.
uint32_t pixelAt(const Bitmap& bm, uint32_t i) {
    uint32_t v = 0;
    std::memcpy(&v, bm.pixels() + i * bm.format.bytesPerPixel, bm.format.bytesPerPixel);
    return v;
}
// The palette counterpart of pixelAt: i is an entry number below 256, and bytes beyond the entry
// size read as zero.
uint32_t entryAt(const Bitmap& bm, uint32_t i) {
    uint32_t v = 0;
    std::memcpy(&v, bm.palette() + i * bm.format.paletteEntryBytes, bm.format.paletteEntryBytes);
    return v;
}

// The arguments follow the byte order B, G, R in memory, and the low bits are dropped, not
// rounded: r = 255 alone gives 0xF800, b = 255 alone 0x001F, and b = 7 gives 0.
uint32_t pack565(uint32_t b, uint32_t g, uint32_t r) { return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3); }

// Takes the exception by non-const reference because the text is composed in it first. Returning a
// std::string makes EXPECT_EQ compare characters instead of pointers.
std::string messageOf(Exception& e) {
    e.composeMessage();
    return e.message;
}

// Each direct conversion against its rule, byte by byte, on random pixels.
TEST_F(ConvertTest, DirectConversions) {
    struct Case {
        uint32_t from, to;
        bool keepAlphaAfter;
    };
    // keepAlpha ends up false just for 18 to 19 and 65 to 129, the two conversions here that add
    // an alpha byte, always 255, to a source that has none.
    const Case cases[] = {{18, 17, true}, {19, 17, true}, {18, 19, false}, {18, 35, true}, {65, 35, true},
                          {66, 35, true}, {129, 35, true}, {18, 65, true}, {18, 66, true}, {65, 66, true},
                          {66, 65, true}, {65, 129, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        Bitmap bm(7, 5, c.from);
        fillRandom(bm, c.from * 1000 + c.to);
        // convert works in place, so the expected values must come from a copy taken before it.
        const Bitmap before(bm);
        bm.convert(c.to);
        ASSERT_EQ(bm.format.config, c.to);
        EXPECT_EQ(bm.pitch, 7 * bm.format.bytesPerPixel);
        EXPECT_EQ(bm.byteSize, bm.pitch * 5);
        EXPECT_EQ(bm.keepAlpha, c.keepAlphaAfter);
        EXPECT_EQ(bm.palette() != nullptr, bm.format.hasPalette());
        for (uint32_t i = 0; i < 35; ++i) {
            const uint32_t p = pixelAt(before, i);
            // Points e at the colour bytes whatever the source: the palette entry the index
            // selects, or the pixel itself. They run B, G, R, except for code 66, where they run
            // R, G, B.
            const uint8_t* e = before.format.hasPalette()
                                   ? before.palette() + p * before.format.paletteEntryBytes
                                   : before.pixels() + i * before.format.bytesPerPixel;
            uint32_t want;
            // Between indexed codes only the palette is rewritten; its entries are checked after
            // this loop.
            if (c.to == 17 || c.to == 19) {
                ASSERT_EQ(pixelAt(bm, i), p);  // indices unchanged
                continue;
            }
            switch (c.to) {
            // pack565 wants blue first, so the outer bytes of a code 66 source are passed in
            // reverse.
            case 35: want = c.from == 66 ? pack565(e[2], e[1], e[0]) : pack565(e[0], e[1], e[2]); break;
            case 65: want = c.from == 66 ? uint32_t(e[2] | e[1] << 8 | e[0] << 16) : uint32_t(e[0] | e[1] << 8 | e[2] << 16); break;
            case 66: want = c.from == 18 || c.from == 65 ? uint32_t(e[2] | e[1] << 8 | e[0] << 16) : 0; break;
            default: want = 0xFF000000u | e[0] | e[1] << 8 | e[2] << 16; break;
            }
            ASSERT_EQ(pixelAt(bm, i), want) << "pixel " << i;
        }
        if (c.to == 17) {
            for (uint32_t i = 0; i < 256; ++i) {
                const uint8_t* e = before.palette() + i * before.format.paletteEntryBytes;
                ASSERT_EQ(entryAt(bm, i), pack565(e[0], e[1], e[2]));
            }
        }
        // The 3-byte entries keep their colour bytes and gain 255 as the fourth, which the general
        // path through Color would not give them.
        if (c.to == 19) {
            for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(entryAt(bm, i), 0xFF000000u | entryAt(before, i));
        }
    }
}

TEST_F(ConvertTest, SwapTwiceRestoresTheBytes) {
    Bitmap bm(9, 4, 65);
    fillRandom(bm, 5);
    // A copy of the bytes, since the storage is rewritten by both conversions and a pointer into
    // it would prove nothing.
    const std::vector<uint8_t> start(bm.pixels(), bm.pixels() + bm.byteSize);
    bm.convert(66);
    bm.convert(65);
    EXPECT_EQ(std::vector<uint8_t>(bm.pixels(), bm.pixels() + bm.byteSize), start);
}

// The general conversion equals fromPixel then toPixelWithAlpha on every value.
TEST_F(ConvertTest, GeneralConversionGoesThroughColor) {
    const uint32_t codes[] = {17, 18, 19, 20, 33, 34, 35, 36, 65, 66, 129, 130};
    for (uint32_t from : codes)
        for (uint32_t to : codes) {
            const ColorFormat f(from), t(to);
            // A palette can only be made from a source whose pixels are already indices or grey
            // levels. The other pairs are refused, as FailuresLeaveTheBitmapAsItWas shows for code
            // 129.
            if (t.hasPalette() && !f.isIndexed()) continue;
            SCOPED_TRACE(::testing::Message() << from << " -> " << to);
            Bitmap bm(6, 3, from);
            fillRandom(bm, from * 7 + to);
            const Bitmap before(bm);
            bm.convert(to);
            ASSERT_EQ(bm.format.config, to);
            if (t.hasPalette()) {
                for (uint32_t i = 0; i < 18; ++i) ASSERT_EQ(pixelAt(bm, i), pixelAt(before, i));
                if (from == to) continue;
                // These pairs have their own rule, tested in DirectConversions. They may differ
                // from Color: 18 to 19 sets alpha 255, while toPixelWithAlpha gives palette
                // entries none.
                bool direct = (to == 17 && (from == 18 || from == 19)) || (to == 19 && from == 18);
                if (direct) continue;
                for (uint32_t i = 0; i < 256; ++i) {
                    Color c;
                    // Code 20 has no palette to read, so entry i is built from grey level i
                    // itself.
                    c.fromPixel(from == 20 ? i : entryAt(before, i), from);
                    uint32_t want = c.toPixelWithAlpha(to);
                    // Trims the value to what is stored: for 3-byte entries the mask is (1 << 24)
                    // - 1 = 0xFFFFFF. Four-byte entries must skip this, because shifting a 32-bit
                    // value by 32 is undefined.
                    if (t.paletteEntryBytes < 4) want &= (1u << 8 * t.paletteEntryBytes) - 1;
                    ASSERT_EQ(entryAt(bm, i), want) << "entry " << i;
                }
            } else {
                EXPECT_EQ(bm.palette(), nullptr);
                EXPECT_EQ(bm.byteSize, 18 * t.bytesPerPixel);
                bool direct = from == to || (to == 35 && (from == 18 || from == 65 || from == 66 || from == 129)) ||
                              ((to == 65 || to == 66) && (from == 18 || from == 65 || from == 66)) ||
                              (to == 129 && from == 65);
                if (direct) continue;
                for (uint32_t i = 0; i < 18; ++i) {
                    uint32_t v = pixelAt(before, i);
                    // For paletted sources the pixel is only an index, so its entry is what Color
                    // must decode; a grey pixel is used as it is.
                    if (f.hasPalette()) v = entryAt(before, v);
                    Color c;
                    c.fromPixel(v, from);
                    uint32_t want = c.toPixelWithAlpha(to);
                    if (t.bytesPerPixel < 4) want &= (1u << 8 * t.bytesPerPixel) - 1;
                    ASSERT_EQ(pixelAt(bm, i), want) << "pixel " << i;
                }
            }
        }
}

// The same over many values: every value of the 1- and 2-byte codes, 65536 random ones of the
// wider codes and every palette index, into each direct code the general conversion serves.
TEST_F(ConvertTest, GeneralConversionAgreesWithColorOnEveryValue) {
    const uint32_t codes[] = {17, 18, 19, 20, 33, 34, 35, 36, 65, 66, 129, 130};
    for (uint32_t from : codes)
        for (uint32_t to : {20u, 33u, 34u, 35u, 36u, 65u, 66u, 129u, 130u}) {
            // Must name the same pairs as the list in GeneralConversionGoesThroughColor; a direct
            // pair missing here would be held to the Color rule instead of its own.
            const bool direct = from == to || (to == 35 && (from == 18 || from == 65 || from == 66 || from == 129)) ||
                                ((to == 65 || to == 66) && (from == 18 || from == 65 || from == 66)) ||
                                (to == 129 && from == 65);
            if (direct) continue;
            SCOPED_TRACE(::testing::Message() << from << " -> " << to);
            // 256 by 256 gives 65536 pixels, just enough for each 16-bit value to appear once.
            Bitmap bm(256, 256, from);
            fillRandom(bm, from * 31 + to);
            if (bm.format.bytesPerPixel == 2)
                for (uint32_t i = 0; i < 65536; ++i) std::memcpy(bm.pixels() + 2 * i, &i, 2);
            // The cast wraps at 256, so each index or grey level turns up 256 times, while a
            // palette keeps its random entries.
            if (bm.format.bytesPerPixel == 1)
                for (uint32_t i = 0; i < 65536; ++i) bm.pixels()[i] = uint8_t(i);
            const Bitmap before(bm);
            bm.convert(to);
            for (uint32_t i = 0; i < 65536; ++i) {
                uint32_t v = pixelAt(before, i);
                if (before.format.hasPalette()) v = entryAt(before, v);
                Color c;
                c.fromPixel(v, from);
                uint32_t want = c.toPixelWithAlpha(to);
                if (bm.format.bytesPerPixel < 4) want &= (1u << 8 * bm.format.bytesPerPixel) - 1;
                ASSERT_EQ(pixelAt(bm, i), want) << "pixel " << i << " value " << v;
            }
        }
}

// Each pixel has only its red field set, i << 11 in code 35, and red is read back from bits 16 to
// 23 of code 129. The scale is i * 255 / 31 with the fraction cut off: 3 gives 24.67 and so 24, 4
// gives 32.9 and so 32, where rounding would give 25 and 33. Only 31 reaches 255, with alpha
// filled to 255.
TEST_F(ConvertTest, FiveBitFieldsExpandByTruncation) {
    Bitmap bm(32, 1, 35);
    for (uint32_t i = 0; i < 32; ++i) {
        const uint16_t v = uint16_t(i << 11);
        std::memcpy(bm.pixels() + 2 * i, &v, 2);
    }
    bm.convert(129);
    const uint32_t expected[] = {0, 8, 16, 24, 32, 41};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ((pixelAt(bm, i) >> 16) & 0xFF, expected[i]);
    EXPECT_EQ(pixelAt(bm, 31), 0xFFFF0000u);
}

TEST_F(ConvertTest, GreyToIndexedBuildsARamp) {
    Bitmap bm(4, 4, 20);
    for (uint32_t i = 0; i < 16; ++i) bm.pixels()[i] = uint8_t(i * 16);
    bm.convert(19);
    ASSERT_NE(bm.palette(), nullptr);
    // Entry i holds level i in all three channels, so the pixel bytes can stay as they are. The
    // comparison covers four bytes and so requires alpha 0, unlike the 255 that 18 to 19 writes.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(entryAt(bm, i), i * 0x010101u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(bm.pixels()[i], i * 16);
}

TEST_F(ConvertTest, FailuresLeaveTheBitmapAsItWas) {
    Bitmap bm(5, 5, 129);
    bm.setName("sky");
    fillRandom(bm, 9);
    const std::vector<uint8_t> start(bm.pixels(), bm.pixels() + bm.byteSize);
    // Kept to show that a refused conversion does not even reallocate: both the address and the
    // bytes must be the same after all four attempts.
    const uint8_t* block = bm.pixels();
    for (uint32_t target : {18u, 17u, 19u, 22u}) {
        try {
            bm.convert(target);
            FAIL() << target;
        } catch (Exception& e) {
            EXPECT_EQ(e.kind, Exception::KindNoConversion);
            EXPECT_EQ(messageOf(e), "Bitmap: There is no convenient depth-conversor available for: sky");
        }
    }
    EXPECT_EQ(bm.format.config, 129u);
    EXPECT_EQ(bm.pixels(), block);
    EXPECT_EQ(std::vector<uint8_t>(bm.pixels(), bm.pixels() + bm.byteSize), start);

    // A default-constructed bitmap has code 0 and no layout to convert from, so it must throw and
    // stay at code 0.
    Bitmap never;
    EXPECT_THROW(never.convert(129), Exception);
    EXPECT_EQ(never.format.config, 0u);
    EXPECT_THROW(bm.convert(21), Exception);  // unknown code, from the format itself
    EXPECT_EQ(bm.format.config, 129u);
}

TEST_F(ConvertTest, PrepareRules) {
    struct Case {
        uint32_t code;
        bool keepAlpha;
        uint32_t destination, result;
    };
    // The result depends on the picture's code, its keepAlpha and the destination's code. Code 129
    // onto 35 stays 129 while alpha is kept and becomes 35 otherwise; 19 onto 35 likewise stays 19
    // or becomes 17. Indexed pictures remain indexed, with palette entries suited to the
    // destination.
    const Case cases[] = {
        {18, true, 129, 19}, {18, true, 35, 17},   {18, true, 65, 18},  {18, true, 17, 17},
        {129, true, 35, 129}, {129, true, 129, 129}, {129, false, 35, 35}, {129, false, 65, 65},
        {19, true, 35, 19},  {19, false, 35, 17},  {19, true, 65, 19},  {19, false, 65, 18},
        {20, true, 129, 19}, {20, true, 35, 17},   {65, true, 129, 129}, {66, true, 35, 35},
        {35, true, 129, 129}, {65, true, 65, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.code << " onto " << c.destination);
        Bitmap bm(3, 3, c.code);
        fillRandom(bm, c.code);
        // Set by hand before prepare, which reads it, so each row tests its own flag and not the
        // one the constructor left.
        bm.keepAlpha = c.keepAlpha;
        Bitmap destination(2, 2, c.destination);
        bm.prepare(destination);
        EXPECT_EQ(bm.format.config, c.result);
    }

    Bitmap picture(3, 3, 18);
    picture.prepare(Bitmap(1, 1, 129));
    // The new alpha is opaque throughout, so the flag is cleared. By the table above, preparing
    // this code 19 picture later for code 35 would then give 17 instead of leaving it at 19.
    EXPECT_FALSE(picture.keepAlpha);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(picture.palette()[4 * i + 3], 255);

    // The refusal comes from prepare's own rules: convert does take 18 to 130, as the general
    // tests show. The picture must keep its code when prepare throws.
    Bitmap indexed(3, 3, 18);
    try {
        indexed.prepare(Bitmap(1, 1, 130));
        FAIL();
    } catch (Exception& e) {
        EXPECT_EQ(messageOf(e), "Bitmap: Unable to prepare (unsupported ColorConfig)");
    }
    EXPECT_EQ(indexed.format.config, 18u);
}

}  // namespace
