// Span fillers: the table's rows, hand-computed pixels, every textured filler against a plain
// per-pixel reference on seeded random spans, texture wrap, flat depth and the line fillers.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/Tables.h"
#include "bitmap/SpanKernels.h"
#include "render3d/SpanFillers.h"

namespace {

using namespace Manta;

// Texture storage the fillers read through the device's texture parameters.
struct TextureStore {
    int width = 256, height = 256;
    std::vector<uint32_t> texels32;
    std::vector<uint16_t> texels16;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette32 = std::vector<uint32_t>(256);
    std::vector<uint16_t> palette16 = std::vector<uint16_t>(256);

    void resize(int w, int h) {
        width = w, height = h;
        texels32.assign(size_t(w) * h, 0);
        texels16.assign(size_t(w) * h, 0);
        indices.assign(size_t(w) * h, 0);
    }
    void bind() {
        SoftwareDevice& d = softwareDevice;
        d.routing.texels32 = texels32.data(), d.texels16 = texels16.data();
        d.routing.indices32 = d.indices16 = indices.data();
        d.routing.texPalette32 = palette32.data(), d.texPalette16 = palette16.data();
        int wl = 0, hl = 0;
        while ((1 << (wl + 1)) <= width) ++wl;
        while ((1 << (hl + 1)) <= height) ++hl;
        d.routing.uMask = uint32_t((1 << wl) - 1) << 16;
        d.routing.vMask = uint32_t((1 << hl) - 1) << 16;
        d.routing.vShift = 16 - wl;
    }
};

const TexturedFillerRow& row(const std::string& name) {
    for (const TexturedFillerRow& r : texturedFillerTable)
        if (name == r.name) return r;
    ADD_FAILURE() << "no filler " << name;
    return texturedFillerTable[0];
}

class SpanFillerTest : public ::testing::Test {
protected:
    void SetUp() override {
        initTables();
        softwareDevice.depthEpoch = 0x7FFE0000;
        softwareDevice.duDx = softwareDevice.dvDx = softwareDevice.dzDx = 0;
    }
    TextureStore tex;
};

TEST_F(SpanFillerTest, TableHasOneRowPerCombinationNamedByItsProperties) {
    std::set<std::string> names;
    for (const TexturedFillerRow& r : texturedFillerTable) {
        std::string expected = "span" + std::to_string(r.targetBits);
        expected += r.source == TexelSource::Direct ? "Dir" : "Pal";
        expected += r.size == TextureSize::Exactly256 ? "256" : "Any";
        const char* blends[] = {"Plain", "Key", "Add", "Light", "Mul"};
        expected += blends[int(r.blend)];
        if (r.depth) expected += "Z";
        EXPECT_EQ(expected, r.name);
        EXPECT_EQ(r.depth, r.depthFiller != nullptr);
        EXPECT_EQ(!r.depth, r.filler != nullptr);
        EXPECT_EQ(&r, findTexturedFiller(r.targetBits, r.source, r.size, r.blend, r.depth));
        names.insert(r.name);
    }
    EXPECT_EQ(56u, names.size());
    EXPECT_EQ(nullptr, findTexturedFiller(16, TexelSource::Direct, TextureSize::Any, Blend::Add, false));
}

// One pixel through one filler: texel (or palette entry and index) at texel (0, 0).
struct PixelCase {
    const char* filler;
    uint32_t texel;   // direct texel, or the palette entry for Pal fillers
    uint8_t index;    // Pal fillers
    uint32_t target;  // pixel before
    uint32_t expected;
    uint32_t depthBefore = 0xFFFFFFFF;
    uint32_t expectedDepth = 0xFFFFFFFF;
    uint32_t z = 0x00050000;  // depth 5
};

TEST_F(SpanFillerTest, HandComputedPixels) {
    const uint32_t key5 = 0x7FFE0005;  // epoch | depth 5
    // clang-format off
    const PixelCase cases[] = {
        {"span32Dir256Plain", 0xAB123456, 0, 0x00102030, 0xAB123456},           // top byte copied
        {"span32Pal256Plain", 0x80FFEEDD, 0, 0x00102030, 0x80FFEEDD},           // index 0 drawn without key
        {"span32Dir256Key",   0xFF000000, 0, 0x00102030, 0x00102030},           // key ignores the top byte
        {"span32Dir256Key",   0x00000001, 0, 0x00102030, 0x00000001},
        {"span32Pal256Key",   0x00FFFFFF, 0, 0x00102030, 0x00102030},           // index 0, entry not black
        {"span32Pal256Key",   0x00000000, 7, 0x00102030, 0x00000000},           // index 7, black entry drawn
        {"span32Dir256Add",   0x00208020, 0, 0x00F08010, 0x00FFFF30},
        {"span32Dir256Add",   0xFF000000, 0, 0xFF010203, 0x00010203},           // top byte becomes 0
        {"span32Dir256Mul",   0x00FFFFFF, 0, 0x00FFFFFF, 0x00FEFEFE},
        {"span32PalAnyMul",   0x00808080, 3, 0x00FF4020, 0x007F2010},
        {"span32DirAnyLight", 0x00000080, 0, 0x00808080, 0x007F7FFF},           // ×255/256 and ×2
        {"span32Pal256Light", 0x00FF0000, 9, 0x00040404, 0x00FF0303},           // saturates at 255
        {"span16Dir256Plain", 0xF800,     0, 0x1234,     0xF800},
        {"span16DirAnyKey",   0x0000,     0, 0x1234,     0x1234},
        {"span16PalAnyKey",   0x07E0,     0, 0x1234,     0x1234},
        {"span16Pal256Key",   0x07E0,     1, 0x1234,     0x07E0},
        // Depth: below the stored word draws and stores the key; equal does not; a word of an
        // older frame (higher epoch) never stops a pixel.
        {"span32Dir256PlainZ", 0x00ABCDEF, 0, 0x00102030, 0x00ABCDEF, key5 + 1,   key5},
        {"span32Dir256PlainZ", 0x00ABCDEF, 0, 0x00102030, 0x00102030, key5,       key5},
        {"span32Dir256PlainZ", 0x00ABCDEF, 0, 0x00102030, 0x00102030, key5 - 1,   key5 - 1},
        {"span32Dir256PlainZ", 0x00ABCDEF, 0, 0x00102030, 0x00ABCDEF, 0x7FFF0001, key5},
        {"span32Dir256KeyZ",   0x00000000, 0, 0x00102030, 0x00102030, key5 + 1,   key5 + 1},  // keyed: depth kept
        {"span32PalAnyAddZ",   0x00010101, 2, 0x00102030, 0x00112131, 0x7FFFFFFF, key5},
        {"span16PalAnyPlainZ", 0x001F,     0, 0x1234,     0x001F,     key5 + 1,   key5},
        {"span16Dir256KeyZ",   0x0000,     0, 0x1234,     0x1234,     key5 + 1,   key5 + 1},
    };
    // clang-format on
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.filler);
        const TexturedFillerRow& r = row(c.filler);
        tex.resize(r.size == TextureSize::Exactly256 ? 256 : 16, r.size == TextureSize::Exactly256 ? 256 : 8);
        tex.texels32[0] = c.texel, tex.texels16[0] = uint16_t(c.texel);
        tex.indices[0] = c.index;
        tex.palette32[c.index] = c.texel, tex.palette16[c.index] = uint16_t(c.texel);
        tex.bind();
        uint32_t target32 = c.target;
        uint16_t target16 = uint16_t(c.target);
        uint8_t* dst = r.targetBits == 32 ? reinterpret_cast<uint8_t*>(&target32) : reinterpret_cast<uint8_t*>(&target16);
        uint32_t depth = c.depthBefore;
        if (r.depth) r.depthFiller(dst, &depth, 1, 0, 0, c.z);
        else r.filler(dst, 1, 0, 0);
        EXPECT_EQ(c.expected, r.targetBits == 32 ? target32 : uint32_t(target16));
        EXPECT_EQ(c.expectedDepth, depth);
    }
}

