// The brightness fade, the motion blur and the dissolve on whole bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "app/Brighten.h"
#include "app/Exception.h"
#include "app/MotionBlur.h"
#include "app/Scenes.h"
#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "bitmap/Color.h"
#include "bitmap/SpanKernels.h"

using namespace Manta;

namespace {

// The index counts pixels, not bytes, and memcpy puts no alignment demand on p. The value comes
// out in the machine's own byte order, so the hexadecimal constants below, blue in the lowest
// byte, assume a little-endian processor.
uint32_t get32(const uint8_t* p, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}
// Builds the value from its two bytes, low byte first, so unlike get32 it does not depend on the
// machine's byte order.
uint32_t get16(const uint8_t* p, uint32_t i) { return uint32_t(p[2 * i] | p[2 * i + 1] << 8); }

// The standard fixes the sequence of mt19937, so one seed gives the same bytes on every run and a
// failing index can be reproduced. Different seeds keep two bitmaps of one test from holding equal
// data, which would hide a mix-up between them.
void fillRandom(uint8_t* p, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(rng());
}

// The fade of one value, written from the rules: e and a per level, channel by channel.
uint32_t fade32(uint32_t v, float L) {
    // Up to 1 a level scales towards black with e alone. Above 1 it scales by the distance to 2
    // and adds a, which moves towards white: L = 1.5 gives e = 128 and a = 255 - 127 = 128, so 0
    // becomes 128 and 255 stays 255. At 2, e is 0 and a is 255.
    const bool up = L > 1;
    const int e = up ? int((2.0 - L) * 256) : int(L * 256.0);
    const int a = up ? 255 - ((255 * e) >> 8) : 0;
    uint32_t r = 0;
    // Three channels are written, so the top byte of the result is 0 whatever v held. No channel
    // can pass 255, because a is 255 less the scaled 255, so nothing carries into the next one.
    for (int k = 0; k < 3; ++k) r |= uint32_t((((v >> 8 * k) & 255) * e >> 8) + a) << 8 * k;
    return r;
}
// Works in 32 steps, with green cut to its upper five bits so that the three channels share one
// formula. Green's lowest bit is not computed from v: the caller gives it, since pixels and
// palettes treat it differently.
uint32_t fade565(uint32_t v, float L, uint32_t lowGreen) {
    const bool up = L > 1;
    const int e = up ? int((2.0 - L) * 32) : int(L * 32.0);
    const int a = up ? 31 - ((31 * e) >> 5) : 0;
    auto f = [&](uint32_t x) { return ((x & 31) * e >> 5) + a; };
    // The shift by 6 skips green's lowest bit and the mask inside f removes the neighbouring
    // channels. With e = 0 and a = 31 the fields give 0xFFDF, and lowGreen adds the 0x0020 that
    // makes full white.
    return f(v >> 11) << 11 | f(v >> 6) << 6 | lowGreen << 5 | f(v);
}

// On every vector level this processor has, the 32-bit rows long enough for each step and tail.
TEST(BrightenTest, PixelsAndPalettesAgainstTheRules) {
    // 0.99 and 1.01 stand on either side of the change of formula, near the point where nothing
    // would change. -1 and 3 lie outside the range and must act as 0 and 2.
    const float levels[] = {0.0f, 0.25f, 0.5f, 0.77f, 0.99f, 1.01f, 1.3f, 1.5f, 1.999f, 2.0f, -1.0f, 3.0f};
    // Starts at level 0 and stops at the highest one the processor reports. The cast relies on the
    // enumerators being numbered upwards from 0 without gaps.
    for (int vectors = 0; vectors <= int(processorVectorLevel()); ++vectors)
    for (float level : levels) {
        SCOPED_TRACE(::testing::Message() << "level " << level << " vector level " << vectors);
        setVectorLevel(VectorLevel(vectors));
        // The expected values use the clamped level while brighten gets the raw one, so its own
        // clamping is tested too.
        const float L = level < 0 ? 0 : level > 2 ? 2 : level;
        // Thirteen pixels are three steps of four or one of eight, with a remainder in both cases.
        // The loop below reads the 39 pixels as one run, which holds only if rows follow each
        // other without padding, even at 26 bytes a row.
        Bitmap p32(13, 3, 129), p16(13, 3, 35), i19(2, 2, 19), i17(2, 2, 17);
        fillRandom(p32.pixels(), p32.byteSize, 1);
        fillRandom(p16.pixels(), p16.byteSize, 2);
        // 256 entries of four bytes here, and 256 of two bytes for the other palette.
        fillRandom(i19.palette(), 1024, 3);
        fillRandom(i17.palette(), 512, 4);
        // These must be taken before brighten works in place, since the expected values are
        // computed from the old ones.
        const Bitmap b32(p32), b16(p16), b19(i19), b17(i17);
        brighten(p32, level);
        brighten(p16, level);
        brighten(i19, level);
        brighten(i17, level);
        for (uint32_t i = 0; i < 39; ++i) {
            ASSERT_EQ(get32(p32.pixels(), i), fade32(get32(b32.pixels(), i), L)) << i;
            // In 16-bit pixels the lowest green bit comes out set at every level tested. In the
            // 16-bit palette below it is set only above 1, hence the different last argument.
            ASSERT_EQ(get16(p16.pixels(), i), fade565(get16(b16.pixels(), i), L, 1)) << i;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            ASSERT_EQ(get32(i19.palette(), i), fade32(get32(b19.palette(), i), L)) << i;
            ASSERT_EQ(get16(i17.palette(), i), fade565(get16(b17.palette(), i), L, L > 1 ? 1 : 0)) << i;
        }
        EXPECT_EQ(std::memcmp(i19.pixels(), b19.pixels(), 4), 0);  // indices stay
    }
    // The level set in the loop outlives this test, so the processor's own one is put back for
    // whatever runs next.
    setVectorLevel(processorVectorLevel());
}

TEST(BrightenTest, EdgeLevels) {
    Bitmap bm(2, 1, 129);
    // The top byte is not 0 on purpose: a fade clears it, so a value that still has 0x80 there
    // shows that the pixel was not written at all.
    const uint32_t v = 0x80FF8040;
    std::memcpy(bm.pixels(), &v, 4);
    std::memcpy(bm.pixels() + 4, &v, 4);
    brighten(bm, 1.001f);  // too close to 1: untouched, top byte included
    EXPECT_EQ(get32(bm.pixels(), 0), v);
    brighten(bm, NAN);
    EXPECT_EQ(get32(bm.pixels(), 0), v);
    // e is 128, so 0xFF, 0x80 and 0x40 become 0x7F, 0x40 and 0x20, and the top byte is cleared.
    brighten(bm, 0.5f);
    EXPECT_EQ(get32(bm.pixels(), 0), 0x007F4020u);
    // Pixel 0 alone is restored. Pixel 1 goes on from its faded value, which does not matter at
    // the end because level 2 gives white for any input.
    std::memcpy(bm.pixels(), &v, 4);
    brighten(bm, 1.01f);
    EXPECT_EQ(get32(bm.pixels(), 0) >> 24, 0u);
    EXPECT_EQ(get32(bm.pixels(), 0), fade32(v, 1.01f));
    brighten(bm, 2.0f);
    EXPECT_EQ(get32(bm.pixels(), 1), 0x00FFFFFFu);

    Bitmap b16(1, 1, 35);
    brighten(b16, 0.0f);  // black, but pixels set the lowest green bit
    EXPECT_EQ(get16(b16.pixels(), 0), 0x0020u);
    // 5 is clamped to 2, where each five-bit field becomes 31 and the low green bit is set, so all
    // sixteen bits are 1.
    brighten(b16, 5.0f);
    EXPECT_EQ(get16(b16.pixels(), 0), 0xFFFFu);

    Bitmap pal(1, 1, 17);
    // Starting from all ones shows that NaN really writes zeros, where the NaN given for pixels
    // above left them alone.
    std::memset(pal.palette(), 0xFF, 512);
    brighten(pal, NAN);  // palettes take NaN as 0
    EXPECT_EQ(get16(pal.palette(), 0), 0u);
    brighten(pal, 1.0f);  // palettes are always rewritten
    EXPECT_EQ(get16(pal.palette(), 7), 0u);

    // A fade to 0 would blacken these if it touched them. Formats 20 and 65, one and three bytes a
    // pixel, are left as they are without an exception.
    Bitmap grey(3, 3, 20), rgb(3, 3, 65);
    fillRandom(grey.pixels(), 9, 5);
    fillRandom(rgb.pixels(), 27, 6);
    const Bitmap g0(grey), r0(rgb);
    brighten(grey, 0.0f);
    brighten(rgb, 0.0f);
    EXPECT_EQ(std::memcmp(grey.pixels(), g0.pixels(), 9), 0);
    EXPECT_EQ(std::memcmp(rgb.pixels(), r0.pixels(), 27), 0);
}

TEST(MotionBlurTest, MixesSourceAndBuffer) {
    for (uint32_t code : {129u, 35u}) {
        SCOPED_TRACE(code);
        Bitmap frame(7, 3, code);
        fillRandom(frame.pixels(), frame.byteSize, 11);
        MotionBlur blur;
        // attach copies the frame into the blur's buffer and also ties the blur to the frame
        // itself: apply takes no bitmap, yet writes its result there. The frame must therefore
        // live as long as the blur is applied.
        blur.attach(frame);
        ASSERT_EQ(std::memcmp(blur.buffer->pixels(), frame.pixels(), frame.byteSize), 0);

        // New contents make source and buffer differ. With equal ones, taking the wrong side of
        // the mix would hardly show.
        fillRandom(frame.pixels(), frame.byteSize, 12);
        const Bitmap fresh(frame), previous(*blur.buffer);
        blur.apply(0.3f);
        const int bytes = code == 129 ? 4 : 2;
        for (uint32_t i = 0; i < 21; ++i) {
            // The zeros matter for 16-bit pixels, where memcpy fills just the lower two bytes of
            // each variable.
            uint32_t s = 0, b = 0, out = 0, kept = 0;
            std::memcpy(&s, fresh.pixels() + bytes * i, bytes);
            std::memcpy(&b, previous.pixels() + bytes * i, bytes);
            std::memcpy(&out, frame.pixels() + bytes * i, bytes);
            std::memcpy(&kept, blur.buffer->pixels() + bytes * i, bytes);
            // Each product is truncated before the sum, so the mix may lose one: 255 with 255
            // gives 178 + 76 = 254. The factor is the float 0.3f widened to double, not the double
            // 0.3, whose products could truncate differently.
            auto mixed = [](uint32_t x, uint32_t y) { return uint32_t((1.0 - double(0.3f)) * x) + uint32_t(double(0.3f) * y); };
            uint32_t want;
            if (code == 129) {
                want = s & 0xFF000000u;
                for (int k = 0; k < 3; ++k) want |= mixed(s >> 8 * k & 255, b >> 8 * k & 255) << 8 * k;
                // The colours agree in both bitmaps but each keeps its own top byte, the frame the
                // source's and the buffer its old one. The 16-bit format has no spare bits, so
                // there both are simply equal.
                ASSERT_EQ(kept, (b & 0xFF000000u) | (want & 0xFFFFFF)) << i;
            } else {
                want = mixed(s >> 11, b >> 11) << 11 | mixed(s >> 5 & 63, b >> 5 & 63) << 5 | mixed(s & 31, b & 31);
                ASSERT_EQ(kept, want) << i;
            }
            ASSERT_EQ(out, want) << i;
        }
    }
}

// On every vector level, rows long enough for whole steps and a last partial one: each channel
// is take[s] + keep[b] from the tables, the top bytes stay, in both the frame and the buffer.
TEST(MotionBlurTest, EveryPathAgainstTheTables) {
    for (int vectors = 0; vectors <= int(processorVectorLevel()); ++vectors)
        for (float p : {0.25f, 0.3f, 0.5f, 0.7f, 0.9f}) {
            SCOPED_TRACE(::testing::Message() << "vector level " << vectors << " persistence " << p);
            setVectorLevel(VectorLevel(vectors));
            // 37 leaves a remainder for steps of 4, 8 and 16 pixels, and several rows show a step
            // that runs past the end of its row.
            Bitmap frame(37, 5, 129);
            fillRandom(frame.pixels(), frame.byteSize, 31);
            MotionBlur blur;
            blur.attach(frame);
            // attach has just made the buffer equal to the frame, top bytes included. Filling it
            // separately is what lets the checks tell whose top byte was kept.
            fillRandom(blur.buffer->pixels(), frame.byteSize, 32);
            fillRandom(frame.pixels(), frame.byteSize, 33);
            const Bitmap fresh(frame), previous(*blur.buffer);
            blur.apply(p);
            for (uint32_t i = 0; i < 37 * 5; ++i) {
                const uint32_t s = get32(fresh.pixels(), i), b = get32(previous.pixels(), i);
                uint32_t mixed = 0;
                // The two truncated parts add up to at most 255, because their factors sum to 1,
                // so no channel carries into the next.
                for (int k = 0; k < 3; ++k) mixed |= uint32_t(blur.takeTable[s >> 8 * k & 255] + blur.keepTable[b >> 8 * k & 255]) << 8 * k;
                ASSERT_EQ(get32(frame.pixels(), i), (s & 0xFF000000u) | mixed) << i;
                ASSERT_EQ(get32(blur.buffer->pixels(), i), (b & 0xFF000000u) | mixed) << i;
            }
        }
    setVectorLevel(processorVectorLevel());
}

// Persistences across 0 … 1, on frames holding every channel value: the tables are the
// truncated products, and whichever way the mix runs it gives what they give.
TEST(MotionBlurTest, EveryPersistenceMixesAsItsTables) {
    Bitmap frame(256, 1, 129);
    MotionBlur blur;
    blur.attach(frame);
    for (int step = 0; step <= 1000; ++step) {
        const float p = float(step) / 1000;
        for (uint32_t j = 0; j < 256; ++j) {
            // Multiplying by 7 or 3 modulo 256 reaches each value once, as both are odd, so every
            // channel of s and of b runs through 0 to 255. The top bytes are 0, which lets the
            // last check compare whole pixels.
            const uint32_t s = j | (255 - j) << 8 | (j * 7 & 255) << 16, b = (255 - j) | j << 8 | (j * 3 & 255) << 16;
            std::memcpy(frame.pixels() + 4 * j, &s, 4);
            std::memcpy(blur.buffer->pixels() + 4 * j, &b, 4);
        }
        // apply overwrites frame and buffer, so both are refilled and copied again for each
        // persistence.
        const Bitmap fresh(frame), previous(*blur.buffer);
        blur.apply(p);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(blur.keepTable[i], truncToInt(double(p) * i)) << p << " " << i;
            ASSERT_EQ(blur.takeTable[i], truncToInt((1.0 - double(p)) * i)) << p << " " << i;
        }
        for (uint32_t j = 0; j < 256; ++j) {
            const uint32_t s = get32(fresh.pixels(), j), b = get32(previous.pixels(), j);
            uint32_t mixed = 0;
            for (int k = 0; k < 3; ++k) mixed |= uint32_t(blur.takeTable[s >> 8 * k & 255] + blur.keepTable[b >> 8 * k & 255]) << 8 * k;
            ASSERT_EQ(get32(frame.pixels(), j), mixed) << p << " " << j;
        }
    }
}

