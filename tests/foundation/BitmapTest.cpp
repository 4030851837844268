// Colour configuration codes and bitmap storage: create, copy, assign, views and clears.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "bitmap/ColorFormat.h"

using Manta::Bitmap;
using Manta::ColorFormat;
using Manta::Exception;

// The engine allocates its blocks with the nothrow array form: the tests can make one of them
// fail. allocationsBeforeFailure = n lets n more through and fails the next; −1 fails none.
namespace {
int allocationsBeforeFailure = -1;
}

// This replaces the global operator for the whole program it is linked into, so other nothrow
// array allocations count down too while a test has it armed.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (allocationsBeforeFailure == 0) {
        // Disarmed before returning, so one arming fails one allocation and later ones succeed.
        allocationsBeforeFailure = -1;
        return nullptr;
    }
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    // The function is noexcept, so a bad_alloc that escaped would end the program; it is turned
    // into the null result that nothrow callers check for.
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

TEST(ColorFormat, EveryCodeHasItsSizes) {
    struct Case {
        uint32_t code;
        int bits;
        uint32_t bytes;
        int paletteBits;
        uint32_t paletteBytes;
    };
    // Codes 17 to 22 store one byte per pixel and the rest have no palette entry. Codes 33 and 34
    // count 15 bits but still take 2 bytes. Code 20 lists a one-byte entry here, yet a bitmap
    // created with it gets no palette.
    const Case cases[] = {
        {17, 8, 1, 16, 2}, {18, 8, 1, 24, 3}, {19, 8, 1, 32, 4}, {20, 8, 1, 8, 1}, {22, 8, 1, 24, 3},
        {33, 15, 2, 0, 0}, {34, 15, 2, 0, 0}, {35, 16, 2, 0, 0}, {36, 16, 2, 0, 0}, {65, 24, 3, 0, 0},
        {66, 24, 3, 0, 0}, {129, 32, 4, 0, 0}, {130, 32, 4, 0, 0},
    };
    for (const Case& c : cases) {
        ColorFormat f(c.code);
        EXPECT_EQ(f.config, c.code);
        EXPECT_EQ(f.bitsPerPixel, c.bits) << c.code;
        EXPECT_EQ(f.bytesPerPixel, c.bytes) << c.code;
        EXPECT_EQ(f.paletteEntryBits, c.paletteBits) << c.code;
        EXPECT_EQ(f.paletteEntryBytes, c.paletteBytes) << c.code;
    }
}

TEST(ColorFormat, RejectsCodesOutsideTheTableAndKeepsItsValue) {
    // Most of these lie directly beside an accepted code, such as 16 and 23 around 17 to 22, and
    // 21 is the gap within that group.
    for (uint32_t code : {0u, 16u, 21u, 23u, 32u, 37u, 64u, 67u, 128u, 131u, 0xFFFFFFFFu}) {
        // A new object for each code starts from a valid format, so the checks after the throw
        // show that set writes nothing before it has accepted the code.
        ColorFormat f(129);
        try {
            f.set(code);
            ADD_FAILURE() << code << " accepted";
        } catch (Exception& e) {
            e.composeMessage();
            EXPECT_STREQ(e.message, "ColorFormat: Invalid ctor color configuration");
        }
        EXPECT_EQ(f.config, 129u);
        EXPECT_EQ(f.bytesPerPixel, 4u);
    }
}