TEST_F(SpanFillerTest, CountZeroWritesNothing) {
    tex.resize(256, 256);
    tex.bind();
    uint32_t target = 0x11223344, depth = 0xFFFFFFFF;
    for (const TexturedFillerRow& r : texturedFillerTable) {
        if (r.targetBits != 32) continue;
        if (r.depth) r.depthFiller(reinterpret_cast<uint8_t*>(&target), &depth, 0, 0, 0, 0);
        else r.filler(reinterpret_cast<uint8_t*>(&target), 0, 0, 0);
    }
    EXPECT_EQ(0x11223344u, target);
    EXPECT_EQ(0xFFFFFFFFu, depth);
}

// Plain per-pixel reference of a textured filler, written from the rules and nothing else.
void referenceSpan(const TexturedFillerRow& r, const TextureStore& t, std::vector<uint32_t>& target,
                   std::vector<uint32_t>& depth, uint32_t u, uint32_t v, uint32_t z, int32_t du, int32_t dv, int32_t dz,
                   uint32_t epoch) {
    for (size_t i = 0; i < target.size(); ++i) {
        const uint32_t column = (u >> 16) % uint32_t(t.width), rowIndex = (v >> 16) % uint32_t(t.height);
        const size_t index = size_t(rowIndex) * t.width + column;
        uint32_t texel;
        const uint8_t k = t.indices[index];
        if (r.source == TexelSource::Direct) texel = r.targetBits == 32 ? t.texels32[index] : t.texels16[index];
        else texel = r.targetBits == 32 ? t.palette32[k] : t.palette16[k];
        bool draw = true;
        const uint32_t key = epoch | (z >> 16);
        if (r.depth && !(key < depth[i])) draw = false;
        if (r.blend == Blend::Key) {
            if (r.source == TexelSource::Paletted) draw = draw && k != 0;
            else draw = draw && (r.targetBits == 32 ? (texel & 0xFFFFFF) != 0 : texel != 0);
        }
        if (draw) {
            const uint32_t d = target[i];
            uint32_t out = 0;
            for (int s = 0; s < 24; s += 8) {
                const uint32_t dc = (d >> s) & 255, tc = (texel >> s) & 255;
                uint32_t c = 0;
                if (r.blend == Blend::Add) c = std::min<uint32_t>(dc + tc, 255);
                if (r.blend == Blend::Light) c = std::min<uint32_t>(dc * (65280 / (256 - tc)) >> 8, 255);
                if (r.blend == Blend::Mul) c = dc * tc >> 8;
                out |= c << s;
            }
            target[i] = (r.blend == Blend::Plain || r.blend == Blend::Key) ? texel : out;
            if (r.depth) depth[i] = key;
        }
        u += uint32_t(du), v += uint32_t(dv), z += uint32_t(dz);
    }
}