TEST(MotionBlurTest, PersistenceEdges) {
    Bitmap frame(4, 4, 129);
    fillRandom(frame.pixels(), frame.byteSize, 21);
    MotionBlur blur;
    blur.attach(frame);
    const std::vector<uint8_t> first(frame.pixels(), frame.pixels() + frame.byteSize);
    fillRandom(frame.pixels(), frame.byteSize, 22);
    const std::vector<uint8_t> second(frame.pixels(), frame.pixels() + frame.byteSize);

    // The frame can be compared whole, since it keeps its own top bytes. The buffer keeps its old
    // ones, so those are masked out below.
    blur.apply(-5.0f);  // 0: the new frame unchanged, and copied into the buffer
    EXPECT_EQ(std::vector<uint8_t>(frame.pixels(), frame.pixels() + frame.byteSize), second);
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(get32(blur.buffer->pixels(), i) & 0xFFFFFF, get32(second.data(), i) & 0xFFFFFF);

    fillRandom(frame.pixels(), frame.byteSize, 23);
    // The expected colours are those of the second fill, which the call before left in the buffer.
    // The third fill must leave no trace in them.
    blur.apply(7.0f);  // 1: frozen at the buffer
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(get32(frame.pixels(), i) & 0xFFFFFF, get32(second.data(), i) & 0xFFFFFF);

    // 255 over 0 at 0.25 gives trunc(0.75 · 255) = 191.
    MotionBlur quarter;
    Bitmap one(1, 1, 129);
    // Attached while the pixel is still 0, so the buffer holds black. Writing the white first
    // would mix white with white.
    quarter.attach(one);
    const uint32_t white = 0x00FFFFFF;
    std::memcpy(one.pixels(), &white, 4);
    quarter.apply(0.25f);
    EXPECT_EQ(get32(one.pixels(), 0), 0x00BFBFBFu);

    // The tables are built only when the persistence changes.
    quarter.apply(0.5f);
    // A false entry serves as a marker, as the true one at 0.5 is 100. It survives the second call
    // with 0.5 and disappears when NaN, taken as 0, changes the persistence.
    quarter.keepTable[200] = 1;
    quarter.apply(0.5f);
    EXPECT_EQ(quarter.keepTable[200], 1);
    quarter.apply(NAN);
    EXPECT_EQ(quarter.persistence, 0.0f);
    EXPECT_EQ(quarter.keepTable[200], 0);
}

