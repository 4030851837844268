// Message composition of Manta::Exception and the values of the shared tables.
#include <gtest/gtest.h>

#include <string>

#include "app/Exception.h"
#include "app/Tables.h"

using Manta::Exception;

namespace {

// The text is copied into the returned string before the exception that holds it is destroyed.
std::string compose(int module, int kind, const char* text) {
    Exception e(module, kind, text);
    e.composeMessage();
    return e.message;
}

}  // namespace

TEST(Exception, ComposesPrefixAndBodyForEveryModuleAndKind) {
    struct Case {
        int module, kind;
        const char* text;
        const char* expected;
    };
    // Module 0 adds no prefix, and numbers without a name of their own, negative ones included,
    // give "Unknown: ". Kinds 1, 9 and 10 ignore the text, which is why it may be null there. Kind
    // 0 and kinds outside the known range, such as 15 and -3, use the text alone as the body.
    const Case cases[] = {
        {0, 0, "Can't load music", "Can't load music"},
        {1, 0, "x", "Screen: x"},
        {2, 1, nullptr, "Bitmap: Not enough memory"},
        {3, 0, "Invalid ctor color configuration", "ColorFormat: Invalid ctor color configuration"},
        {4, 2, "a.bmp", "BMP: File: a.bmp not found"},
        {5, 3, "a.pcx", "PCX: File: a.pcx could not be opened"},
        {6, 4, "a.tga", "TGA: File: a.tga could not be created"},
        {10, 5, "c.mcv", "MCV: Unable to read from: c.mcv"},
        {11, 6, "t.mct", "MCT: Unable to write to: t.mct"},
        {13, 7, "f", "FileManager: Bad file data format: f"},
        {15, 8, "f", "Color: Unknown file data format: f"},
        {16, 9, nullptr, "Color: Bad constructor parameters"},
        {9, 10, nullptr, "Unknown: Bad parameters"},
        {7, 0, "t", "Unknown: t"},
        {8, 0, "t", "Unknown: t"},
        {12, 0, "t", "Unknown: t"},
        {14, 0, "t", "Unknown: t"},
        {17, 0, "t", "Unknown: t"},
        {-1, 0, "t", "Unknown: t"},
        {0, 11, "Front", "Front -> Incorrect Buffer color-format "},
        {0, 12, "Front", "There is no convenient depth-conversor available for: Front"},
        {0, 13, "Front", "Front -> Too big"},
        {0, 14, "Front", "You have to call prepare() for: Front"},
        {0, 15, "alone", "alone"},
        {0, -3, "alone", "alone"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compose(c.module, c.kind, c.text), c.expected) << "module " << c.module << " kind " << c.kind;
}

TEST(Exception, TwoArgumentFormHasKindZeroAndComposingTwiceGivesTheSameText) {
    Exception e(13, "File not found");
    EXPECT_EQ(e.kind, 0);
    e.composeMessage();
    // Composing must start again from the stored module, kind and text. If it worked on its own
    // earlier output, the second call would give "FileManager: FileManager: File not found".
    e.composeMessage();
    EXPECT_STREQ(e.message, "FileManager: File not found");
}

TEST(Exception, LongTextIsCutInsideTheBuffer) {
    // 400 characters exceed the message buffer even before the prefix and the fixed words are
    // added.
    const std::string name(400, 'n');
    Exception e(13, Exception::KindBadFormat, name.c_str());
    e.composeMessage();
    const std::string message = e.message;
    // The text is cut to fill the buffer, with the last place kept for the terminating zero.
    EXPECT_EQ(message.size(), size_t(Exception::messageSize - 1));
    // Searching backwards from position 0 can match just at the start, so this tests the beginning
    // of the text: the name's tail is lost, and the prefix stays.
    EXPECT_EQ(message.rfind("FileManager: Bad file data format: nnn", 0), 0u);
}

TEST(Tables, HoldTheirDefiningValues) {
    // The tables are filled here, so this must run before any of them is read.
    Manta::initTables();
    // The three entries fit 65280 / (256 - i): 65280 / 256 = 255 for i = 0, 65280 / 128 = 510 for
    // i = 128, and 65280 / 1 for i = 255.
    EXPECT_EQ(Manta::reciprocalTable[0], 255);
    EXPECT_EQ(Manta::reciprocalTable[255], 65280);
    EXPECT_EQ(Manta::reciprocalTable[128], 510);
    // The pointer stands inside its table, so negative indices are valid. The checks reach from
    // -256 to 511: below 0 gives 0, above 255 gives 255, and values between are unchanged.
    EXPECT_EQ(Manta::clamp8Zero[-1], 0);
    EXPECT_EQ(Manta::clamp8Zero[300], 255);
    EXPECT_EQ(Manta::clamp8Zero[-256], 0);
    EXPECT_EQ(Manta::clamp8Zero[511], 255);
    EXPECT_EQ(Manta::clamp8Zero[17], 17);
    // The five-bit table works the same way with limit 31, checked from -32 to 63, and the six-bit
    // one with limit 63, checked up to 127. An index beyond a table's ends would read other
    // memory, as nothing checks it.
    EXPECT_EQ(Manta::clamp5Zero[-32], 0);
    EXPECT_EQ(Manta::clamp5Zero[31], 31);
    EXPECT_EQ(Manta::clamp5Zero[63], 31);
    EXPECT_EQ(Manta::clamp6Zero[40], 40);
    EXPECT_EQ(Manta::clamp6Zero[127], 63);
    EXPECT_EQ(Manta::clamp8Base, Manta::clamp8);
    // A gamma curve maps 0 to 0 and full brightness to itself, so the ends stay exact and only
    // values between them move.
    EXPECT_EQ(Manta::pow22Table[0], 0);
    EXPECT_EQ(Manta::pow22Table[255], 255);
    EXPECT_EQ(Manta::powInv22Table[255], 255);
    EXPECT_EQ(Manta::pow16Table[255], 255);
    EXPECT_EQ(Manta::powInv16Table[0], 0);
    // A gamma of 2.2 darkens mid grey; its inverse brightens it.
    EXPECT_LT(Manta::pow22Table[128], 128);
    EXPECT_GT(Manta::powInv22Table[128], 128);
    EXPECT_EQ(Manta::crc32Table[1], 0x77073096u);
    // This is the well-known check value of the common CRC-32 for these nine digits; it covers the
    // start value, the bit order and the final inversion together.
    EXPECT_EQ(Manta::crc32("123456789", 9), 0xCBF43926u);
}