TEST_F(SpanFillerTest, EveryTexturedFillerMatchesTheReferenceOnRandomSpans) {
    std::mt19937 random(20240611);
    const int sizes[][2] = {{256, 256}, {64, 32}, {1, 1}, {8, 128}, {256, 64}};
    for (const TexturedFillerRow& r : texturedFillerTable) {
        SCOPED_TRACE(r.name);
        for (int trial = 0; trial < 6; ++trial) {
            const int* size = r.size == TextureSize::Exactly256 ? sizes[0] : sizes[1 + trial % 4];
            tex.resize(size[0], size[1]);
            for (size_t i = 0; i < tex.texels32.size(); ++i) {
                // Some black texels and index 0s so the keys are exercised.
                const bool black = random() % 4 == 0;
                tex.texels32[i] = black ? (random() & 0xFF000000) : uint32_t(random());
                tex.texels16[i] = black ? 0 : uint16_t(random());
                tex.indices[i] = black ? 0 : uint8_t(random());
            }
            for (int k = 0; k < 256; ++k) tex.palette32[k] = uint32_t(random()), tex.palette16[k] = uint16_t(random());
            tex.bind();
            SoftwareDevice& d = softwareDevice;
            d.duDx = int32_t(random() % 0x60000) - 0x30000;
            d.dvDx = int32_t(random() % 0x60000) - 0x30000;
            d.dzDx = int32_t(random() % 0x20000) - 0x10000;
            d.depthEpoch = 0x7FF00000;
            const uint32_t u = uint32_t(random()), v = uint32_t(random()), z = (random() % 60000) << 16;
            const int count = int(random() % 70) + 1;
            std::vector<uint32_t> target(static_cast<size_t>(count)), depth(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                target[size_t(i)] = r.targetBits == 32 ? uint32_t(random()) : uint32_t(random() & 0xFFFF);
                // Current-frame words around the span's depths and older frames' words.
                depth[size_t(i)] = random() % 3 == 0 ? 0x7FF10000 | (random() & 0xFFFF)
                                                      : 0x7FF00000 | ((z >> 16) + (random() % 200) - 100);
            }
            std::vector<uint32_t> expected = target, expectedDepth = depth;
            referenceSpan(r, tex, expected, expectedDepth, u, v, z, d.duDx, d.dvDx, d.dzDx, d.depthEpoch);

            // Every vector level this processor has gives the reference's pixels and words.
            for (int level = 0; level <= int(processorVectorLevel()); ++level) {
                setVectorLevel(VectorLevel(level));
                std::vector<uint32_t> drawn = target, drawnDepth = depth;
                std::vector<uint16_t> drawn16(target.begin(), target.end());
                uint8_t* dst = r.targetBits == 32 ? reinterpret_cast<uint8_t*>(drawn.data())
                                                  : reinterpret_cast<uint8_t*>(drawn16.data());
                if (r.depth) r.depthFiller(dst, drawnDepth.data(), count, u, v, z);
                else r.filler(dst, count, u, v);
                if (r.targetBits == 16) drawn.assign(drawn16.begin(), drawn16.end());
                ASSERT_EQ(expected, drawn) << "trial " << trial << " level " << level;
                ASSERT_EQ(expectedDepth, drawnDepth) << "trial " << trial << " level " << level;
            }
        }
    }
    setVectorLevel(processorVectorLevel());
}

