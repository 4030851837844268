// Bitmap::draw: every drawing mode on both destinations against a per-pixel reference, the
// geometry, the checks, and random geometry that must stay inside both bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "app/Exception.h"
#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "bitmap/DrawSpans.h"

using namespace Manta;

namespace {

struct DrawTest : ::testing::Test {
    static void SetUpTestSuite() { initTables(); }
    void TearDown() override {
        setPlainSpans(false);
        setVectorLevel(processorVectorLevel());
    }
};

// Every level of vector kernels this processor can run, each a path of the fast spans.
std::vector<VectorLevel> levelsOfThisProcessor() {
    std::vector<VectorLevel> levels;
    for (int k = 0; k <= int(processorVectorLevel()); ++k) levels.push_back(VectorLevel(k));
    return levels;
}

uint32_t get(const Bitmap& bm, uint32_t x, uint32_t y) {
    uint32_t v = 0;
    std::memcpy(&v, bm.pixels() + y * bm.pitch + x * bm.format.bytesPerPixel, bm.format.bytesPerPixel);
    return v;
}
void put(Bitmap& bm, uint32_t x, uint32_t y, uint32_t v) {
    std::memcpy(bm.pixels() + y * bm.pitch + x * bm.format.bytesPerPixel, &v, bm.format.bytesPerPixel);
}
uint32_t entry(const Bitmap& bm, uint32_t i) {
    uint32_t v = 0;
    std::memcpy(&v, bm.palette() + i * bm.format.paletteEntryBytes, bm.format.paletteEntryBytes);
    return v;
}

void fillRandom(Bitmap& bm, std::mt19937& rng) {
    for (uint32_t i = 0; i < bm.byteSize; ++i) bm.pixels()[i] = uint8_t(rng());
    if (bm.palette())
        for (uint32_t i = 0; i < 256 * bm.format.paletteEntryBytes; ++i) bm.palette()[i] = uint8_t(rng());
}

std::vector<uint8_t> bytesOf(const Bitmap& bm) { return {bm.pixels(), bm.pixels() + bm.byteSize}; }

// Draws `src` onto `frame` by the fast spans and onto a copy of the frame by the plain loops:
// both frames come out the same.
void drawsAsThePlainLoops(Bitmap& src, Bitmap& frame) {
    Bitmap plain(frame);
    src.draw(frame);
    setPlainSpans(true);
    src.draw(plain);
    setPlainSpans(false);
    ASSERT_EQ(bytesOf(frame), bytesOf(plain));
}

// ---- the reference: the per-pixel formulas, written out one channel at a time ----

int ch(uint32_t v, int k) { return int(v >> (8 * k)) & 0xFF; }
uint32_t fromChannels(const int c[3]) { return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16; }

int channelResult(int mode, int s, int d, int a) {
    switch (mode) {
    case 0: return s;
    case 2: return std::min(d + s, 255);
    case 3: return std::max(d - s, 0);
    case 4:
    case 19: return d + ((s - d) * a >> 8);
    case 5: return (d * s) >> 8;
    case 6: return ((255 - d) * (255 - s)) >> 8;
    case 7: return std::abs(d - s);
    case 8: return d + (((d * s) / 256 - d) * a >> 8);
    case 9: return std::abs(d - (s * a) / 256);
    case 10: return d + ((255 - (255 - s) * (255 - d) / 256 - d) * a >> 8);
    case 11: return std::min(255, (d * reciprocalTable[(s * a) >> 8]) >> 8);
    case 12: return std::min(255, (d * reciprocalTable[s]) >> 8);
    }
    return -1;
}

uint32_t pack(uint32_t v) { return (((v >> 19) << 11) | (((v >> 10) & 0x3F) << 5) | ((v >> 3) & 0x1F)) & 0xFFFF; }

// The destination pixel after drawing, or nothing when the combination draws nothing.
std::optional<uint32_t> reference(int mode, float opacity, uint32_t sc, uint32_t dc, uint32_t raw, uint32_t s,
                                  uint32_t d) {
    const bool s32 = sc == 19 || sc == 129, d32 = dc == 129;
    const int a = int(s >> 24);
    if (opacity != 1.0f) {
        const int o = int(opacity * 255.0);
        if (!s32 || !d32 || !(mode == 0 || (mode >= 8 && mode <= 11))) return std::nullopt;
        int c[3];
        for (int k = 0; k < 3; ++k) {
            const int t = channelResult(mode, ch(s, k), ch(d, k), a);
            c[k] = ch(d, k) + ((t - ch(d, k)) * o >> 8);
        }
        return fromChannels(c);
    }
    switch (mode) {
    case 1: {
        const bool key = sc == 129 ? (raw & 0xFFFFFF) == 0 : raw == 0;
        if (s32 != d32) return std::nullopt;
        if (key) return d;
        return s;
    }
    case 0:
        if (s32 == d32) return s;
        if (sc == 129) return pack(s);
        return std::nullopt;
    case 2:
    case 3:
        if (s32 != d32) return std::nullopt;
        if (!d32) {
            const int sign = mode == 2 ? 1 : -1;
            const int r = std::clamp(int(d >> 11) + sign * int(s >> 11), 0, 31);
            const int g = std::clamp(int((d >> 5) & 63) + sign * int((s >> 5) & 63), 0, 63);
            const int b = std::clamp(int(d & 31) + sign * int(s & 31), 0, 31);
            return uint32_t(r << 11 | g << 5 | b);
        }
        break;
    case 4:
    case 19:
        if (sc != (mode == 4 ? 129u : 19u)) return std::nullopt;
        if (!d32) {
            const int wide[3] = {int(d & 0x1F) << 3, int(d >> 3) & 0xFC, int(d >> 8) & 0xF8};
            int c[3];
            for (int k = 0; k < 3; ++k) c[k] = channelResult(mode, ch(s, k), wide[k], a);
            return uint32_t((c[2] >> 3) << 11 | (c[1] >> 2) << 5 | (c[0] >> 3));
        }
        break;
    default:
        if (mode < 5 || mode > 12 || !s32 || !d32) return std::nullopt;
    }
    int c[3];
    for (int k = 0; k < 3; ++k) c[k] = channelResult(mode, ch(s, k), ch(d, k), a);
    return fromChannels(c);
}

// Every mode (and some that draw nothing), each source onto each destination, opaque and with
// opacity, unscaled and scaled 2:1, fast spans and plain loops: each destination pixel against
// the reference. 13 columns leave a tail after the 4-pixel SSE2 steps.
TEST_F(DrawTest, EveryModeAgainstTheReference) {
    const int modes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 18, 19, 20};
    const float opacities[] = {1.0f, 0.5f, 0.999f, 0.0f, 0.3f};
    const uint32_t W = 13, H = 5;
    std::mt19937 rng(1234);
    int drawn = 0;
    for (bool plain : {false, true})
        for (uint32_t sc : {17u, 19u, 35u, 129u})
            for (uint32_t dc : {35u, 129u})
                for (int mode : modes)
                    for (float opacity : opacities)
                        for (uint32_t scale : {1u, 2u}) {
                            SCOPED_TRACE(::testing::Message() << "mode " << mode << " source " << sc << " onto " << dc
                                                              << " opacity " << opacity << " scale " << scale
                                                              << (plain ? " plain" : " fast"));
                            setPlainSpans(plain);
                            Bitmap src(W * scale, H * scale, sc), dst(W, H, dc);
                            fillRandom(src, rng);
                            fillRandom(dst, rng);
                            // Keys of mode 1 and the extreme channels turn up often.
                            for (uint32_t x = 0; x < W * scale; x += 3) put(src, x, 1 * scale, 0);
                            if (sc == 129) put(src, 1, 0, 0xAB000000);
                            if (sc == 129) put(src, 2 * scale, 0, 0x00FF00FF);
                            src.drawMode = mode;
                            src.opacity = opacity;
                            const Bitmap before(dst);
                            src.draw(dst);
                            EXPECT_EQ(src.stepX, 65536 * scale);
                            for (uint32_t y = 0; y < H; ++y)
                                for (uint32_t x = 0; x < W; ++x) {
                                    const uint32_t raw = get(src, x * scale, y * scale);
                                    const uint32_t s = src.format.hasPalette() ? entry(src, raw) : raw;
                                    const uint32_t d = get(before, x, y);
                                    const auto want = reference(mode, opacity, sc, dc, raw, s, d);
                                    ASSERT_EQ(get(dst, x, y), want.value_or(d)) << "at " << x << ", " << y;
                                    drawn += want.has_value();
                                }
                        }
    EXPECT_GT(drawn, 0);
}