TEST(MotionBlurTest, PersistenceGivenAtConstructionHasItsTables) {
    // apply rebuilds the tables only for another persistence: the constructor builds the first.
    MotionBlur quarter(0.25f);
    Bitmap one(1, 1, 129);
    quarter.attach(one);
    const uint32_t white = 0x00FFFFFF;
    std::memcpy(one.pixels(), &white, 4);
    quarter.apply(0.25f);
    EXPECT_EQ(get32(one.pixels(), 0), 0x00BFBFBFu);
}

TEST(MotionBlurTest, FailuresAndReattach) {
    MotionBlur blur;
    try {
        blur.apply(0.5f);
        FAIL();
    } catch (Exception& e) {
        // The text joins the module and the reason, and is put together here, so message is read
        // after this call.
        e.composeMessage();
        EXPECT_STREQ(e.message, "MotionBlur: Class not initialized with any bitmap");
    }
    Bitmap rgb(4, 4, 65);
    try {
        blur.attach(rgb);
        FAIL();
    } catch (Exception& e) {
        e.composeMessage();
        EXPECT_STREQ(e.message, "MotionBlur: Color depth not supported");
    }
    // The refused format must not leave a half-made buffer behind.
    EXPECT_FALSE(blur.buffer);

    Bitmap small(4, 4, 129), large(8, 2, 35);
    blur.attach(small);
    // Two addresses are kept because two things are promised: attaching the same bitmap again
    // keeps the pixel block, and attaching one of another size and format keeps the Bitmap object
    // while its contents are set up anew.
    const Bitmap* kept = blur.buffer.get();
    const uint8_t* block = blur.buffer->pixels();
    blur.attach(small);
    EXPECT_EQ(blur.buffer->pixels(), block);
    blur.attach(large);
    EXPECT_EQ(blur.buffer.get(), kept);
    EXPECT_EQ(blur.buffer->width, 8u);
    EXPECT_EQ(blur.buffer->format.config, 35u);
    // A source re-created after attach no longer fits the buffer: nothing is mixed.
    large.create(16, 16, 129);
    blur.apply(0.5f);
    // Pixel 255 is the last of the 16 × 16 bitmap, far outside the 8 × 2 buffer. It still holds
    // the 0 it was created with.
    EXPECT_EQ(get32(large.pixels(), 255), 0u);
}