// The scan converter hands a whole batch of rows' spans to one vector kernel call, short spans
// too: for every filler onto 32 bits that has a kernel, a batch of spans of every length from one
// pixel on, with their own starts and steps, gets the pixels and depth words the filler gives
// each span on its own.
TEST_F(SpanFillerTest, BatchKernelsGiveTheFillersPixelsAndDepthForEverySpanLength) {
    if (processorVectorLevel() < VectorLevel::avx512) GTEST_SKIP() << "no batch kernels on this processor";
    std::mt19937 random(20261224);
    const int counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 100, 1, 2, 6};
    int kernels = 0;
    for (const TexturedFillerRow& r : texturedFillerTable) {
        if (r.targetBits != 32) continue;
        setVectorLevel(VectorLevel::avx512);
        const TexturedSpanKernel kernel =
            r.blend == Blend::Light && !r.depth
                ? Avx512::lightKernel(r.source == TexelSource::Paletted, r.size == TextureSize::Exactly256)
                : directKernelOf(r);
        if (!kernel) continue;
        ++kernels;
        SCOPED_TRACE(r.name);
        tex.resize(r.size == TextureSize::Exactly256 ? 256 : 64, r.size == TextureSize::Exactly256 ? 256 : 32);
        for (size_t i = 0; i < tex.texels32.size(); ++i) {
            const bool black = random() % 4 == 0;
            tex.texels32[i] = black ? (random() & 0xFF000000) : uint32_t(random());
            tex.indices[i] = black ? 0 : uint8_t(random());
        }
        for (int k = 0; k < 256; ++k) tex.palette32[k] = k % 5 == 0 ? 0 : uint32_t(random());
        tex.bind();
        SoftwareDevice& d = softwareDevice;
        d.depthEpoch = 0x7FF00000;

        // The spans one after another in one row of pixels and depth words, a pixel apart.
        const size_t length = std::size(counts) * 101;
        std::vector<uint32_t> target(length), depth(length);
        for (size_t i = 0; i < length; ++i) {
            target[i] = uint32_t(random());
            depth[i] = random() % 3 == 0 ? 0x7FF10000 | (random() & 0xFFFF) : 0x7FF00000 | (random() % 60000);
        }
        std::vector<uint32_t> expected = target, expectedDepth = depth, drawn = target, drawnDepth = depth;
        std::vector<TexturedSpan> spans;
        size_t at = 0;
        for (const int count : counts) {
            spans.push_back({reinterpret_cast<uint8_t*>(drawn.data() + at), drawnDepth.data() + at, count,
                             uint32_t(random()), uint32_t(random()), uint32_t((random() % 60000) << 16),
                             int32_t(random() % 0x60000) - 0x30000, int32_t(random() % 0x60000) - 0x30000,
                             int32_t(random() % 0x20000) - 0x10000});
            at += size_t(count) + 1;
        }

        setVectorLevel(VectorLevel::sse2);
        for (const TexturedSpan& s : spans) {
            const ptrdiff_t offset = reinterpret_cast<uint32_t*>(s.destination) - drawn.data();
            uint8_t* dst = reinterpret_cast<uint8_t*>(expected.data() + offset);
            d.duDx = s.du, d.dvDx = s.dv, d.dzDx = s.dz;
            if (r.depth) r.depthFiller(dst, expectedDepth.data() + offset, s.count, s.u, s.v, s.z);
            else r.filler(dst, s.count, s.u, s.v);
        }
        setVectorLevel(VectorLevel::avx512);
        const TexturedRouting& t = d.routing;
        const TexturedSpans batch{spans.data(), int(spans.size()), t.uMask >> 16, t.vMask, t.vShift,
                                  t.texels32, t.indices32, t.texPalette32, d.depthEpoch};
        kernel(batch);
        EXPECT_EQ(expected, drawn);
        EXPECT_EQ(expectedDepth, drawnDepth);
    }
    EXPECT_EQ(kernels, 16);
    setVectorLevel(processorVectorLevel());
}