// The fast spans and the plain loops agree row by row on every table row, at every length
// around the vector steps and past the stretches a scaled span is gathered in, scaled up and
// down (steps of ¼ to 4¼ source pixels), with opacities from the whole range, and with the
// destination at every place against the 16-byte grid (and off the pixel grid) so each head and
// tail is run.
TEST_F(DrawTest, FastSpansMatchThePlainLoops) {
    std::mt19937 rng(77);
    std::vector<uint8_t> source(4800 * 4), palette(1024), a(1120 * 4), b(1120 * 4);
    for (VectorLevel level : levelsOfThisProcessor())
    for (const SpanRow& row : spanTable)
        for (int scaled = 0; scaled < 2; ++scaled)
            for (uint32_t count : {0u, 1u, 3u, 4u, 5u, 8u, 11u, 16u, 17u, 32u, 37u, 64u, 65u, 130u, 300u, 1100u})
                for (uint32_t offset : {0u, 4u, 8u, 12u, 2u}) {
                    SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " source " << row.source << " onto "
                                                      << row.destination << " scaled " << scaled << " count " << count
                                                      << " destination offset " << offset << " vector level " << int(level));
                    setVectorLevel(level);
                    for (auto& v : source) v = uint8_t(rng());
                    for (auto& v : palette) v = uint8_t(rng());
                    for (auto& v : a) v = uint8_t(rng());
                    b = a;
                    const int32_t opacity = row.withOpacity ? int32_t(rng() % 300) - 20 : 255;
                    SpanArgs args{source.data(), palette.data(), a.data() + offset, 16384 + uint32_t(rng() & 0x3FFF), 16384 + uint32_t(rng() % 262144), count, opacity};
                    if (!scaled) args.sx = 0, args.stepX = 65536;
                    row.plain[scaled](args);
                    args.destination = b.data() + offset;
                    row.fast[scaled](args);
                    ASSERT_EQ(a, b);
                }
}