TEST(Bitmap, CreateSetsSizesLogarithmsAndPalette) {
    Bitmap b(320, 240, 129);
    // The pitch is 320 * 4 = 1280 bytes and the size 1280 * 240 = 307200. The logarithms round up:
    // 320 needs 2^9 = 512, and 240 needs 2^8 = 256.
    EXPECT_EQ(b.pitch, 1280u);
    EXPECT_EQ(b.byteSize, 307200u);
    EXPECT_EQ(b.widthLog2, 9u);
    EXPECT_EQ(b.heightLog2, 8u);
    EXPECT_EQ(b.palette(), nullptr);

    struct Case {
        uint32_t code;
        size_t paletteBytes;
    };
    // A palette has 256 entries of the format's entry size, so code 19 needs 256 * 4 = 1024 bytes
    // and code 17 needs 256 * 2 = 512. It must start zeroed.
    for (Case c : {Case{19, 1024}, Case{17, 512}, Case{18, 768}, Case{22, 768}, Case{20, 0}}) {
        Bitmap p(4, 4, c.code);
        if (c.paletteBytes == 0) {
            EXPECT_EQ(p.palette(), nullptr);
            continue;
        }
        ASSERT_NE(p.palette(), nullptr);
        std::string zeros(c.paletteBytes, '\0');
        EXPECT_EQ(std::memcmp(p.palette(), zeros.data(), c.paletteBytes), 0);
    }
    // The result is the exponent of the smallest power of two not below the size, but at least 1:
    // sizes 0, 1 and 2 all give 1, 128 gives 7 and 129 gives 8.
    for (auto [size, log2] : {std::pair{0u, 1u}, {1u, 1u}, {2u, 1u}, {3u, 2u}, {128u, 7u}, {129u, 8u}, {256u, 8u}}) {
        Bitmap s(size, 1, 20);
        EXPECT_EQ(s.widthLog2, log2) << size;
    }
}

TEST(Bitmap, RejectsAnEmptySizeAndAnUnknownCodeLeavingItUnchanged) {
    Bitmap b(8, 8, 129);
    // The marked pixel shows that create checks its arguments before it releases the old storage;
    // a check made later would lose the picture.
    b.pixels()[0] = 7;
    EXPECT_THROW(b.create(0, 0, 129), Exception);
    EXPECT_THROW(b.create(4, 4, 21), Exception);
    EXPECT_EQ(b.width, 8u);
    EXPECT_EQ(b.pixels()[0], 7);

    Bitmap line(0, 5, 129);  // one dimension 0 is accepted
    EXPECT_EQ(line.byteSize, 0u);
}

TEST(Bitmap, RecreateReleasesAndFillsWithClearValue) {
    Bitmap b(8, 8, 19);
    // clearValue survives create and fills the new pixels. Code 35 has two bytes per pixel and
    // takes the low 16 bits, 0xABCD.
    b.clearValue = 0x0000ABCD;
    b.create(3, 2, 35);
    EXPECT_EQ(b.palette(), nullptr);
    EXPECT_EQ(b.pitch, 6u);
    for (int i = 0; i < 6; ++i) {
        uint16_t v;
        // Copying the two bytes avoids reading the byte buffer through a pointer of another type.
        std::memcpy(&v, b.pixels() + 2 * i, 2);
        EXPECT_EQ(v, 0xABCD);
    }
}

TEST(Bitmap, CopyAndAssignment) {
    Bitmap a(4, 3, 19);
    a.setName("moon");
    a.opacity = 0.5f;
    a.drawMode = 12;
    a.pivotX = 0.5f;
    a.pixels()[5] = 9;
    a.palette()[7] = 3;

    Bitmap copy(a);
    EXPECT_STREQ(copy.name, "moon");
    // The copy constructor starts with full opacity although it keeps the name, draw mode and
    // pivot. Assignment, tested below, carries the opacity over.
    EXPECT_EQ(copy.opacity, 1.0f);
    EXPECT_EQ(copy.drawMode, 12);
    EXPECT_EQ(copy.pivotX, 0.5f);
    // Different addresses with equal contents show that each bitmap owns its storage, so
    // destroying or changing one leaves the other alone.
    EXPECT_NE(copy.pixels(), a.pixels());
    EXPECT_EQ(copy.pixels()[5], 9);
    EXPECT_NE(copy.palette(), a.palette());
    EXPECT_EQ(copy.palette()[7], 3);

    // The target differs from the source in size and format and has no palette, so assignment has
    // to replace its storage and not merely copy into it.
    Bitmap assigned(16, 16, 129);
    assigned = a;
    EXPECT_EQ(assigned.opacity, 0.5f);
    EXPECT_EQ(assigned.width, 4u);
    EXPECT_EQ(assigned.format.config, 19u);
    EXPECT_EQ(assigned.pixels()[5], 9);

    // Assignment releases the target's storage before copying, so without a special case the
    // source pixels would be gone here.
    assigned = assigned;  // self-assignment keeps the pixels
    EXPECT_EQ(assigned.pixels()[5], 9);

    Bitmap empty;
    Bitmap emptyCopy(empty);
    EXPECT_FALSE(emptyCopy.allocated);
    EXPECT_EQ(emptyCopy.pixels(), nullptr);
}