// The light fillers hand spans to vector kernels where the processor has them: at every level it
// has, each gives the plain loop's pixels, over span lengths around the kernels' steps, texture
// sizes down to one texel and both values the production gives reciprocalTable[0] (and the
// largest a 16-bit entry can hold).
TEST_F(SpanFillerTest, LightFillersGiveThePlainLoopsPixelsAtEveryVectorLevel) {
    std::mt19937 random(20261221);
    const int sizes[][2] = {{256, 256}, {64, 32}, {1, 1}, {2, 1}, {8, 128}};
    const int counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 15, 16, 17, 31, 33, 64, 100};
    const uint16_t entry0 = reciprocalTable[0];
    for (const char* name : {"span32Dir256Light", "span32Pal256Light", "span32DirAnyLight", "span32PalAnyLight"}) {
        const TexturedFillerRow& r = row(name);
        for (const uint16_t first : {uint16_t(0), uint16_t(255), uint16_t(65535)}) {
            reciprocalTable[0] = first;
            for (const auto& size : sizes) {
                if (r.size == TextureSize::Exactly256 && size[0] != 256) continue;
                tex.resize(size[0], size[1]);
                for (size_t i = 0; i < tex.texels32.size(); ++i) {
                    // Channels of 0 read entry 0.
                    tex.texels32[i] = random() % 3 == 0 ? uint32_t(random()) & 0xFF00FF00 : uint32_t(random());
                    tex.indices[i] = uint8_t(random());
                }
                for (int k = 0; k < 256; ++k) tex.palette32[k] = k % 5 == 0 ? 0 : uint32_t(random());
                tex.bind();
                for (const int count : counts) {
                    SCOPED_TRACE(std::string(name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                 " count " + std::to_string(count) + " entry 0 " + std::to_string(first));
                    softwareDevice.duDx = int32_t(random() % 0x60000) - 0x30000;
                    softwareDevice.dvDx = int32_t(random() % 0x60000) - 0x30000;
                    const uint32_t u = uint32_t(random()), v = uint32_t(random());
                    std::vector<uint32_t> before(static_cast<size_t>(count));
                    for (uint32_t& p : before) p = uint32_t(random());
                    setVectorLevel(VectorLevel::sse2);
                    std::vector<uint32_t> expected = before;
                    r.filler(reinterpret_cast<uint8_t*>(expected.data()), count, u, v);
                    for (int level = 1; level <= int(processorVectorLevel()); ++level) {
                        setVectorLevel(VectorLevel(level));
                        std::vector<uint32_t> target = before;
                        r.filler(reinterpret_cast<uint8_t*>(target.data()), count, u, v);
                        EXPECT_EQ(expected, target) << "level " << level;
                    }
                }
            }
        }
    }
    setVectorLevel(processorVectorLevel());
    reciprocalTable[0] = entry0;
}

// A copy of some bytes that ends where a page without access begins (or begins where one ends):
// a read or write past its end (or before its start) faults.
class GuardedCopy {
public:
    enum Guard { After, Before };
    template <class T>
    explicit GuardedCopy(const std::vector<T>& from, Guard guard = After) : bytes(from.size() * sizeof(T)) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        pages = (bytes + page - 1) / page + 1;
        base = static_cast<uint8_t*>(mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        const size_t guardPage = guard == After ? pages - 1 : 0;
        mprotect(base + guardPage * page, page, PROT_NONE);
        start = guard == After ? base + guardPage * page - bytes : base + page;
        std::memcpy(start, from.data(), bytes);
    }
    ~GuardedCopy() { munmap(base, pages * size_t(sysconf(_SC_PAGESIZE))); }
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;
    template <class T>
    T* as() const {
        return reinterpret_cast<T*>(start);
    }
    template <class T>
    std::vector<T> contents() const {
        return std::vector<T>(as<T>(), as<T>() + bytes / sizeof(T));
    }

private:
    size_t bytes, pages = 0;
    uint8_t* base = nullptr;
    uint8_t* start = nullptr;
};