// The dissolve one pixel at a time, as the scene was first written: a ramp of 111 weights, the
// picture's pixel at level ≥ v, the soft edge above v − 111.
void dissolveReference(const uint8_t* r, const uint8_t* m, uint8_t* f, size_t count, int32_t v) {
    // The subtraction is done in 64 bits because v may be INT32_MIN. At v = 150 the bound is 39:
    // levels 40 to 149 are mixed and 39 stays. Up to v = 111 the bound is 0, so level 0 is never
    // mixed, just copied once v is 0 or less.
    const int32_t lower = int32_t(std::clamp<int64_t>(int64_t(v) - 111, 0, 255));
    uint8_t ramp[256] = {};
    // The weights fall from 255 at distance 0 to 3 at distance 110. Distance 0 itself is never
    // looked up, since such a pixel is copied.
    for (int j = 0; j <= 110; ++j) ramp[j] = uint8_t(255 - int32_t(float(j) * 0.009009009f * 255));
    for (size_t i = 0; i < count; ++i, r += 4, f += 4) {
        const int32_t level = m[i];
        if (level >= v) {
            // Copies four bytes, so the top byte comes from the picture, whereas the soft edge
            // below leaves the frame's.
            std::copy(r, r + 4, f);
        } else if (level > lower) {
            // The index stays within 1 to 110: level is below v here, and above v - 111 or above
            // 0. When v - 111 reaches 255, no level gets this far.
            const int32_t k = ramp[v - level];
            // The difference is signed and its shift rounds down, so darkening goes slightly
            // further than brightening: from 1 to 0 with weight 253, -253 >> 8 is -1 and the
            // channel reaches 0.
            for (int c = 0; c < 3; ++c) f[c] = uint8_t(f[c] + (((int32_t(r[c]) - f[c]) * k) >> 8));
        }
    }
}