// Scaled spans read the columns they sample and nothing past the last: the row ends right after
// it (the address sanitizer sees any read beyond), at steps that put the last sample anywhere in
// its 16 or 32 columns. A plan of the columns made for one row and reused for the next (as a draw
// does) gives the same as one made for each.
TEST_F(DrawTest, ScaledSpansReadNothingPastTheLastColumn) {
    std::mt19937 rng(91);
    std::vector<uint8_t> palette(1024), a(400 * 4), b(400 * 4);
    for (auto& v : palette) v = uint8_t(rng());
    for (VectorLevel level : levelsOfThisProcessor())
    for (const SpanRow& row : spanTable)
        for (uint32_t stepX : {16384u, 52428u, 65535u, 65537u, 98304u, 131072u, 139264u, 278528u})
            for (uint32_t count : {1u, 15u, 16u, 20u, 33u, 64u, 320u}) {
                SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " source " << row.source << " onto "
                                                  << row.destination << " step " << stepX << " count " << count
                                                  << " vector level " << int(level));
                setVectorLevel(level);
                const uint32_t sx = stepX / 2, bytes = row.source == 129 ? 4 : row.source == 35 ? 2 : 1;
                const uint32_t columns = uint32_t((sx + uint64_t(count - 1) * stepX) >> 16) + 1;
                std::vector<uint8_t> first(columns * bytes), second(columns * bytes);
                for (auto& v : first) v = uint8_t(rng());
                for (auto& v : second) v = uint8_t(rng());
                for (auto& v : a) v = uint8_t(rng());
                b = a;
                const int32_t opacity = row.withOpacity ? int32_t(rng() % 256) : 255;
                for (const std::vector<uint8_t>* source : {&first, &second}) {
                    SpanArgs args{source->data(), palette.data(), a.data(), sx, stepX, count, opacity};
                    row.plain[1](args);
                    args.destination = b.data();
                    row.fast[1](args);
                    ASSERT_EQ(a, b);
                }
            }
}