// The batches the light-multiply kernels get from sprites and from other polygons, on textures
// whose texels and index bytes end where memory does: the rows of a sprite facing the screen
// (the same u, step and length on every row, dv = 0, u at the texture's wrap too) and rows of
// mixed lengths and steps along and across the texture. Each batch gives the pixels the plain
// loop gives each span on its own.
TEST_F(SpanFillerTest, LightKernelsGiveThePlainLoopsPixelsOnSpriteAndMixedBatches) {
    if (processorVectorLevel() < VectorLevel::avx512) GTEST_SKIP() << "no batch kernels on this processor";
    std::mt19937 random(20261225);
    // clang-format off
    const int sizes[][2] = {{256, 256}, {1, 1}, {2, 1}, {4, 2}, {8, 8}, {16, 4}, {32, 32}, {64, 16}, {64, 64},
                            {128, 8}, {8, 64}, {256, 4}, {32, 2}};
    // clang-format on
    const uint16_t entry0 = reciprocalTable[0];
    for (const char* name : {"span32Dir256Light", "span32Pal256Light", "span32DirAnyLight", "span32PalAnyLight"}) {
        const TexturedFillerRow& r = row(name);
        const bool paletted = r.source == TexelSource::Paletted, exactly256 = r.size == TextureSize::Exactly256;
        for (const auto& size : sizes) {
            if (exactly256 != (size[0] == 256 && size[1] == 256)) continue;
            const int width = size[0], height = size[1];
            tex.resize(width, height);
            for (size_t i = 0; i < tex.texels32.size(); ++i) {
                tex.texels32[i] = random() % 3 == 0 ? uint32_t(random()) & 0xFF00FF00 : uint32_t(random());
                tex.indices[i] = uint8_t(random());
            }
            for (int k = 0; k < 256; ++k) tex.palette32[k] = k % 5 == 0 ? 0 : uint32_t(random());
            tex.bind();
            const GuardedCopy texels(tex.texels32), indices(tex.indices), palette(tex.palette32);
            for (int trial = 0; trial < 24; ++trial) {
                reciprocalTable[0] = trial % 3 == 0 ? 65535 : trial % 3 == 1 ? 255 : 0;
                const bool sprite = trial % 2 == 0;
                std::vector<TexturedSpan> spans(size_t(1 + random() % 16));
                const int count = int(random() % 16) + 1;
                const int32_t du = int32_t(random() % 0x60000) - 0x30000;
                // Sprites start a texel or less before the texture's right edge on some trials.
                const uint32_t u = trial % 4 == 0 ? (uint32_t(width) << 16) - uint32_t(random() % 0x10000) : uint32_t(random());
                uint32_t v = uint32_t(random());
                const uint32_t dvRow = uint32_t(random() % 0x40000);
                size_t pixels = 0;
                for (TexturedSpan& s : spans) {
                    if (sprite) {
                        s = {nullptr, nullptr, count, u, v, 0, du, 0, 0};
                        v += dvRow;
                    } else {
                        const int counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 17, 33};
                        s = {nullptr, nullptr, counts[random() % std::size(counts)], uint32_t(random()), uint32_t(random()), 0,
                             int32_t(random() % 0x60000) - 0x30000,
                             random() % 2 ? 0 : int32_t(random() % 0x60000) - 0x30000, 0};
                    }
                    pixels += size_t(s.count) + 1;
                }
                std::vector<uint32_t> before(pixels);
                for (uint32_t& p : before) p = uint32_t(random());
                // The pixels start or end where memory does too.
                std::vector<uint32_t> expected = before;
                const GuardedCopy drawn(before, trial % 4 < 2 ? GuardedCopy::Before : GuardedCopy::After);
                size_t at = trial % 4 < 2 ? 0 : 1;
                setVectorLevel(VectorLevel::sse2);
                for (TexturedSpan& s : spans) {
                    softwareDevice.duDx = s.du, softwareDevice.dvDx = s.dv;
                    r.filler(reinterpret_cast<uint8_t*>(expected.data() + at), s.count, s.u, s.v);
                    s.destination = reinterpret_cast<uint8_t*>(drawn.as<uint32_t>() + at);
                    at += size_t(s.count) + 1;
                }
                setVectorLevel(VectorLevel::avx512);
                const TexturedRouting& t = softwareDevice.routing;
                Avx512::lightKernel(paletted, exactly256)({spans.data(), int(spans.size()), t.uMask >> 16, t.vMask,
                                                           t.vShift, texels.as<uint32_t>(), indices.as<uint8_t>(),
                                                           palette.as<uint32_t>(), 0});
                ASSERT_EQ(expected, drawn.contents<uint32_t>()) << name << " " << width << "x" << height << " trial " << trial;
            }
        }
    }
    setVectorLevel(processorVectorLevel());
    reciprocalTable[0] = entry0;
}