namespace {
// Storage and view as a default-constructed bitmap has them, with no pixels to write through.
void expectNoStorage(Bitmap& b) {
    EXPECT_FALSE(b.allocated);
    EXPECT_EQ(b.pixels(), nullptr);
    EXPECT_EQ(b.palette(), nullptr);
    EXPECT_EQ(b.width, 0u);
    EXPECT_EQ(b.height, 0u);
    EXPECT_EQ(b.widthLog2, 0u);
    EXPECT_EQ(b.heightLog2, 0u);
    EXPECT_EQ(b.format.config, 0u);
    EXPECT_EQ(b.format.bytesPerPixel, 0u);
    EXPECT_EQ(b.pitch, 0u);
    EXPECT_EQ(b.byteSize, 0u);
    EXPECT_EQ(b.viewRounded.w, 0);
    EXPECT_EQ(b.viewRounded.h, 0);
    EXPECT_EQ(b.viewBounds.right, 0);
    EXPECT_EQ(b.viewBounds.bottom, 0);
    // With format code 0 there is no pixel size to fill by, so clear throws instead of writing
    // through a null pointer.
    EXPECT_THROW(b.clear(), Exception);
}
}  // namespace

TEST(Bitmap, AssignmentWithoutStorageLeavesADefaultBitmap) {
    // From a bitmap that was never created: its parameters, and no storage.
    Bitmap never;
    never.setName("ghost");
    never.drawMode = 4;
    // Code 19 gives the target a palette as well, so both blocks must be released and their
    // pointers reset.
    Bitmap target(8, 8, 19);
    target = never;
    expectNoStorage(target);
    EXPECT_STREQ(target.name, "ghost");
    EXPECT_EQ(target.drawMode, 4);

    // An allocation failing during the copy, of the pixels or of the palette: the old storage is
    // gone already, and the target is a default bitmap.
    const Bitmap source(4, 4, 19);
    // Code 19 needs two blocks. 0 fails the first, and 1 lets it through and fails the second,
    // which leaves a half-made copy to be undone.
    for (int before : {0, 1}) {
        SCOPED_TRACE(before);
        Bitmap old(8, 8, 129);
        old.setName("old");
        old.drawMode = 3;
        old.opacity = 0.25f;
        allocationsBeforeFailure = before;
        EXPECT_THROW(old = source, Exception);
        // Disarms the counter in case the assignment made fewer allocations than expected;
        // otherwise a later, unrelated one would fail.
        allocationsBeforeFailure = -1;
        expectNoStorage(old);
        EXPECT_STREQ(old.name, "");
        EXPECT_EQ(old.drawMode, 0);
        EXPECT_EQ(old.opacity, 1.0f);
        old = source;  // and it can be assigned again
        EXPECT_EQ(old.width, 4u);
    }
}

TEST(Bitmap, SetViewRoundsWithTheAddendBelowOneHalf) {
    Bitmap b(10, 10, 20);
    // 0.25 * 10 = 2.5 goes down to 2 because the addend is just under one half. The width is 0.5 *
    // 10 = 5, and the right edge is the sum of the rounded values, 2 + 5 = 7.
    b.setView(0.25f, 0, 0.5f, 1);
    EXPECT_EQ(b.viewRounded.x, 2);
    EXPECT_EQ(b.viewRounded.w, 5);
    EXPECT_EQ(b.viewBounds.left, 2);
    EXPECT_EQ(b.viewBounds.right, 7);
    EXPECT_EQ(b.viewBounds.top, 0);
    EXPECT_EQ(b.viewBounds.bottom, 10);

    // Each fraction is limited to 0 to 1 and NaN becomes 0, so this acts like a view of (0, 0, 1,
    // 0.5).
    b.setView(-1, std::nanf(""), 2, 0.5f);
    EXPECT_EQ(b.viewBounds.left, 0);
    EXPECT_EQ(b.viewBounds.top, 0);
    EXPECT_EQ(b.viewBounds.right, 10);
    EXPECT_EQ(b.viewBounds.bottom, 5);
}