// Whole scaled draws, up as the flare is drawn (its last column and row sampled) and down, in the
// modes with scaled kernels onto 129, with and without opacity: the fast spans (all the rows at
// once where a kernel does them, through one plan of the columns) give the plain loops' frame.
// Scaled up, two or three rows in turn sample the same source row, with and without a last step
// short of 16 pixels.
TEST_F(DrawTest, ScaledDrawsMatchThePlainLoops) {
    std::mt19937 rng(5150);
    struct Case {
        uint32_t srcW, srcH, dstW, dstH;
    };
    for (const Case c : {Case{256, 19, 320, 24}, Case{61, 7, 320, 9}, Case{50, 6, 75, 13}, Case{333, 40, 160, 21},
                         Case{97, 13, 45, 13}})
        for (int mode : {0, 4, 5, 9, 12})
            for (float opacity : {1.0f, 0.4f}) {
                SCOPED_TRACE(::testing::Message() << c.srcW << " x " << c.srcH << " onto " << c.dstW << " x " << c.dstH
                                                  << " mode " << mode << " opacity " << opacity);
                Bitmap src(c.srcW, c.srcH, 129), frame(c.dstW, c.dstH, 129);
                fillRandom(src, rng);
                fillRandom(frame, rng);
                src.drawMode = mode;
                src.opacity = opacity;
                ASSERT_NO_FATAL_FAILURE(drawsAsThePlainLoops(src, frame));
            }
}

// Whole unscaled draws whose rows do not lie end to end (a picture narrower than the frame, or
// part of a wider one), also stretched upright only, from 129 and from 19 in the modes with
// kernels onto 129, with and without opacity: the fast spans (all the rows in one call where a
// kernel does them) give the plain loops' frame. Rows of 20 pixels are too short for the kernels
// from 19, which leave them to the spans.
TEST_F(DrawTest, UnscaledDrawsMatchThePlainLoops) {
    std::mt19937 rng(2718);
    struct Case {
        uint32_t srcW, srcH;
        Bitmap::AreaKind kind;
        float x, w;
    };
    for (const Case c : {Case{110, 24, Bitmap::DestAreaKind, 1 - 110 / 320.0f, 110 / 320.0f},
                         Case{640, 24, Bitmap::SourceAreaKind, 0.25f, 0.5f},
                         Case{50, 10, Bitmap::DestAreaKind, 0.5f, 50 / 320.0f},
                         Case{20, 24, Bitmap::DestAreaKind, 0, 20 / 320.0f}})
        for (uint32_t format : {129u, 19u})
            for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 19})
                for (float opacity : {1.0f, 0.4f}) {
                    SCOPED_TRACE(::testing::Message() << c.srcW << " x " << c.srcH << " from " << format << " mode "
                                                      << mode << " opacity " << opacity);
                    Bitmap src(c.srcW, c.srcH, format), frame(320, 24, 129);
                    fillRandom(src, rng);
                    fillRandom(frame, rng);
                    src.setArea(c.kind, c.x, 0, c.w, 1);
                    src.drawMode = mode;
                    src.opacity = opacity;
                    ASSERT_NO_FATAL_FAILURE(drawsAsThePlainLoops(src, frame));
                }
}

// Every pair of source and destination channel values, under alphas and opacities that vary
// with them, on every table row: the fast spans against the plain loops over 65536 pixels in one
// span. Each channel meets all pairs (s, d); the alpha of 129 runs through 0 … 255 beside them.
TEST_F(DrawTest, FastSpansMatchThePlainLoopsOnEveryChannelPair) {
    const uint32_t n = 65536;
    std::vector<uint8_t> source(n * 4), palette(1024), a(n * 4), b;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t lo = i & 0xFF, hi = i >> 8;
        const uint32_t s = (lo * 7 + hi) % 256 << 24 | (255 - lo) << 16 | hi << 8 | lo;
        const uint32_t d = lo << 16 | lo << 8 | hi;
        std::memcpy(source.data() + 4 * i, &s, 4);
        std::memcpy(a.data() + 4 * i, &d, 4);
    }
    // Indexed sources read the first n bytes as indices: an entry per index with all alphas.
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t e = (255 - i) << 24 | i << 16 | (i * 3 % 256) << 8 | (255 - i);
        std::memcpy(palette.data() + 4 * i, &e, 4);
    }
    const std::vector<uint8_t> before = a;
    // The dodges also under both values the production gives reciprocalTable[0].
    const uint16_t entry0 = reciprocalTable[0];
    for (VectorLevel level : levelsOfThisProcessor())
    for (uint16_t first : {entry0, uint16_t(0)})
    for (const SpanRow& row : spanTable)
        for (int32_t opacity : row.withOpacity ? std::vector<int32_t>{0, 127, 200, 256} : std::vector<int32_t>{255}) {
            if (first != entry0 && row.mode != 11 && row.mode != 12) continue;
            SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " source " << row.source << " onto "
                                              << row.destination << " opacity " << opacity << " vector level "
                                              << int(level) << " reciprocalTable[0] " << first);
            setVectorLevel(level);
            reciprocalTable[0] = first;
            const uint32_t count = row.destination == 129 ? n : 2 * n;  // the same bytes for 16-bit pixels
            const uint32_t sourceBytes = row.source == 129 ? 4 : row.source == 35 ? 2 : 1;
            SpanArgs args{source.data(), palette.data(), a.data(), 0, 65536, std::min(count, n * 4 / sourceBytes), opacity};
            a = before;
            row.plain[0](args);
            b = a;
            a = before;
            row.fast[0](args);
            reciprocalTable[0] = entry0;
            ASSERT_EQ(a, b);
        }
}