TEST_F(SpanFillerTest, TexturesWrapAtTheirSize) {
    struct WrapCase {
        const char* filler;
        int width, height;
    };
    for (const WrapCase& c : {WrapCase{"span32Dir256Plain", 256, 256}, WrapCase{"span32DirAnyPlain", 64, 32},
                              WrapCase{"span32DirAnyPlain", 2, 128}, WrapCase{"span32PalAnyPlain", 32, 64}}) {
        SCOPED_TRACE(c.filler + std::to_string(c.width) + "x" + std::to_string(c.height));
        tex.resize(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                tex.texels32[size_t(y) * c.width + x] = uint32_t(y << 12 | x);
                tex.indices[size_t(y) * c.width + x] = uint8_t(y * 7 + x);
            }
        for (int k = 0; k < 256; ++k) tex.palette32[k] = uint32_t(k) * 3;
        tex.bind();
        const TexturedFillerRow& r = row(c.filler);
        const auto texelAt = [&](int x, int y) {
            const size_t i = size_t(y % c.height) * c.width + size_t(x % c.width);
            return r.source == TexelSource::Direct ? tex.texels32[i] : tex.palette32[tex.indices[i]];
        };
        uint32_t out = 0;
        // One texture width and height further addresses texel (0, 0) again; one more (1, 1).
        r.filler(reinterpret_cast<uint8_t*>(&out), 1, uint32_t(c.width) << 16, uint32_t(c.height) << 16);
        EXPECT_EQ(texelAt(0, 0), out);
        r.filler(reinterpret_cast<uint8_t*>(&out), 1, uint32_t(c.width + 1) << 16, uint32_t(c.height + 1) << 16);
        EXPECT_EQ(texelAt(1, 1), out);
        // A span stepping one texel right and half a texel down runs across the seam.
        softwareDevice.duDx = 0x10000, softwareDevice.dvDx = 0x8000;
        std::vector<uint32_t> span(size_t(c.width) + 3);
        const uint32_t v0 = uint32_t(c.height - 1) << 16;
        r.filler(reinterpret_cast<uint8_t*>(span.data()), int(span.size()), uint32_t(c.width - 2) << 16, v0);
        for (size_t i = 0; i < span.size(); ++i)
            EXPECT_EQ(texelAt(c.width - 2 + int(i), c.height - 1 + int(i / 2)), span[i]) << i;
    }
}

TEST_F(SpanFillerTest, FlatFillersWriteTheColourAndDepthOnceForTheSpan) {
    softwareDevice.color32 = 0x00A0B0C0, softwareDevice.color16 = 0xBEEF;
    uint32_t row32[4] = {1, 2, 3, 4};
    spanFlat32(reinterpret_cast<uint8_t*>(row32), 3);
    EXPECT_EQ((std::vector<uint32_t>{0x00A0B0C0, 0x00A0B0C0, 0x00A0B0C0, 4}), std::vector<uint32_t>(row32, row32 + 4));
    uint16_t row16[3] = {1, 2, 3};
    spanFlat16(reinterpret_cast<uint8_t*>(row16), 2);
    EXPECT_EQ(0xBEEF, row16[1]);
    EXPECT_EQ(3, row16[2]);

    // The span starts at depth 10 and does not step: a surface at depth 8 in its middle stays
    // hidden, one at 12 is covered, and an equal word is left alone.
    softwareDevice.dzDx = 0x40000;
    const uint32_t e = softwareDevice.depthEpoch;
    uint32_t depth[4] = {e | 12, e | 8, e | 10, 0x7FFFFFFF};
    uint32_t pixels[4] = {0, 0, 0, 0};
    spanFlat32Z(reinterpret_cast<uint8_t*>(pixels), depth, 4, 10 << 16);
    EXPECT_EQ((std::vector<uint32_t>{0x00A0B0C0, 0, 0, 0x00A0B0C0}), std::vector<uint32_t>(pixels, pixels + 4));
    EXPECT_EQ((std::vector<uint32_t>{e | 10, e | 8, e | 10, e | 10}), std::vector<uint32_t>(depth, depth + 4));
    uint16_t pixels16[2] = {0, 0};
    uint32_t depth16[2] = {e | 11, e | 9};
    spanFlat16Z(reinterpret_cast<uint8_t*>(pixels16), depth16, 2, 10 << 16);
    EXPECT_EQ(0xBEEF, pixels16[0]);
    EXPECT_EQ(0, pixels16[1]);
}

// The 32-bit flat depth filler at every vector level this processor has, on random spans whose
// stored words lie around the span's, against the rule written out per pixel.
TEST_F(SpanFillerTest, FlatDepthFillerMatchesTheRuleAtEveryVectorLevel) {
    std::mt19937 random(20261222);
    softwareDevice.color32 = 0x00123456;
    const uint32_t e = softwareDevice.depthEpoch;
    for (int trial = 0; trial < 200; ++trial) {
        const int count = int(random() % 50) + 1;
        const uint32_t z = (random() % 60000) << 16 | (random() & 0xFFFF);
        std::vector<uint32_t> pixels(static_cast<size_t>(count)), depth(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            pixels[size_t(i)] = uint32_t(random());
            depth[size_t(i)] = random() % 4 == 0 ? 0x7FFFFFFF : e | ((z >> 16) + (random() % 5) - 2);
        }
        std::vector<uint32_t> expected = pixels, expectedDepth = depth;
        for (int i = 0; i < count; ++i)
            if ((e | (z >> 16)) < depth[size_t(i)]) expected[size_t(i)] = 0x00123456, expectedDepth[size_t(i)] = e | (z >> 16);
        for (int level = 0; level <= int(processorVectorLevel()); ++level) {
            setVectorLevel(VectorLevel(level));
            std::vector<uint32_t> drawn = pixels, drawnDepth = depth;
            spanFlat32Z(reinterpret_cast<uint8_t*>(drawn.data()), drawnDepth.data(), count, z);
            ASSERT_EQ(expected, drawn) << "trial " << trial << " level " << level;
            ASSERT_EQ(expectedDepth, drawnDepth) << "trial " << trial << " level " << level;
        }
    }
    setVectorLevel(processorVectorLevel());
}

