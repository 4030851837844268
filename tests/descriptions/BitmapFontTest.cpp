// Bitmap fonts: MFT descriptions with their glyph strips in a scratch directory.
#include <gtest/gtest.h>

#include <string>

#include "bitmap/ColorFormat.h"
#include "files/BitmapFont.h"
#include "files/DescriptionReaders.h"
#include "files/FileManager.h"
#include "tests/descriptions/MemoryStream.h"
#include "tests/descriptions/ScratchDirectory.h"

using BrisasTest::MemoryStream;
using BrisasTest::messageOf;
using BrisasTest::writeFile;
using BrisasTest::writeTga;
using Manta::BitmapFont;

namespace {

// The empty line at the end closes the header. Without it the first quoted glyph would not be read
// as a literal.
const char* const sampleHeader = "direction horizontal\ntargetscreenwidth 320\ntargetscreenheight 240\n\n";

}  // namespace

TEST(BitmapFont, StartsWithoutGlyphs) {
    BitmapFont font;
    for (int c = 0; c < 256; ++c) {
        // A start of -1 marks a character without a glyph. The size of 255 alone would not,
        // because a real glyph can be that wide.
        EXPECT_EQ(font.glyphStart[c], -1);
        EXPECT_EQ(font.glyphSize[c], 255);
    }
    EXPECT_EQ(font.direction, 0);
}