// Every vector level against the reference: random levels, and runs of one level (whole steps
// that are skipped, only copied or all edge), at sizes with and without a last partial step.
TEST(DissolveTest, EveryPathAgainstTheReference) {
    // The values lie around the turning points: at 0 everything is copied, from 112 the lower
    // bound leaves 0, at 256 nothing is copied any more, and at 366 the bound is 255 and the frame
    // stays whole. The two extremes would overflow a careless subtraction.
    const int32_t values[] = {INT32_MIN, -5, 0, 1, 2, 50, 110, 111, 112, 150, 254, 255, 256, 300, 365, 366, 367, 400, INT32_MAX};
    const uint32_t sizes[][2] = {{1, 1}, {3, 1}, {7, 3}, {16, 2}, {37, 5}, {320, 3}};
    // One generator feeds all combinations, so each gets other data, yet the same on each run.
    std::mt19937 rng(7);
    for (int vectors = 0; vectors <= int(processorVectorLevel()); ++vectors)
        for (const auto& size : sizes)
            for (bool runs : {false, true})
                for (int32_t v : values) {
                    SCOPED_TRACE(::testing::Message() << "vector level " << vectors << " size " << size[0] << "x" << size[1]
                                                      << (runs ? " runs" : " random") << " v " << v);
                    setVectorLevel(VectorLevel(vectors));
                    Bitmap picture(size[0], size[1], 129), mask(size[0], size[1], 20), frame(size[0], size[1], 129);
                    fillRandom(picture.pixels(), picture.byteSize, rng());
                    fillRandom(frame.pixels(), frame.byteSize, rng());
                    fillRandom(mask.pixels(), mask.byteSize, rng());
                    // Gives 24 equal levels in a row, then 37 more, wrapping at 256: 0, 37, and so
                    // on to 222, then 3. Random levels would almost never fill a whole step with
                    // one kind of pixel.
                    if (runs)
                        for (uint32_t i = 0; i < mask.byteSize; ++i) mask.pixels()[i] = uint8_t(i / 24 * 37);
                    // The reference starts from the same frame contents, since untouched pixels
                    // keep them and edge pixels are mixed with them.
                    std::vector<uint8_t> want(frame.pixels(), frame.pixels() + frame.byteSize);
                    dissolveReference(picture.pixels(), mask.pixels(), want.data(), size_t(size[0]) * size[1], v);
                    dissolve(picture, mask, frame, v);
                    ASSERT_EQ(std::vector<uint8_t>(frame.pixels(), frame.pixels() + frame.byteSize), want);
                }
    setVectorLevel(processorVectorLevel());
}

}  // namespace