// ---- geometry ----

// A source whose pixels name their own position, drawn with mode 0 onto a zeroed destination.
Bitmap positions(uint32_t w, uint32_t h) {
    Bitmap bm(w, h, 129);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) put(bm, x, y, 0xFF000000u | (y + 1) << 8 | (x + 1));
    return bm;
}
// The source column and row drawn at (x, y), or -1, -1 for an untouched pixel.
std::pair<int, int> sampled(const Bitmap& dst, uint32_t x, uint32_t y) {
    const uint32_t v = get(dst, x, y);
    return {int(v & 0xFF) - 1, int((v >> 8) & 0xFF) - 1};
}

TEST_F(DrawTest, DefaultParametersStretchOverTheView) {
    Bitmap src = positions(4, 4), dst(8, 8, 129);
    src.draw(dst);
    EXPECT_EQ(src.stepX, 32768u);
    EXPECT_EQ(src.stepY, 32768u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(sampled(dst, x, y), std::make_pair(int(x / 2), int(y / 2)));
}

TEST_F(DrawTest, StepsAndSamplingStarts) {
    struct Case {
        uint32_t srcW, dstW, step;
        std::vector<int> columns;
    };
    const Case cases[] = {
        {64, 128, 32768, {0, 0, 1, 1, 2}},   // starts a quarter pixel in
        {128, 64, 131072, {0, 2, 4, 6, 8}},  // starts half a pixel in
        {3, 2, 98304, {0, 2}},
        {8, 8, 65536, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        Bitmap src = positions(c.srcW, 1), dst(c.dstW, 1, 129);
        src.draw(dst);
        EXPECT_EQ(src.stepX, c.step) << c.srcW << " onto " << c.dstW;
        for (size_t i = 0; i < c.columns.size(); ++i) EXPECT_EQ(sampled(dst, uint32_t(i), 0).first, c.columns[i]);
    }
}

TEST_F(DrawTest, PivotCentresTheArea) {
    Bitmap src = positions(8, 8), dst(16, 16, 129);
    src.setArea(Bitmap::DestAreaKind, 0.5f, 0.5f, 0.5f, 0.5f);
    src.pivotX = src.pivotY = 0.5f;
    src.draw(dst);
    EXPECT_EQ(src.workDestRect.x, 4 << 16);
    EXPECT_EQ(src.workDestRect.y, 4 << 16);
    EXPECT_EQ(sampled(dst, 3, 3), std::make_pair(-1, -1));
    EXPECT_EQ(sampled(dst, 4, 4), std::make_pair(0, 0));
    EXPECT_EQ(sampled(dst, 11, 11), std::make_pair(7, 7));
    EXPECT_EQ(sampled(dst, 12, 12), std::make_pair(-1, -1));
}

// Each clipped edge: what remains starts sampling further in by the clipped width times the step.
TEST_F(DrawTest, ClippedEdges) {
    struct Case {
        float x, y;
        int firstX, firstY;        // destination pixel where the drawing starts
        int sampleX, sampleY;      // source pixel sampled there
        int lastX, lastY;          // last destination pixel drawn
        uint32_t size = 8;         // source and area side in pixels, drawn unscaled
        float pivot = 0;
    };
    const Case cases[] = {
        {-0.25f, 0.25f, 0, 4, 4, 0, 3, 11},    // left
        {0.25f, -0.25f, 4, 0, 0, 4, 11, 3},    // top
        {0.75f, 0.25f, 12, 4, 0, 0, 15, 11},   // right
        {0.25f, 0.75f, 4, 12, 0, 0, 11, 15},   // bottom
        {-0.25f, -0.25f, 0, 0, 4, 4, 3, 3},    // top-left corner
        // 9 pixels centred on a whole pixel start half a pixel off: start and clipped count both
        // round up, one pixel past the edge, and the count is trimmed by that pixel.
        {1.0f, 0.5f, 12, 4, 0, 0, 15, 12, 9, 0.5f},   // right
        {0.5f, 1.0f, 4, 12, 0, 0, 12, 15, 9, 0.5f},   // bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << " size " << c.size);
        Bitmap src = positions(c.size, c.size), dst(16, 16, 129);
        src.setArea(Bitmap::DestAreaKind, c.x, c.y, float(c.size) / 16, float(c.size) / 16);
        src.pivotX = src.pivotY = c.pivot;
        src.draw(dst);
        EXPECT_EQ(sampled(dst, c.firstX, c.firstY), std::make_pair(c.sampleX, c.sampleY));
        EXPECT_EQ(sampled(dst, c.lastX, c.lastY), std::make_pair(c.sampleX + c.lastX - c.firstX, c.sampleY + c.lastY - c.firstY));
        if (c.lastX < 15) {
            EXPECT_EQ(sampled(dst, c.lastX + 1, c.lastY).first, -1);
        }
        if (c.lastY < 15) {
            EXPECT_EQ(sampled(dst, c.lastX, c.lastY + 1).first, -1);
        }
    }
    // Halving the step halves the extra source offset: 4 clipped pixels move 2 source pixels.
    Bitmap src = positions(4, 4), dst(16, 16, 129);
    src.setArea(Bitmap::DestAreaKind, -0.25f, 0, 0.5f, 0.5f);
    src.draw(dst);
    EXPECT_EQ(src.workSourceRect.x, 2 << 16);
    EXPECT_EQ(sampled(dst, 0, 0).first, 2);
}

TEST_F(DrawTest, NothingVisibleDrawsNothing) {
    const AreaF areas[] = {{-0.5f, 0, 0.5f, 1}, {0, -0.5f, 1, 0.5f}, {1.0f, 0, 0.5f, 1}, {0, 1.25f, 1, 0.5f},
                           {0.25f, 0.25f, 0, 0.5f}, {0.25f, 0.25f, 0.5f, 0}, {0.25f, 0.25f, -0.5f, 0.5f}};
    for (const AreaF& a : areas) {
        Bitmap src = positions(8, 8), dst(16, 16, 129);
        src.setArea(Bitmap::DestAreaKind, a.x, a.y, a.w, a.h);
        src.draw(dst);
        for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(get(dst, i % 16, i / 16), 0u) << a.x << " " << a.y << " " << a.w;
    }
}

// A source part ending exactly at the source's right edge whose destination width rounds up:
// the last sample would be one column past the source, so the span is one pixel shorter.
TEST_F(DrawTest, TrimsTheSampleBeyondTheLastColumn) {
    Bitmap src = positions(2, 1), dst(10, 1, 129);
    src.setArea(Bitmap::SourceAreaKind, 0.375f, 0, 0.625f, 1);
    src.setArea(Bitmap::DestAreaKind, 0, 0, 0.25f, 1);
    src.draw(dst);
    EXPECT_EQ(src.stepX, 32768u);
    EXPECT_EQ(sampled(dst, 0, 0).first, 1);
    EXPECT_EQ(sampled(dst, 1, 0).first, 1);
    EXPECT_EQ(sampled(dst, 2, 0).first, -1);
}

TEST_F(DrawTest, OpacityFactorAndOpaquePath) {
    Bitmap src(1, 1, 129), dst(1, 1, 129);
    put(src, 0, 0, 0x00FF00FF);
    src.opacity = 0.5f;  // o = 127: 0 + (255 · 127 >> 8)
    src.draw(dst);
    EXPECT_EQ(get(dst, 0, 0), 0x007E007Eu);
    // o is held to 0 … 255: beyond 1 as at 1 (255 · 255 >> 8), below 0 as at 0.
    const struct {
        float opacity;
        uint32_t expected;
    } outside[] = {{1.1f, 0x00FEFEFEu}, {3e9f, 0x00FEFEFEu}, {1e30f, 0x00FEFEFEu}, {-0.5f, 0}, {-3e9f, 0}};
    for (const auto& c : outside)
        for (bool plain : {false, true}) {
            setPlainSpans(plain);
            Bitmap white(5, 1, 129), black(5, 1, 129);
            white.clear(0x00FFFFFFu);
            white.opacity = c.opacity;
            white.draw(black);
            for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(get(black, x, 0), c.expected) << c.opacity << (plain ? " plain" : " fast");
        }
    setPlainSpans(false);
    // Opacity exactly 1 takes the opaque path, in modes without an opacity variant too.
    put(dst, 0, 0, 0x00101010);
    src.drawMode = 2;
    src.opacity = 1.0f;
    src.draw(dst);
    EXPECT_EQ(get(dst, 0, 0), 0x00FF10FFu);
    src.opacity = 0.999f;
    src.draw(dst);
    EXPECT_EQ(get(dst, 0, 0), 0x00FF10FFu);
}

// A row of 9 pixels so the four-pixel steps run as well as the plain loop: white source pixels
// at even columns, black at odd ones, in mode 12 from 129 and from 19 (through the palette) and,
// with an opaque alpha, in mode 11 (a white pixel then indexes 255 · 255 >> 8 = 254, half of
// mode 12's factor, so the saturating destination starts at 2).
TEST_F(DrawTest, DodgeReadsTheReciprocalTableAtEveryDraw) {
    struct Case {
        uint32_t source;
        int mode;
        uint32_t alpha;
    };
    const Case cases[] = {{129, 12, 0x00}, {19, 12, 0x00}, {129, 11, 0xFF}, {19, 11, 0xFF}};
    for (const Case& c : cases)
        for (bool plain : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " source " << c.source << (plain ? " plain" : " fast"));
            setPlainSpans(plain);
            const uint32_t W = 9;
            Bitmap src(W, 1, c.source), dst(W, 1, 129);
            const uint32_t white = c.alpha << 24 | 0x00FFFFFF, black = c.alpha << 24;
            if (c.source == 19) {
                std::memcpy(src.palette() + 4, &white, 4);
                std::memcpy(src.palette() + 8, &black, 4);
            }
            auto fill = [&] {
                for (uint32_t x = 0; x < W; ++x) {
                    put(src, x, 0, c.source == 19 ? 1 + x % 2 : x % 2 ? black : white);
                    put(dst, x, 0, x % 2 ? 0x00408000 : 0x00020304);
                }
            };
            fill();
            src.drawMode = c.mode;
            src.draw(dst);
            for (uint32_t x = 0; x < W; x += 2)
                EXPECT_EQ(get(dst, x, 0), 0x00FFFFFFu) << x;  // d · 65280 >> 8 saturates from d = 1 on
            for (uint32_t x = 1; x < W; x += 2)
                EXPECT_EQ(get(dst, x, 0), uint32_t((0x40 * 255) >> 8) << 16 | uint32_t((0x80 * 255) >> 8) << 8) << x;
            const uint16_t saved = reciprocalTable[0];
            reciprocalTable[0] = 512;
            fill();
            src.draw(dst);
            reciprocalTable[0] = saved;
            for (uint32_t x = 1; x < W; x += 2) EXPECT_EQ(get(dst, x, 0), 0x0080FF00u) << x;
        }
}

std::string failureOf(Bitmap& src, Bitmap& dst) {
    try {
        src.draw(dst);
    } catch (Exception& e) {
        e.composeMessage();
        return e.message;
    }
    return "";
}

TEST_F(DrawTest, ChecksThrowBeforeAnythingChanges) {
    Bitmap dst(4, 4, 129), never;
    never.setName("ghost");
    EXPECT_EQ(failureOf(never, dst), "Bitmap: You must initialize this Bitmap!");

    Bitmap picture(4, 4, 65);
    picture.setName("sunset.jpg");
    picture.sourceRect = {1, 2, 3, 4};
    EXPECT_EQ(failureOf(picture, dst), "Bitmap: You have to call prepare() for: sunset.jpg");
    EXPECT_EQ(picture.sourceRect.w, 3);

    Bitmap src(4, 4, 129), wrong(4, 4, 19);
    src.stepX = 7;
    EXPECT_EQ(failureOf(src, wrong), "Bitmap: Destination ColorFormat not supported");
    EXPECT_EQ(src.stepX, 7u);
    for (uint32_t code : {18u, 20u, 33u, 36u, 66u, 130u}) {
        Bitmap other(4, 4, code);
        EXPECT_NE(failureOf(other, dst), "") << code;
    }
}

// A failure names the bitmap by a copy: the report is read after unwinding freed the bitmap.
TEST_F(DrawTest, FailuresNameTheBitmapAfterItIsGone) {
    Bitmap dst(4, 4, 129);
    const struct {
        const char* what;
        void (*fail)(Bitmap& bitmap, Bitmap& destination);
        std::string expected;
    } cases[] = {
        {"draw", [](Bitmap& b, Bitmap& d) { b.draw(d); }, "Bitmap: You have to call prepare() for: sunset.jpg"},
        {"convert", [](Bitmap& b, Bitmap&) { b.convert(Indexed24); },
         "Bitmap: There is no convenient depth-conversor available for: sunset.jpg"},
    };
    for (const auto& c : cases) {
        std::string message;
        try {
            auto picture = std::make_unique<Bitmap>(4, 4, Rgb888);
            picture->setName("sunset.jpg");
            c.fail(*picture, dst);
        } catch (Exception& e) {
            e.composeMessage();
            message = e.message;
        }
        EXPECT_EQ(message, c.expected) << c.what;
    }
}

TEST_F(DrawTest, UnsupportedCombinationsStillResolveTheRectangles) {
    Bitmap src(4, 4, 129), dst(8, 8, 35);
    std::mt19937 rng(3);
    fillRandom(dst, rng);
    const auto before = bytesOf(dst);
    src.drawMode = 5;
    src.draw(dst);
    EXPECT_EQ(bytesOf(dst), before);
    EXPECT_EQ(src.destRect.w, 8 << 16);
    EXPECT_EQ(src.stepX, 32768u);
}

// Random areas (well outside 0 … 1), pivots and views, clipping on and off: under the address
// sanitizer nothing is read or written outside either bitmap, and fast and plain spans agree.
TEST_F(DrawTest, RandomGeometryStaysInside) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> wide(-1.5f, 2.5f), unit(-0.2f, 1.2f);
    const uint32_t sources[] = {17, 19, 35, 129}, destinations[] = {35, 129};
    int changed = 0;
    for (int n = 0; n < 3000; ++n) {
        const uint32_t dc = destinations[rng() % 2];
        // Mostly a source of the destination's pixel size, the pairs that draw.
        const uint32_t sc = rng() % 4 == 0 ? sources[rng() % 4] : sources[(dc == 129 ? 1 : 0) + 2 * (rng() % 2)];
        Bitmap src(1 + rng() % 37, 1 + rng() % 29, sc);
        Bitmap dst(1 + rng() % 41, 1 + rng() % 23, dc);
        fillRandom(src, rng);
        fillRandom(dst, rng);
        std::uniform_real_distribution<float> size(0.0f, 1.5f), part(-0.1f, 0.7f);
        if (rng() % 4 == 0)
            src.setArea(Bitmap::SourceAreaKind, wide(rng), wide(rng), wide(rng), wide(rng));
        else if (rng() % 2)
            src.setArea(Bitmap::SourceAreaKind, part(rng), part(rng), size(rng), size(rng));
        if (rng() % 4 == 0)
            src.setArea(Bitmap::DestAreaKind, wide(rng), wide(rng), wide(rng), wide(rng));
        else
            src.setArea(Bitmap::DestAreaKind, part(rng) * 2 - 0.5f, part(rng) * 2 - 0.5f, size(rng), size(rng));
        src.pivotX = unit(rng);
        src.pivotY = unit(rng);
        src.clipEnabled = rng() % 4 != 0;
        if (rng() % 3 == 0) src.setView(unit(rng), unit(rng), unit(rng) * 2, unit(rng) * 2);
        if (rng() % 3 == 0) dst.setView(unit(rng), unit(rng), unit(rng) * 2, unit(rng) * 2);
        src.drawMode = rng() % 4 == 0 ? int(rng() % 23) - 1 : int(rng() % 6);
        src.opacity = rng() % 4 ? 1.0f : unit(rng);
        Bitmap plainDst(dst);
        const auto before = bytesOf(dst);
        src.draw(dst);
        changed += bytesOf(dst) != before;
        setPlainSpans(true);
        src.draw(plainDst);
        setPlainSpans(false);
        ASSERT_EQ(bytesOf(dst), bytesOf(plainDst)) << "draw " << n;
    }
    EXPECT_GT(changed, 100);  // most random geometry hides or leaves a bitmap, but not all
}

}  // namespace