TEST(BitmapFont, StripDrawingModeByColourConfiguration) {
    struct Case {
        uint32_t code;
        int32_t mode;
    };
    // Mode 0 is the answer for formats that cannot be drawn as a strip, and the reader turns it
    // into an exception, as StripFormatsChooseTheDrawingMode shows.
    const Case cases[] = {
        {Manta::Indexed16, 0}, {Manta::Indexed24, 1}, {Manta::Indexed32, 4}, {Manta::Grey8, 0}, {Manta::Screen8, 0},
        {Manta::Rgb555, 0},    {Manta::Bgr555, 0},    {Manta::Rgb565, 0},    {Manta::Bgr565, 0}, {Manta::Rgb888, 1},
        {Manta::Bgr888, 0},    {Manta::Argb8888, 4},  {Manta::Abgr8888, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(BitmapFont::stripDrawMode(c.code), c.mode) << "code " << c.code;
}

// The description is read from memory, but its strip comes from a real file: the reader derives
// system.tga from the stream's name, so a test calls strip before it reads. Several tests rewrite
// that file with another width or format.
class BitmapFontFiles : public ::testing::Test {
protected:
    // A strip of `width` × 8 pixels in 24-bit true colour unless a test writes another.
    void strip(uint32_t width, uint8_t imageType = 2, uint8_t depth = 24) { writeTga("system.tga", width, 8, imageType, depth); }

    void read(const std::string& text, BitmapFont& font) {
        MemoryStream memory(text, "system.mft");
        Manta::readFont(memory, font, files);
    }

    // Returns the message instead of throwing, so a description that is wrongly accepted shows up
    // as a plain text mismatch. With the default failAt the stream itself does not fail.
    std::string failure(const std::string& text, int64_t failAt = -1) {
        BitmapFont font;
        MemoryStream memory(text, "system.mft", failAt);
        try {
            Manta::readFont(memory, font, files);
        } catch (const Manta::Exception& e) {
            return messageOf(e);
        }
        return "no exception";
    }

    // Declared before files, so the directory exists before the file manager is built and is
    // removed after the manager is gone.
    BrisasTest::ScratchDirectory scratch;
    Manta::FileManager files;
};

TEST_F(BitmapFontFiles, ReadsTheSampleDescription) {
    strip(20);
    BitmapFont font;
    // A size is the distance to the next start: 8 - 0 for 'A' and 16 - 8 for 'B'. The last glyph
    // runs to the edge of the strip, 20 - 16 = 4.
    read(std::string(sampleHeader) + "'A' 0\n'B' 8\n'!' 16\n", font);
    EXPECT_EQ(font.direction, BitmapFont::DirectionHorizontal);
    EXPECT_EQ(font.targetWidth, 320.0f);
    EXPECT_EQ(font.targetHeight, 240.0f);
    struct Glyph {
        char c;
        int16_t start;
        uint8_t size;
    };
    // A letter listed in one case serves the other as well, so 'a' and 'b' have glyphs here. 'C'
    // and '1' are not listed and keep their starting values.
    const Glyph glyphs[] = {{'A', 0, 8}, {'a', 0, 8}, {'B', 8, 8}, {'b', 8, 8}, {'!', 16, 4}, {'C', -1, 255}, {'1', -1, 255}};
    for (const Glyph& g : glyphs) {
        EXPECT_EQ(font.glyphStart[uint8_t(g.c)], g.start) << g.c;
        EXPECT_EQ(font.glyphSize[uint8_t(g.c)], g.size) << g.c;
    }
    EXPECT_STREQ(font.name, "system.mft");
    EXPECT_EQ(font.strip.width, 20u);
    EXPECT_EQ(font.strip.drawMode, 1);
}

TEST_F(BitmapFontFiles, GlyphRules) {
    struct Glyph {
        char c;
        int16_t start;
        uint8_t size;
    };
    struct Case {
        const char* title;
        uint32_t stripWidth;
        std::string glyphLines;
        Glyph expected[4];
    };
    // The sizes follow from the starts and the strip width. In the first case 'a' gets 5 - 0, 'A'
    // 12 - 5 and 'b' 20 - 12. In the second, 300 does not fit the eight-bit size and is stored as
    // 44, while the starts are 16 bits wide and keep 300 and 390.
    const Case cases[] = {
        // Listed in both cases, each letter keeps its own start; the size of 'A' first came from
        // 'a' and is then set by its own successor.
        {"both letter cases", 20, "'a' 0\n'A' 5\n'b' 12\n",
         {{'a', 0, 5}, {'A', 5, 7}, {'b', 12, 8}, {'B', 12, 8}}},
        {"distances above 255 wrap", 400, "'!' 0\n'#' 300\n'$' 390\n",
         {{'!', 0, 300 % 256}, {'#', 300, 90}, {'$', 390, 10}, {'%', -1, 255}}},
        {"unquoted punctuation and quoted digits", 30, "! 0 , '0' 10\n? 20\n",
         {{'!', 0, 10}, {'0', 10, 10}, {'?', 20, 10}, {',', -1, 255}}},
        {"a vertical font still runs to the width", 10, "'x' 2\n", {{'x', 2, 8}, {'X', 2, 8}, {'y', -1, 255}, {'Y', -1, 255}}},
        {"no glyph lines set no size", 10, "", {{'a', -1, 255}, {'A', -1, 255}, {'!', -1, 255}, {'\0', -1, 255}}},
    };
    for (const Case& c : cases) {
        // Written anew for each case because the last glyph's size depends on the width.
        strip(c.stripWidth);
        BitmapFont font;
        read(std::string(sampleHeader) + c.glyphLines, font);
        for (const Glyph& g : c.expected) {
            EXPECT_EQ(font.glyphStart[uint8_t(g.c)], g.start) << c.title << ": " << g.c;
            EXPECT_EQ(font.glyphSize[uint8_t(g.c)], g.size) << c.title << ": " << g.c;
        }
    }
}

TEST_F(BitmapFontFiles, StripFormatsChooseTheDrawingMode) {
    struct Case {
        const char* title;
        uint8_t imageType, depth;
        int32_t drawMode;  // 0: refused
    };
    const Case cases[] = {
        {"8-bit palette (code 18)", 3, 8, 1},
        {"24-bit (code 65)", 2, 24, 1},
        {"32-bit (code 129)", 2, 32, 4},
        {"16-bit (code 33)", 2, 16, 0},
    };
    for (const Case& c : cases) {
        strip(16, c.imageType, c.depth);
        // A refused format raises an exception in the reader, so there is no font whose mode could
        // be compared.
        if (c.drawMode == 0) {
            EXPECT_EQ(failure("\n'a' 0\n"), "Unknown: Invalid texture format") << c.title;
            continue;
        }
        BitmapFont font;
        // The leading newline is an empty header, which is enough for the quoted glyph to be read
        // as a literal.
        read("\n'a' 0\n", font);
        EXPECT_EQ(font.strip.drawMode, c.drawMode) << c.title;
    }
}

TEST_F(BitmapFontFiles, RejectsBadDescriptions) {
    // A valid strip is in place, so the failures below come from the text and not from a missing
    // file.
    strip(20);
    const std::string bad = "Unknown: Bad file data format: system.mft";
    // Directly after the header the apostrophe was scanned before literals were on: it becomes
    // the glyph, and its line then holds no integer.
    EXPECT_EQ(failure("direction horizontal\n'A' 0\n'B' 8\n"), bad) << "glyph right after the header";
    EXPECT_EQ(failure("direction\n\n'A' 0\n"), bad) << "direction without a word";
    EXPECT_EQ(failure("targetscreenwidth wide\n\n'A' 0\n"), bad) << "width without a number";
    EXPECT_EQ(failure("targetscreenheight"), bad) << "height at the end";
    EXPECT_EQ(failure("\n'A'\n8\n"), bad) << "glyph without a start on its line";
    EXPECT_EQ(failure("\n'A' 0\n'B'"), bad) << "glyph at the end";
    // The text itself is valid; the stream breaks off partway. That is reported as a read failure
    // and not as bad data.
    EXPECT_EQ(failure("\n'A' 0\n'B' 8\n", 9), "Unknown: Unable to read from: system.mft") << "read failure";
}

TEST_F(BitmapFontFiles, AMissingStripIsNotFound) {
    // No strip was written, and the file manager's own message comes through without being
    // reworded by the font reader.
    EXPECT_EQ(failure("\n'A' 0\n"), "FileManager: File not found");
}

TEST_F(BitmapFontFiles, LoadsByNameThroughTheFileManager) {
    strip(20);
    writeFile("system.mft", std::string(sampleHeader) + "'A' 0\n'B' 8\n");
    BitmapFont font;
    // The name is given without its extension, which the manager adds; the font then keeps the
    // full file name.
    files.loadFont("system", font);
    EXPECT_EQ(font.glyphStart[uint8_t('b')], 8);
    // 'b' takes the glyph of 'B', the last one listed, so its size runs to the strip's edge: 20 -
    // 8 = 12.
    EXPECT_EQ(font.glyphSize[uint8_t('b')], 12);
    EXPECT_STREQ(font.name, "system.mft");
}