// A 4 × 4 patch of 32-bit pixels for the line fillers, with its pitch set on the device.
struct Patch {
    static constexpr int Side = 4;
    uint32_t p[Side * Side];
    explicit Patch(uint32_t fill) {
        std::fill(std::begin(p), std::end(p), fill);
        softwareDevice.targetPitch = Side * 4;
    }
    uint8_t* at(int x, int y) { return reinterpret_cast<uint8_t*>(&p[y * Side + x]); }
    uint32_t operator()(int x, int y) const { return p[y * Side + x]; }
};

uint32_t grey(uint32_t c) { return c << 16 | c << 8 | c; }

TEST_F(SpanFillerTest, LineFillersBlendBothPixelsThroughTheGammaTables) {
    SoftwareDevice& d = softwareDevice;
    d.colorR = 200, d.colorG = 100, d.colorB = 0;
    const auto expect0 = [&](uint32_t old, uint32_t w) {
        uint32_t out = 0;
        const uint32_t line[3] = {200, 100, 0};
        for (int c = 0; c < 3; ++c)
            out |= uint32_t(powInv16Table[(pow16Table[(old >> (16 - 8 * c)) & 255] * w + line[c] * (255 - w)) >> 8])
                   << (16 - 8 * c);
        return out;
    };
    const auto expect1 = [&](uint32_t old, uint32_t w) { return expect0(old, 255 - w); };

    // Fraction 0: P0 takes the line colour at weight 255/256, P1 keeps its value through the tables.
    Patch a(grey(90));
    spanLine32Shallow(a.at(0, 0), 1, 0, 0, 4 + 16, uint32_t(-0x10000));
    EXPECT_EQ(expect0(grey(90), 0), a(0, 0));
    EXPECT_EQ(grey(powInv16Table[(pow16Table[90] * 255) >> 8]), a(0, 1));
    EXPECT_EQ(grey(90), a(1, 0));

    // Weight from bits 8–15 of the fraction; the 16-bit layout goes through its 8-bit channels.
    Patch b(grey(40));
    spanLine32Steep(b.at(1, 0), 1, 0x4000, 0, 16 + 4, uint32_t(-0x10000));
    EXPECT_EQ(expect0(grey(40), 0x40), b(1, 0));
    EXPECT_EQ(expect1(grey(40), 0x40), b(2, 0));
    uint16_t row16[2 * 2] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    d.targetPitch = 4;
    d.colorR = 255, d.colorG = 255, d.colorB = 255;
    spanLine16Shallow(reinterpret_cast<uint8_t*>(row16), 1, 0, 0, 2 + 4, uint32_t(-0x10000));
    // 0xFFFF reads as 248, 252, 248 and comes back through the tables a little darker.
    const uint32_t r = powInv16Table[(pow16Table[248] * 255) >> 8], g = powInv16Table[(pow16Table[252] * 255) >> 8];
    EXPECT_EQ(uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (r >> 3)), row16[2]);
}

TEST_F(SpanFillerTest, ExactlyOnePixelFractionMovesShallowLinesButNotSteepOnes) {
    softwareDevice.colorR = softwareDevice.colorG = softwareDevice.colorB = 255;
    // Shallow: from fraction 0x8000 a step of 0x8000 reaches 0x10000 and moves a row down.
    Patch shallow(0);
    spanLine32Shallow(shallow.at(0, 0), 2, 0x8000, 0x8000, 4 + 16, uint32_t(-0x10000));
    EXPECT_NE(0u, shallow(1, 1));
    EXPECT_EQ(0u, shallow(1, 0));
    // Steep: the same fraction stays in the column for that step.
    Patch steep(0);
    spanLine32Steep(steep.at(0, 0), 2, 0x8000, 0x8000, 16 + 4, uint32_t(-0x10000));
    EXPECT_NE(0u, steep(0, 1));
    EXPECT_EQ(0u, steep(2, 1));
    // A shrinking minor coordinate: the unsigned fraction wrapping below 0 moves a row up.
    Patch up(0);
    spanLine32Shallow(up.at(0, 2), 2, 0x100, uint32_t(-0x200), 4 - 16, 0x10000);
    EXPECT_NE(0u, up(1, 2));  // P1 of the second step, one row above where it would be
    EXPECT_EQ(0u, up(1, 3));
}

}  // namespace