TEST(Bitmap, ClearFillsOnlyTheViewWithEachPixelSize) {
    for (uint32_t code : {20u, 35u, 65u, 129u}) {
        Bitmap b(6, 4, code);
        // The view starts at column 0.5 * 6 = 3 and row 0.5 * 4 = 2 and reaches the far corner.
        b.setView(0.5f, 0.5f, 0.5f, 0.5f);
        b.clear(0x44332211u);
        const uint32_t bpp = b.format.bytesPerPixel;
        // The clear value is stored lowest byte first, and a pixel of n bytes takes the first n of
        // these: code 65 gets 0x11, 0x22, 0x33.
        const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 6; ++x)
                for (uint32_t k = 0; k < bpp; ++k) {
                    const bool inside = x >= 3 && y >= 2;
                    EXPECT_EQ(b.row(y)[x * bpp + k], inside ? bytes[k] : 0) << code << " " << x << "," << y;
                }
    }
    // A view that reaches past the edge after clamping still fills only the bitmap.
    Bitmap b(4, 4, 129);
    // The view starts at 0.75 * 4 = 3 and is 4 wide, so it would end at 7. Only the last column
    // and row remain, and byte 12 of row 3 is that one pixel's lowest byte.
    b.setView(0.75f, 0.75f, 1, 1);
    b.clear(1u);
    EXPECT_EQ(b.row(3)[12], 1);

    Bitmap never;
    try {
        never.clear();
        ADD_FAILURE();
    } catch (Exception& e) {
        e.composeMessage();
        EXPECT_STREQ(e.message, "Bitmap: Unable to clear (unsupported ColorFormat)");
    }
}

// Whole rows are filled as one run, by whole blocks of the pixel and the rest, or by one memset
// when the pixel's bytes are all equal; views of part of the rows row by row.
TEST(Bitmap, ClearFillsEveryPixelOfLongRuns) {
    for (uint32_t code : {20u, 35u, 65u, 129u})
        for (uint32_t value : {0x44332211u, 0x77777777u, 0u})
            for (float x : {0.0f, 0.1f}) {
                // 37 * 5 = 185 pixels is an odd number, so a fill by blocks of an even number of
                // pixels always leaves a rest to handle.
                Bitmap b(37, 5, code);
                // 0xEE is not a byte of any clear value used, so a byte left untouched, or one
                // written left of the view, shows up.
                std::memset(b.pixels(), 0xEE, b.byteSize);
                // With x = 0.1 the left edge is 3.7 rounded to 4, and the width of 37 then reaches
                // past the right edge, so rows must be cut there.
                b.setView(x, 0, 1, 1);
                b.clear(value);
                const uint32_t bpp = b.format.bytesPerPixel, left = b.viewBounds.left;
                for (uint32_t y = 0; y < 5; ++y)
                    for (uint32_t i = 0; i < 37 * bpp; ++i) {
                        const uint8_t want = i < left * bpp ? 0xEE : uint8_t(value >> 8 * (i % bpp));
                        ASSERT_EQ(b.row(y)[i], want) << code << " " << std::hex << value << " x " << x << " row " << y << " byte " << std::dec << i;
                    }
            }
}

TEST(Bitmap, NamesAndAreas) {
    Bitmap b;
    // 127 characters is the longest name kept whole; the 300-character one is cut to that length
    // and still terminated.
    const std::string exact(127, 'a');
    b.setName(exact.c_str());
    EXPECT_EQ(std::string(b.name), exact);
    const std::string longer(300, 'b');
    b.setName(longer.c_str());
    EXPECT_EQ(std::string(b.name), std::string(127, 'b'));

    // Index 3 sets the source area and 4 the destination. Another index throws and leaves both as
    // they were.
    b.setArea(3, 0.1f, 0.2f, 0.3f, 0.4f);
    b.setArea(4, 0.5f, 0.6f, 0.7f, 0.8f);
    EXPECT_EQ(b.sourceArea.y, 0.2f);
    EXPECT_EQ(b.destArea.h, 0.8f);
    EXPECT_THROW(b.setArea(5, 0, 0, 0, 0), Exception);
    EXPECT_EQ(b.destArea.x, 0.5f);
}
