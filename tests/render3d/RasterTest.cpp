// Drawing through the chain: near clip, screen-edge clips, winding, flat split, depth, textures,
// lines and their ends, and random primitives anywhere around the eye that must stay inside
// the viewport (and, under the sanitizers, inside the target and depth buffer).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bitmap/SpanKernels.h"
#include "render3d/TexturedSpanKernels.h"
#include "tests/render3d/DeviceFixture.h"

namespace R3dTest {
namespace {

SoftwareDevice& dev = softwareDevice;

// What a stage was handed.
std::vector<Vertex> captured;
int captureCalls = 0;
int capture(int count, Vertex** list) {
    ++captureCalls;
    captured.clear();
    for (int i = 0; i < count; ++i) captured.push_back(*list[i]);
    return 0;
}

class RasterTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        captured.clear();
        captureCalls = 0;
        setColor(1, 1, 1);
    }
    // Random texels (a quarter of them 0, which key drops, when `keyed`) and palette, then bound.
    void bindRandomTexture(Bitmap& texture, std::mt19937& random, bool keyed) {
        for (uint32_t y = 0; y < texture.height; ++y)
            for (uint32_t i = 0; i < texture.width * texture.format.bytesPerPixel; ++i)
                texture.row(y)[i] = uint8_t(keyed && random() % 4 == 0 ? 0 : random());
        if (texture.palette())
            for (int i = 0; i < 256 * 4; ++i) texture.palette()[i] = uint8_t(random());
        int name;
        device.genTexture(&name);
        device.uploadTexture(name, &texture);
        device.bindTexture(name);
    }
    void fillRandomly(std::mt19937& random) {
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) setPixel(int(x), int(y), uint32_t(random()) & 0xFFFFFF);
    }
    // Triangle in transformed space (x, y, Z, u, v) through nearClipProject into `capture`.
    void nearClip(std::initializer_list<Corner> corners, int word = AttrFlat) {
        begin(word);
        dev.routing.nextAfterEntry = capture;
        std::vector<Vertex> v(corners.size());
        std::vector<Vertex*> list;
        size_t i = 0;
        for (const Corner& c : corners) {
            v[i].x = c.x, v[i].y = c.y, v[i].z = c.z, v[i].u = c.u, v[i].v = c.v;
            list.push_back(&v[i++]);
        }
        nearClipProject(int(list.size()), list.data());
    }
    std::vector<uint32_t> pixels() const {
        std::vector<uint32_t> all;
        for (int y = 0; y < int(frame.height); ++y)
            for (int x = 0; x < int(frame.width); ++x) all.push_back(pixel(x, y));
        return all;
    }
    // Every depth word farthest and the first frame's epoch, so that two draws compare word by word.
    void resetDepth() {
        uint32_t* words = dev.depthBuffer.get();
        std::fill(words, words + size_t(frame.width) * frame.height, ~0u);
        dev.depthEpoch = SoftwareDevice::FirstEpoch;
    }
    std::vector<uint32_t> depthWords() const {
        const uint32_t* words = dev.depthBuffer.get();
        return std::vector<uint32_t>(words, words + size_t(frame.width) * frame.height);
    }
};

TEST_F(RasterTest, NearClipMakesAQuadrilateralAndDropsWhatIsBehind) {
    nearClip({{0, 0, 0.5f}, {1, 0, 2}, {0, 1, 2}});
    ASSERT_EQ(1, captureCalls);
    ASSERT_EQ(4u, captured.size());
    int onPlane = 0;
    for (const Vertex& v : captured) onPlane += v.z == 1.0f;
    EXPECT_EQ(2, onPlane);

    captureCalls = 0;
    nearClip({{0, 0, 0.5f}, {1, 0, 0.9f}, {0, 1, 0.2f}});
    EXPECT_EQ(0, captureCalls);
    EXPECT_EQ(0, dev.clipBufferUsed);
}

// Polygons of up to four vertices are projected in vector lanes: positions bit for bit those of
// projectVertex one vertex at a time, for three, four and five vertices, and a polygon with a
// vertex on the eye plane (not finite once projected) is dropped.
TEST_F(RasterTest, ProjectionInLanesGivesProjectVertexBitForBit) {
    std::mt19937 random(20261221);
    std::uniform_real_distribution<float> position(-50, 50), depth(0.25f, 100);
    device.setClipPlanes(0);  // no near clip: projectOnly
    for (int trial = 0; trial < 300; ++trial) {
        const int count = 3 + trial % 3;
        std::vector<Vertex> v(static_cast<size_t>(count));
        for (Vertex& x : v) x.x = position(random), x.y = position(random), x.z = depth(random);
        const bool onEyePlane = trial % 7 == 0;
        if (onEyePlane) v[size_t(trial) % v.size()].z = 0;
        std::vector<Vertex> expected = v;
        for (Vertex& x : expected) projectVertex(x);
        begin(AttrFlat);
        dev.routing.nextAfterEntry = capture;
        captureCalls = 0;
        std::vector<Vertex*> list;
        for (Vertex& x : v) list.push_back(&x);
        dev.routing.entryStage(count, list.data());
        SCOPED_TRACE("trial " + std::to_string(trial));
        if (onEyePlane) {
            EXPECT_EQ(0, captureCalls);
            continue;
        }
        ASSERT_EQ(1, captureCalls);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(expected[size_t(i)].x, captured[size_t(i)].x) << i;
            EXPECT_EQ(expected[size_t(i)].y, captured[size_t(i)].y) << i;
        }
    }
}

// The vertices of a primitive are transformed in vector lanes: bit for bit the combined matrix's
// transformVertex one vertex at a time (and u, v times the texture's size less one), for
// triangles and quads, flat and textured.
TEST_F(RasterTest, VertexTransformInLanesGivesTransformVertexBitForBit) {
    std::mt19937 random(20261223);
    std::uniform_real_distribution<float> value(-3, 3);
    Bitmap texture(64, 32, Argb8888);
    dev.currentTexture = &texture;
    for (int trial = 0; trial < 100; ++trial) {
        Matrix m;
        for (float& e : m.m) e = value(random);
        device.matrixMode(MatrixModelView);
        device.loadMatrix(&m);
        const bool textured = trial % 2 == 1;
        const int kind = trial % 4 < 2 ? PrimTriangles : PrimQuads, count = kind == PrimQuads ? 4 : 3;
        begin(textured ? AttrTexture : AttrFlat, kind);
        dev.routing.entryStage = capture;
        captureCalls = 0;
        std::vector<Vertex> v(static_cast<size_t>(count));
        for (Vertex& x : v) x.x = value(random), x.y = value(random), x.z = value(random), x.u = value(random), x.v = value(random);
        std::vector<Vertex> expected = v;
        for (Vertex& x : expected) {
            x.w = 1;
            dev.combinedMatrix.transformVertex(x);
            if (textured) x.u *= 63, x.v *= 31;
        }
        for (Vertex& x : v) device.vertex(&x);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_EQ(1, captureCalls);
        for (int i = 0; i < count; ++i) {
            const Vertex &a = expected[size_t(i)], &b = captured[size_t(i)];
            const float want[6] = {a.x, a.y, a.z, a.w, a.u, a.v}, got[6] = {b.x, b.y, b.z, b.w, b.u, b.v};
            for (int k = 0; k < 6; ++k) EXPECT_EQ(want[k], got[k]) << "vertex " << i << " field " << k;
        }
    }
}

// With all four edge stages routed, a polygon inside the viewport reaches what follows the last
// stage with its own projected vertices, one crossing an edge with the clipped ones; either way
// the clip buffer is left empty.
TEST_F(RasterTest, PolygonsInsideTheViewportPassTheEdgeStagesUnchanged) {
    struct Case {
        const char* name;
        float x0, x1;  // transformed x of two corners at Z 2: screen x = 80 x + 160
        size_t corners;
    };
    for (const Case& c : {Case{"inside", -1, 1, 3}, Case{"across the right edge", -1, 2.5f, 4}}) {
        SCOPED_TRACE(c.name);
        begin(AttrFlat);
        dev.routing.nextAfterRight = capture;
        captureCalls = 0;
        Vertex v[3];
        const float corners[3][2] = {{c.x0, -1}, {c.x1, -1}, {0, 1}};
        for (int i = 0; i < 3; ++i) {
            v[i].x = corners[i][0], v[i].y = corners[i][1], v[i].z = 2;
            device.vertex(&v[i]);
        }
        ASSERT_EQ(1, captureCalls);
        ASSERT_EQ(c.corners, captured.size());
        if (c.corners == 3)
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(corners[i][0] / 2 * 160 + 160, captured[size_t(i)].x);
                EXPECT_EQ(-(corners[i][1] / 2) * 120 + 120, captured[size_t(i)].y);
            }
        float right = 0;
        for (const Vertex& x : captured) right = std::max(right, x.x);
        EXPECT_EQ(c.corners == 3 ? 240.0f : 319.0f, right);
        EXPECT_EQ(0, dev.clipBufferUsed);
    }
}

TEST_F(RasterTest, ClipVerticesTakeTheirValuesOnTheClippedEdge) {
    Bitmap texture(16, 16, Argb8888);
    dev.currentTexture = &texture;
    // Near plane: x, y and u linear in Z between the outside and the inside vertex, here
    // t = (1 - 0.5) / (3 - 0.5) = 0.2 along A -> B; projected at Z = 1 with the centre
    // (160, 120) and half scales 160 and 120.
    nearClip({{-2, 2, 0.5f, 0}, {2, 1, 3, 10}, {1, -3, 3, 5}}, AttrTexture);
    ASSERT_EQ(4u, captured.size());
    EXPECT_NEAR(-1.2f * 160 + 160, captured[0].x, 1e-3f);
    EXPECT_NEAR(-1.8f * 120 + 120, captured[0].y, 1e-3f);
    EXPECT_NEAR(2.0f, captured[0].u, 1e-5f);
    EXPECT_EQ(1.0f, captured[0].z);

    // Screen edge: Z and u through 1/Z. A (Z 1, u 0) is above the top, B (Z 4, u 8) halfway
    // below it: Z = 1 / (1 + 0.5 (1/4 - 1)) = 1.6, u = 1.6 (0 + 0.5 (8/4 - 0)) = 1.6.
    begin(AttrTexture);
    dev.routing.nextAfterTop = capture;
    drawScreen({{50, -10, 1, 0}, {50, 10, 4, 8}, {10, 30, 2, 4}});
    ASSERT_EQ(4u, captured.size());
    EXPECT_EQ(0.0f, captured[0].y);
    EXPECT_NEAR(1.6f, captured[0].z, 1e-5f);
    EXPECT_NEAR(1.6f, captured[0].u, 1e-5f);
}

TEST_F(RasterTest, SphereMapReflectsTheEyeVectorWithVDownward) {
    Bitmap texture(64, 64, Argb8888);
    dev.currentTexture = &texture;
    begin(AttrEnvMap);
    dev.routing.entryStage = capture;
    // Eye looking down -z at a unit normal (0.6, 0.48, 0.64): R = (0.768, 0.6144, -0.1808),
    // m = 1.28, so u = 0.8 and v = 0.5 - 0.24, both times width - 1.
    Vertex v[3];
    for (Vertex& x : v) {
        x.z = -5, x.nx = 0.6f, x.ny = 0.48f, x.nz = 0.64f;
        device.vertex(&x);
    }
    ASSERT_EQ(3u, captured.size());
    EXPECT_NEAR(0.8f * 63, captured[0].u, 1e-3f);
    EXPECT_NEAR(0.26f * 63, captured[0].v, 1e-3f);
}

TEST_F(RasterTest, EachScreenEdgeCutsThePolygon) {
    device.viewport(0.25f, 0.25f, 0.5f, 0.5f);  // pixels 80 … 239 × 60 … 179
    struct EdgeCase {
        const char* edge;
        Corner a, b, c;
    };
    const EdgeCase cases[] = {
        {"top", {150, 20}, {120, 120}, {180, 120}},
        {"bottom", {150, 100}, {120, 230}, {180, 230}},
        {"left", {10, 100}, {120, 150}, {120, 80}},
        {"right", {200, 80}, {200, 150}, {310, 120}},
        {"all four", {-500, -500}, {-500, 900}, {900, 100}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.edge);
        frame.clear(Background32);
        begin(AttrFlat);
        drawScreen({c.a, c.b, c.c});
        int inside = 0, outside = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const bool in = x >= 80 && x < 240 && y >= 60 && y < 180;
                (in ? inside : outside) += pixel(x, y) != Background32;
            }
        EXPECT_GT(inside, 100);
        EXPECT_EQ(0, outside);
    }
}

TEST_F(RasterTest, OnlyCounterClockwisePolygonsAreDrawn) {
    for (int attributes : {int(AttrFlat), 0xC200, int(AttrTexture)}) {
        Bitmap texture(4, 4, Argb8888);
        texture.clear(0x00FF0000);
        dev.currentTexture = &texture;
        frame.clear(Background32);
        begin(attributes);
        drawScreen({{20, 20}, {20, 100}, {100, 100}});
        EXPECT_GT(countChanged(), 3000) << std::hex << attributes;
        frame.clear(Background32);
        drawScreen({{100, 100}, {20, 100}, {20, 20}});
        EXPECT_EQ(0, countChanged()) << std::hex << attributes;
    }
}

TEST_F(RasterTest, FlatPolygonsAreHalvedOnlyAboveSixtyFourPixelEdges) {
    begin(AttrFlat);
    dev.flatSetup = capture;
    drawScreen({{10, 10}, {10, 74}, {40, 40}});
    EXPECT_EQ(1, captureCalls);
    captureCalls = 0;
    drawScreen({{10, 10}, {10, 75}, {40, 40}});
    EXPECT_GE(captureCalls, 2);

    // A big split polygon still covers exactly what the unsplit one would, with depth too.
    for (int word : {int(AttrFlat), 0xC200}) {
        frame.clear(Background32);
        begin(word);
        drawScreen({{10, 10}, {10, 230}, {300, 230}, {300, 10}});
        EXPECT_EQ(290 * 220, countChanged()) << std::hex << word;
    }
}

TEST_F(RasterTest, FlatSpansStartWhereTheirConverterSays) {
    // Edges at x = 20.5 and 60.5: the 16.16 edges have integer parts 21 and 61. Without depth
    // the span starts one column right of that, with depth at it.
    struct SpanCase {
        int word, first, last;
    };
    for (const SpanCase& c : {SpanCase{AttrFlat, 22, 61}, SpanCase{0xC200, 21, 60}}) {
        frame.clear(Background32);
        device.clear(ClearDepthFlag);
        begin(c.word);
        drawScreen({{20.5f, 10}, {20.5f, 30}, {60.5f, 30}, {60.5f, 10}});
        for (int y : {10, 20, 29}) {
            SCOPED_TRACE(std::to_string(c.word) + " row " + std::to_string(y));
            EXPECT_EQ(Background32, pixel(c.first - 1, y));
            EXPECT_NE(Background32, pixel(c.first, y));
            EXPECT_NE(Background32, pixel(c.last, y));
            EXPECT_EQ(Background32, pixel(c.last + 1, y));
        }
    }
}

TEST_F(RasterTest, SlopedFlatDepthFollowsItsPlane) {
    // Z = 1000 + 16 x + 8 y on a triangle small enough not to be split; each span has the
    // depth of its first column.
    const auto Z = [](float x, float y) { return 1000 + 16 * x + 8 * y; };
    device.clear(ClearDepthFlag);
    begin(0xC200);
    drawScreen({{20, 10, Z(20, 10)}, {10, 50, Z(10, 50)}, {60, 50, Z(60, 50)}});
    int rows = 0;
    for (int y = 11; y < 50; ++y) {
        int first = 0;
        while (first < 320 && pixel(first, y) == Background32) ++first;
        ASSERT_LT(first, 320) << y;
        const float expected = Z(float(first), float(y));
        EXPECT_NEAR(expected, float(depthWord(first, y) & 0xFFFF), 1.5f) << y;
        ++rows;
    }
    EXPECT_EQ(39, rows);
}

TEST_F(RasterTest, DegeneratePolygonsAreSkipped) {
    for (int word : {int(AttrFlat), 0xC200, int(AttrTexture)}) {
        Bitmap texture(4, 4, Argb8888);
        dev.currentTexture = &texture;
        begin(word);
        drawScreen({{10, 10}, {50, 50}, {100, 100}});
        drawScreen({{10, 10}, {10, 10}, {10, 10}, {10, 10}});
        EXPECT_EQ(0, countChanged());
    }
}

TEST_F(RasterTest, DepthTestKeepsTheNearerSurfaceAndRefusesEqualDepth) {
    device.clear(ClearDepthFlag);
    begin(0xC200);
    setColor(1, 0, 0);  // colours are read per span, so they can change between polygons
    drawScreen({{20, 20, 5}, {20, 100, 5}, {100, 100, 5}});
    setColor(0, 1, 0);
    drawScreen({{20, 20, 10}, {20, 100, 10}, {100, 100, 10}});
    EXPECT_EQ(0x00FF0000u, pixel(40, 80));
    EXPECT_EQ(dev.depthEpoch | 5, depthWord(40, 80));
    setColor(0, 0, 1);
    drawScreen({{20, 20, 5}, {20, 100, 5}, {100, 100, 5}});
    EXPECT_EQ(0x00FF0000u, pixel(40, 80));  // equal depth does not draw
    // A new frame's epoch lets anything through.
    device.clear(ClearDepthFlag);
    drawScreen({{20, 20, 50}, {20, 100, 50}, {100, 100, 50}});
    EXPECT_EQ(0x000000FFu, pixel(40, 80));
}

// There is no far clip for polygons: beyond the largest depth they stay behind, at a constant
// or a sloped depth, instead of wrapping round to a near one.
TEST_F(RasterTest, PolygonsBeyondTheLargestDepthStayBehindNearerOnes) {
    Bitmap texture(4, 4, Argb8888);
    for (int word : {0xC200, 0xD000}) {
        SCOPED_TRACE(word);
        dev.currentTexture = &texture;
        device.clear(ClearDepthFlag);
        begin(word);
        drawScreen({{20, 20, 5000}, {20, 100, 5000}, {100, 100, 5000}, {100, 20, 5000}});
        drawScreen({{20, 20, 70000}, {20, 100, 70000}, {100, 100, 70000}, {100, 20, 70000}});
        // Sloped down the left edge and across the spans; small enough not to be split.
        drawScreen({{20, 20, 60000}, {20, 64, 90000}, {64, 64, 90000}});
        drawScreen({{20, 20, 60000}, {20, 64, 60000}, {64, 64, 90000}});
        drawScreen({{20, 20, 1e30f}, {20, 100, 1e30f}, {100, 100, 1e30f}});
        int nearer = 0;
        for (int y = 20; y < 100; ++y)
            for (int x = 21; x < 100; ++x) nearer += depthWord(x, y) != (dev.depthEpoch | 5000);
        EXPECT_EQ(0, nearer);
    }
}

TEST_F(RasterTest, TexturedQuadMapsTexelsAndSixteenBitBlendsDrawPlain) {
    for (uint32_t code : {uint32_t(Argb8888), uint32_t(Rgb565)}) {
        install(code);
        Bitmap texture(4, 4, code);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint32_t value = code == Rgb565 ? 0x0841 * (y * 4 + x + 1) : 0x00010101 * (y * 4 + x + 1) * 15;
                std::memcpy(texture.row(y) + x * texture.format.bytesPerPixel, &value, texture.format.bytesPerPixel);
            }
        dev.currentTexture = &texture;
        std::vector<uint32_t> pictures[2];
        for (int pass = 0; pass < 2; ++pass) {
            frame.clear(background());
            begin(pass == 0 ? AttrTexture : 0x41000);
            // 40 × 40 pixels over 4 × 4 texels (u, v scaled by width − 1 like the chain does).
            drawScreen({{100, 100, 2, 0, 0}, {100, 140, 2, 0, 3.99f}, {140, 140, 2, 3.99f, 3.99f}, {140, 100, 2, 3.99f, 0}});
            for (int y = 100; y < 140; ++y)
                for (int x = 100; x < 140; ++x) pictures[pass].push_back(pixel(x, y));
        }
        const auto texel = [&](uint32_t x, uint32_t y) {
            uint32_t value = 0;
            std::memcpy(&value, texture.row(y) + x * texture.format.bytesPerPixel, texture.format.bytesPerPixel);
            return value;
        };
        const auto plain = [&](int x, int y) { return pictures[0][size_t(y - 100) * 40 + size_t(x - 100)]; };
        EXPECT_EQ(texel(0, 0), plain(101, 101));
        EXPECT_EQ(texel(3, 0), plain(138, 101));
        EXPECT_EQ(texel(1, 2), plain(115, 125));
        EXPECT_EQ(texel(3, 3), plain(138, 138));
        if (code == Rgb565) {
            EXPECT_EQ(pictures[0], pictures[1]);
        } else {
            EXPECT_NE(pictures[0], pictures[1]);  // additive on 32 bits
        }
    }
}

TEST_F(RasterTest, LinesSteepAndShallowWithTheirEnds) {
    begin(AttrWire, PrimLines);
    // Steep, both ends at x = 10.0: rows rowround(y0) … rowround(y1) − 1 in column 10.
    line2D(10.0f, 20.3f, 10.0f, 40.6f);
    for (int y = 18; y < 44; ++y) EXPECT_EQ(y >= 21 && y <= 40, pixel(10, y) != Background32) << y;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (x != 10 && x != 11) {
                EXPECT_EQ(Background32, pixel(x, y)) << x << " " << y;
            }
}

TEST_F(RasterTest, LineEndsAndClipping) {
    begin(AttrWire, PrimLines);
    // Shallow: columns rowround(x0) … rowround(x1) − 1, whichever end comes first.
    line2D(60.2f, 50.0f, 20.5f, 50.0f);
    for (int x = 18; x < 64; ++x) EXPECT_EQ(x >= 21 && x <= 60, pixel(x, 50) != Background32) << x;
    frame.clear(Background32);
    // Both ends left of viewLeft + 1: nothing.
    line2D(0.5f, 10, 0.9f, 200);
    EXPECT_EQ(0, countChanged());
    // A line across the whole target is cut to the inner rectangle.
    line2D(-100, -50, 500, 300);
    for (int x = 0; x < 320; ++x) {
        EXPECT_EQ(Background32, pixel(x, 0));
        EXPECT_EQ(Background32, pixel(x, 239));
    }
    EXPECT_GT(countChanged(), 200);
}

// viewport clamps each argument, so a viewport can reach past the target: lines and outlines
// are cut to the part on the target (under the sanitizers a write past it fails the test).
TEST_F(RasterTest, LinesAndOutlinesStayOnTheTargetWhenTheViewportReachesPastIt) {
    for (int kind : {PrimLines, PrimTriangles}) {
        SCOPED_TRACE(kind);
        frame.clear(Background32);
        device.viewport(0.5f, 0.5f, 1, 1);  // 160 … 480 × 120 … 360 on a 320 × 240 target
        begin(AttrWire, kind);
        // Projected from (240, 180) to (464, 348): y = 180 + 0.75 (x - 240).
        Vertex v[3];
        v[0].x = -0.5f, v[0].y = 0.5f, v[0].z = 1, v[0].edge = 1;
        v[1].x = 0.9f, v[1].y = -0.9f, v[1].z = 1;
        v[2].x = 0.9f, v[2].y = 0.5f, v[2].z = 1;
        for (int i = 0; i < (kind == PrimLines ? 2 : 3); ++i) device.vertex(&v[i]);
        EXPECT_TRUE(pixel(300, 225) != Background32 || pixel(300, 226) != Background32);
    }
}

// Ends far outside: the clip's intersections must neither overflow to infinity nor turn
// into NaN that passes the outcode test as inside.
TEST_F(RasterTest, LinesWithEndsFarOutsideAreClippedOrDropped) {
    device.viewport(0.25f, 0.25f, 0.5f, 0.5f);  // 80 … 239 × 60 … 179
    begin(AttrWire, PrimLines);
    struct LineCase {
        float x0, y0, x1, y1;
        bool crosses;  // through the viewport rather than past it
    };
    const LineCase cases[] = {
        {-1e20f, -1e20f, 150, 120, true}, {150, 120, -1e20f, -1e20f, true}, {1e17f, -1e17f, 150, 120, true},
        {-1e17f, 3e17f, 200, 100, true},  {-3e38f, 3e38f, 3e38f, -3e38f, false}, {-3e38f, -3e38f, 150, 120, true},
        {150, 120, 3e38f, 1e20f, true},   {-1e30f, 100, 1e30f, 101, true},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + " " + std::to_string(c.y0));
        frame.clear(Background32);
        line2D(c.x0, c.y0, c.x1, c.y1);
        int outside = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                outside += (x < 80 || x >= 240 || y < 60 || y >= 180) && pixel(x, y) != Background32;
        EXPECT_EQ(0, outside);
        EXPECT_EQ(c.crosses, countChanged() > 0);
    }
}

TEST_F(RasterTest, ThreeDimensionalLinesStopAtTheNearAndFarDepths) {
    begin(AttrWire, PrimLines);  // identity matrices: Z is the vertex's z
    Vertex a, b;
    a.x = -1, a.y = 0, a.z = 0.5f, b.x = 1, b.y = 0, b.z = 0.5f;
    device.vertex(&a);
    device.vertex(&b);
    EXPECT_EQ(0, countChanged());
    // Beyond 65535 at both ends: nothing; at one end: cut there and drawn.
    a = Vertex(), b = Vertex();
    a.x = -70000, a.z = 70000, b.x = 70000, b.z = 70000;
    device.vertex(&a);
    device.vertex(&b);
    EXPECT_EQ(0, countChanged());
    // One end beyond: cut at Z = 65535 and drawn up to x / Z = 0.5, a quarter of the width right of centre.
    line3D(0, 0, 2, 100000, 0, 200000);
    EXPECT_NE(Background32, pixel(200, 120));
    EXPECT_EQ(Background32, pixel(300, 120));
}

TEST_F(RasterTest, OutlinesDrawOnlyFlaggedEdges) {
    begin(AttrWire);
    std::vector<Vertex> v(3);
    // Transformed space with identity matrices: Z = 2 halves the offsets.
    v[0].x = -0.5f, v[0].y = 0.5f, v[0].z = 2, v[0].edge = 1;
    v[1].x = -0.5f, v[1].y = -0.5f, v[1].z = 2, v[1].edge = 0;
    v[2].x = 0.5f, v[2].y = -0.5f, v[2].z = 2, v[2].edge = 0;
    device.vertex(&v[0]);
    device.vertex(&v[1]);
    device.vertex(&v[2]);
    // Projected to (120, 90), (120, 150), (200, 150): only the edge from vertex 0 is drawn.
    EXPECT_NE(Background32, pixel(120, 110));
    EXPECT_EQ(Background32, pixel(160, 150));
    EXPECT_EQ(Background32, pixel(160, 120));
}

TEST_F(RasterTest, PrimitiveKindsGroupVertices) {
    begin(AttrFlat, 5);
    Vertex v[4];
    for (Vertex& x : v) device.vertex(&x);
    EXPECT_EQ(0, dev.pendingCount);
    // A quad's vertices under begin(7): three make a triangle, the fourth starts the next.
    begin(AttrFlat, PrimTriangles);
    for (Vertex& x : v) x.z = -5, device.vertex(&x);
    EXPECT_EQ(1, dev.pendingCount);
    device.end();
    EXPECT_EQ(0, dev.pendingCount);
}

// The viewport is not fixed by begin: one set between begin and the vertices is used by the
// projection, the edge clipping and the span clamping alike.
TEST_F(RasterTest, AViewportSetAfterBeginActsAsIfSetBeforeIt) {
    Bitmap texture(4, 4, Argb8888);
    texture.clear(0x00FF0000);
    const float small[4] = {0.25f, 0.25f, 0.5f, 0.5f}, whole[4] = {0, 0, 1, 1};
    struct Order {
        const float *atBegin, *atVertices;
    };
    for (int word : {int(AttrFlat), int(AttrTexture)}) {
        for (const Order& o : {Order{small, whole}, Order{whole, small}}) {
            SCOPED_TRACE(std::to_string(word) + (o.atBegin == small ? " small, then whole" : " whole, then small"));
            std::vector<uint32_t> pictures[2];
            for (int pass = 0; pass < 2; ++pass) {
                install(Argb8888);
                setColor(1, 1, 1);
                dev.currentTexture = &texture;
                const float* before = pass == 0 ? o.atVertices : o.atBegin;
                device.viewport(before[0], before[1], before[2], before[3]);
                begin(word);
                device.viewport(o.atVertices[0], o.atVertices[1], o.atVertices[2], o.atVertices[3]);
                Vertex v[3];
                v[0].x = -3, v[0].y = 3, v[0].z = 2;
                v[1].x = -3, v[1].y = -3, v[1].z = 2, v[1].v = 1;
                v[2].x = 3, v[2].y = -3, v[2].z = 2, v[2].u = 1, v[2].v = 1;
                for (Vertex& x : v) device.vertex(&x);
                pictures[pass] = pixels();
            }
            EXPECT_GT(countChanged(), 1000);
            EXPECT_TRUE(pictures[0] == pictures[1]);
        }
    }
}

// Triangles and quads go from the transform through projection and the edge stages in vector
// lanes when they can: the pixels, depth words, vertex records and clip buffer come out bit for
// bit as when each vertex is transformed on its own and the entry stage then takes the
// primitive. Outlines, flat and textured polygons: sprite-like squares and random primitives, in
// view, across the edges, outside, across the near plane, behind and on the eye plane; every clip
// mask the lanes treat differently, a sub-viewport and the whole frame.
TEST_F(RasterTest, PrimitivesInLanesDrawWhatTheStagesOneByOneDraw) {
    std::mt19937 random(20261224);
    std::uniform_real_distribution<float> spread(-40, 40), depth(-90, 10), size(0.2f, 6);
    std::vector<std::vector<Vertex>> primitives;
    for (int k = 0; k < 400; ++k) {
        const int count = k % 3 == 2 ? 3 : 4;
        const bool sprite = k % 2 == 0;
        const float x = spread(random), y = spread(random), z = depth(random), h = size(random);
        const float square[4][4] = {{x - h, y - h, 0, 0}, {x + h, y - h, 1, 0}, {x + h, y + h, 1, 1}, {x - h, y + h, 0, 1}};
        std::vector<Vertex> p(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            Vertex& v = p[size_t(i)];
            v.x = sprite ? square[i][0] : spread(random), v.y = sprite ? square[i][1] : spread(random);
            v.z = sprite ? z : depth(random);
            v.u = sprite ? square[i][2] : size(random) / 6, v.v = sprite ? square[i][3] : size(random) / 6;
            v.edge = 1;
        }
        if (k % 11 == 0) p[1].z = 0;  // on the eye plane without the camera: not finite once projected
        primitives.push_back(p);
    }
    Bitmap texture(64, 32, Argb8888);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t i = 0; i < 64 * 4; ++i) texture.row(y)[i] = uint8_t(random());

    struct Outcome {
        std::vector<uint32_t> pixels, depths;
        std::vector<Vertex> records;
        std::vector<int> clipBufferUsed;
    };
    const auto draw = [&](bool inLanes, bool camera, const float* view, int mask, int word) {
        install(Argb8888);
        setColor(0.9f, 0.5f, 0.2f);
        dev.currentTexture = &texture;
        device.viewport(view[0], view[1], view[2], view[3]);
        device.setClipPlanes(mask);
        if (camera) {
            device.matrixMode(MatrixProjection);
            device.perspective(60, 1, 65000);
            device.matrixMode(MatrixModelView);
            device.translate(0, 0, -40);
        } else {
            Matrix scale;  // Z = −z / 10, from −1 to 9
            scale[0] = scale[4] = 0.05f, scale[8] = -0.1f;
            device.loadMatrix(&scale);
        }
        Outcome out;
        for (std::vector<Vertex> v : primitives) {
            begin(word, v.size() == 4 ? PrimQuads : PrimTriangles);
            if (inLanes) {
                for (Vertex& x : v) device.vertex(&x);
            } else {
                std::vector<Vertex*> list;
                for (Vertex& x : v) {
                    x.w = 1;
                    dev.combinedMatrix.transformVertex(x);
                    if (word & AttrTexture) x.u *= dev.routing.texScaleU, x.v *= dev.routing.texScaleV;
                    list.push_back(&x);
                }
                dev.routing.entryStage(int(list.size()), list.data());
            }
            out.clipBufferUsed.push_back(dev.clipBufferUsed);
            device.end();
            out.records.insert(out.records.end(), v.begin(), v.end());
        }
        out.pixels = pixels();
        out.depths.assign(dev.depthBuffer.get(), dev.depthBuffer.get() + frame.width * frame.height);
        return out;
    };

    const float views[2][4] = {{0.25f, 0.25f, 0.5f, 0.5f}, {0, 0, 1, 1}};
    for (const bool camera : {true, false})
        for (const float* view : views)
            for (int mask : {0xFFFF, 0x3F, 0x0F, 0x03, 0x00})
                for (int word :
                     {int(AttrWire), int(AttrFlat), 0xC200, int(AttrTexture), 0xD000, int(AttrTexture | AttrAdd)}) {
                    SCOPED_TRACE(std::string(camera ? "camera" : "no camera") + " viewport " + std::to_string(view[2]) +
                                 " mask " + std::to_string(mask) + " word " + std::to_string(word));
                    const Outcome reference = draw(false, camera, view, mask, word);
                    const Outcome lanes = draw(true, camera, view, mask, word);
                    EXPECT_GT(countChanged(), 2000);
                    EXPECT_TRUE(lanes.pixels == reference.pixels);
                    EXPECT_TRUE(lanes.depths == reference.depths);
                    EXPECT_TRUE(lanes.clipBufferUsed == reference.clipBufferUsed);
                    ASSERT_EQ(reference.records.size(), lanes.records.size());
                    EXPECT_EQ(0, std::memcmp(lanes.records.data(), reference.records.data(),
                                             lanes.records.size() * sizeof(Vertex)));
                }
}

// Random primitives around the eye: in view, half out, behind, beyond the far plane, huge.
TEST_F(RasterTest, RandomPrimitivesStayInsideTheViewport) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-300, 300);
    const int words[] = {0x100, 0x200, 0x1000, 0x2000, 0xC100, 0xC200, 0xD000, 0xE000, 0x11000, 0x12000, 0x1D000,
                         0x1E000, 0x41000, 0x4D000, 0x401000, 0x40D000, 0x1001000, 0x100D000};
    for (uint32_t code : {uint32_t(Argb8888), uint32_t(Rgb565)}) {
        for (int mask : {0xFFFF, 0x03, 0x00}) {
            install(code);
            Bitmap texture(64, 64, code == Rgb565 ? Indexed16 : Indexed32);
            Bitmap texture256(256, 256, code);
            device.viewport(0.25f, 0.25f, 0.5f, 0.5f);  // 80 … 239 × 60 … 179, exact in floats
            device.setClipPlanes(mask);
            device.matrixMode(MatrixProjection);
            device.loadIdentity();
            device.perspective(60, 1, 65000);
            device.matrixMode(MatrixModelView);
            device.loadIdentity();
            for (int word : words) {
                device.clear(ClearDepthFlag);
                dev.currentTexture = (word & 0x10000) ? &texture : &texture256;
                for (int kind : {PrimLines, PrimTriangles, PrimQuads}) {
                    begin(word, kind);
                    Vertex vertices[60];  // the device keeps pointers to a primitive's vertices
                    for (int i = 0; i < 60; ++i) {
                        Vertex& v = vertices[i];
                        const float scale = i % 3 == 0 ? 1000.0f : 1.0f;
                        v.x = coordinate(random) * scale;
                        v.y = coordinate(random) * scale;
                        v.z = i % 7 == 0 ? -100000.0f * float(i) : coordinate(random) * scale;
                        v.u = coordinate(random) / 100, v.v = coordinate(random) / 100;
                        v.nx = 0, v.ny = 0, v.nz = 1;
                        v.edge = uint8_t(i & 1);
                        device.vertex(&v);
                    }
                    device.end();
                }
            }
            if (mask != 0xFFFF) continue;  // without edge stages the caller keeps polygons inside
            int outside = 0;
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x)
                    if ((x < 80 || x >= 240 || y < 60 || y >= 180) && pixel(x, y) != background()) {
                        ++outside;
                        ADD_FAILURE() << "outside the viewport at " << x << ", " << y;
                    }
            EXPECT_EQ(0, outside) << code;
            EXPECT_GT(countChanged(), 1000) << code;
        }
    }
}

// Light-multiply polygons hand their spans of three pixels and more straight to the vector
// kernel where the processor has it: at every level it has, polygons of every width from one
// pixel on, of direct and paletted textures of 256 × 256 and other sizes, give the pixels of the
// plain fillers.
TEST_F(RasterTest, LightMultiplyPolygonsGiveThePlainPixelsAtEveryVectorLevel) {
    std::mt19937 random(20261222);
    struct TextureCase {
        uint32_t code, width, height;
    };
    for (const TextureCase& t : {TextureCase{Argb8888, 256, 256}, TextureCase{Argb8888, 64, 32},
                                 TextureCase{Indexed32, 256, 256}, TextureCase{Indexed32, 8, 128}}) {
        SCOPED_TRACE(std::to_string(t.code) + " " + std::to_string(t.width) + "x" + std::to_string(t.height));
        install(Argb8888);
        Bitmap texture(t.width, t.height, t.code);
        bindRandomTexture(texture, random, false);
        fillRandomly(random);
        const std::vector<uint32_t> before = pixels();

        struct Quad {
            float x, y, w, h, z0, z1;
        };
        std::vector<Quad> quads;
        for (int k = 0; k < 60; ++k) {
            const float w = float(k % 30) + 0.5f + float(random() % 100) / 100, h = float(random() % 12) + 1.3f;
            quads.push_back({float(random() % 280), float(random() % 220), w, h, 1.5f + float(random() % 30),
                             k % 2 ? 1.5f + float(random() % 30) : 0});
        }
        const auto drawAll = [&] {
            begin(AttrTexture | AttrLightMul, PrimQuads);
            const float tw = float(t.width) - 1, th = float(t.height) - 1;
            for (const Quad& q : quads) {
                // Every second quad of one depth, as sprites are; the others in perspective.
                const float z1 = q.z1 != 0 ? q.z1 : q.z0;
                drawScreen({{q.x, q.y, q.z0, 0, 0},
                            {q.x, q.y + q.h, q.z0, 0, th},
                            {q.x + q.w, q.y + q.h, z1, tw, th},
                            {q.x + q.w, q.y, z1, tw, 0}});
            }
            device.end();
        };

        setVectorLevel(VectorLevel::sse2);
        drawAll();
        const std::vector<uint32_t> expected = pixels();
        ASSERT_NE(before, expected);
        for (int level = 1; level <= int(processorVectorLevel()); ++level) {
            setPixels(before);
            setVectorLevel(VectorLevel(level));
            drawAll();
            EXPECT_EQ(expected, pixels()) << "level " << level;
        }
        setVectorLevel(processorVectorLevel());
    }
}

// What `draw` gives at every vector level above the plain SSE2 spans is `expected`; the
// processor's own level is set again after.
template <class Draw, class Result>
void expectEveryLevelGives(const Draw& draw, const Result& expected) {
    for (int level = 1; level <= int(processorVectorLevel()); ++level) {
        setVectorLevel(VectorLevel(level));
        EXPECT_TRUE(draw() == expected) << "level " << level;
    }
    setVectorLevel(processorVectorLevel());
}

// Random screen polygons for the textured scan converters: sprites (one depth) and polygons in
// perspective (upright edges among them, whose x stays while the depth changes), of every size
// from below a pixel on, thin ones, ones reaching past the frame's borders, both windings,
// corners on one line, corners on whole and half pixels, and depths beyond the largest.
std::vector<std::vector<Corner>> texturedPolygonCases(std::mt19937& random, float tw, float th) {
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<std::vector<Corner>> polygons;
    for (int k = 0; k < 240; ++k) {
        const int kind = k % 6;
        const float farther = k % 11 == 0 ? 70000.0f : 1.0f;
        const auto z = [&] { return (1.2f + 40 * unit(random)) * farther; };
        const auto snapped = [k](float value) { return k % 4 == 0 ? std::round(2 * value) / 2 : value; };
        const float x = snapped(-30 + 380 * unit(random)), y = snapped(-30 + 300 * unit(random));
        float w = kind == 0 ? 2 * unit(random) : kind == 1 ? 0.7f * unit(random) : snapped(1 + 40 * unit(random));
        float h = kind == 1 ? 1 + 30 * unit(random) : kind == 0 ? 2 * unit(random) : snapped(1 + 30 * unit(random));
        if (kind == 2) std::swap(w, h);
        const float z0 = z(), z1 = kind == 3 ? z0 : z();
        std::vector<Corner> p = {
            {x, y, z0, 0, 0}, {x, y + h, z0, 0, th}, {x + w, y + h, z1, tw, th}, {x + w, y, z1, tw, 0}};
        if (kind == 2) p = {{x, y, z0, 0, 0}, {x, y + h, z1, 0, th}, {x + w, y + h, z1, tw, th}, {x + w, y, z0, tw, 0}};
        if (kind == 4) p = {{x, y, z0, 0, 0}, {x + w * 0.3f, y + h, z1, tw, th}, {x + w, y + h * 0.2f, z(), tw, 0}};
        if (kind == 5) p = {{x, y, z0, 0, 0}, {x + w, y + h, z1, tw, th}, {x + 2 * w, y + 2 * h, z0, 0, th}};
        if (unit(random) < 0.15f) std::reverse(p.begin(), p.end());
        polygons.push_back(p);
    }
    return polygons;
}

// At every vector level this processor has, textured polygons of every blend, with and without
// the depth test, of direct and paletted textures of 256 × 256 and other sizes, give the pixels
// and depth words of the plain scan converter and fillers.
TEST_F(RasterTest, TexturedPolygonsGiveThePlainPixelsAndDepthAtEveryVectorLevel) {
    std::mt19937 random(20261221);
    struct TextureCase {
        uint32_t code, width, height;
    };
    const int blends[] = {0, AttrColorKey, AttrAdd, AttrLightMul, AttrMul};
    for (const TextureCase& t : {TextureCase{Argb8888, 256, 256}, TextureCase{Argb8888, 64, 32},
                                 TextureCase{Indexed32, 256, 256}, TextureCase{Indexed32, 8, 128}}) {
        install(Argb8888);
        Bitmap texture(t.width, t.height, t.code);
        bindRandomTexture(texture, random, true);
        const auto polygons = texturedPolygonCases(random, float(t.width) - 1, float(t.height) - 1);
        fillRandomly(random);
        const std::vector<uint32_t> before = pixels();
        for (int blend : blends)
            for (int depth : {0, int(AttrDepth)}) {
                SCOPED_TRACE(std::to_string(t.code) + " " + std::to_string(t.width) + "x" + std::to_string(t.height) +
                             " attributes " + std::to_string(AttrTexture | blend | depth));
                const auto draw = [&] {
                    setPixels(before);
                    resetDepth();
                    begin(AttrTexture | blend | depth, PrimQuads);
                    for (const auto& p : polygons) drawScreen(p);
                    device.end();
                    return std::make_pair(pixels(), depthWords());
                };
                setVectorLevel(VectorLevel::sse2);
                const auto expected = draw();
                ASSERT_NE(before, expected.first);
                expectEveryLevelGives(draw, expected);
            }
    }
}

// Flat polygons, with and without the depth test, give the plain converter's and fillers'
// pixels and depth words at every vector level this processor has.
TEST_F(RasterTest, FlatPolygonsGiveThePlainPixelsAndDepthAtEveryVectorLevel) {
    std::mt19937 random(20261223);
    const auto polygons = texturedPolygonCases(random, 0, 0);
    for (int depth : {0, int(AttrDepth)}) {
        SCOPED_TRACE("attributes " + std::to_string(AttrFlat | depth));
        const auto draw = [&] {
            frame.clear(background());
            resetDepth();
            std::mt19937 colours(1);
            for (size_t i = 0; i < polygons.size(); i += 40) {
                setColor(float(colours() % 256) / 255, float(colours() % 256) / 255, float(colours() % 256) / 255);
                begin(AttrFlat | depth, PrimQuads);
                for (size_t k = i; k < std::min(i + 40, polygons.size()); ++k) drawScreen(polygons[k]);
                device.end();
            }
            return std::make_pair(pixels(), depthWords());
        };
        setVectorLevel(VectorLevel::sse2);
        const auto expected = draw();
        ASSERT_GT(countChanged(), 1000);
        expectEveryLevelGives(draw, expected);
    }
}

// Span limits inside the viewport's for as long as it lives; begin keeps the limits it worked out
// while the viewport stays, so the viewport's are put back after.
struct NarrowedSpans {
    int left, right, top, bottom;
    NarrowedSpans(bool narrow, int l, int r, int t, int b)
        : left(dev.spanLeft), right(dev.spanRight), top(dev.spanTop), bottom(dev.spanBottom) {
        if (narrow) dev.spanLeft = l, dev.spanRight = r, dev.spanTop = t, dev.spanBottom = b;
    }
    ~NarrowedSpans() { dev.spanLeft = left, dev.spanRight = right, dev.spanTop = top, dev.spanBottom = bottom; }
};

// A flat polygon of up to four corners as the flat routines take it: vertex records, and the
// records' positions in lanes (NaN past the corners). Drawn from the lanes or, through the split,
// from the records.
struct FlatCorners {
    int count;
    Vertex v[4];
    Vertex* list[4];
    ProjectedLanes lanes;
    explicit FlatCorners(const std::vector<Corner>& p) : count(int(p.size())) {
        float lane[3][4] = {{NAN, NAN, NAN, NAN}, {NAN, NAN, NAN, NAN}, {NAN, NAN, NAN, NAN}};
        for (int i = 0; i < count; ++i) {
            v[i].x = p[i].x, v[i].y = p[i].y, v[i].z = p[i].z;
            lane[0][i] = p[i].x, lane[1][i] = p[i].y, lane[2][i] = p[i].z;
            list[i] = &v[i];
        }
        const __m128 none = _mm_setzero_ps();
        lanes = {_mm_loadu_ps(lane[0]), _mm_loadu_ps(lane[1]), _mm_loadu_ps(lane[2]), none, none};
    }
    void draw(bool inLanes) {
        if (inLanes) flatPolygonInLanes(count, list, lanes);
        else flatPolygonSplit(count, list);
    }
};

// The pixels and depth words a flat convex polygon gives by the formulas of the flat scan: each
// side walks its edges from the top vertex (the left one forwards through the list, the right one
// backwards), an edge set up on its first row with its x in 16.16 and, depth-tested, its depth;
// each row's span runs from the left x's integer part (one column on without depth) to the right
// one's within the span limits, at the left depth corrected by the left x's fraction.
struct FlatReference {
    int width;
    int left, right, top, bottom;  // span limits
    uint32_t colour, epoch;
    bool depth;
    std::vector<uint32_t> pixels, depths;

    static int64_t depthRound(float value) {
        const double biased = std::clamp(double(value) + double(0.49999991f), -1099511627776.0, 1099511627776.0);
        return biased != biased ? 0 : int64_t(biased);
    }
    void draw(const std::vector<Corner>& c) {
        const int n = int(c.size());
        float dZdx = 0, dZdy = 0;
        int32_t zPerColumn = 0;
        if (depth) {
            const float a = c[0].x - c[1].x, b = c[0].x - c[2].x, c1 = c[0].y - c[1].y, c2 = c[0].y - c[2].y;
            const float e = 1 / (a * c2 - b * c1);
            dZdx = e * (c2 * (c[0].z - c[1].z) - c1 * (c[0].z - c[2].z));
            dZdy = -e * (b * (c[0].z - c[1].z) - a * (c[0].z - c[2].z));
            const float step = dZdx * 65536;
            const int32_t dzDx = step >= 2147483647.0f    ? INT32_MAX
                                 : step <= -2147483648.0f ? INT32_MIN
                                                          : int32_t(stepRound(step));
            zPerColumn = dzDx >> 8;
        }
        int topVertex = 0, bottomVertex = 0;
        for (int i = 1; i < n; ++i) {
            if (c[i].y < c[topVertex].y) topVertex = i;
            if (c[i].y > c[bottomVertex].y) bottomVertex = i;
        }
        const int first = std::max(rowRound(c[topVertex].y), top), end = std::min(rowRound(c[bottomVertex].y), bottom);
        // The side's x and depth on row r: the edge that covers r, set up on its first row and stepped on.
        const auto walk = [&](int r, int step, int32_t& x, int64_t& z) {
            int from = topVertex, to = (topVertex + step + n) % n;
            while (rowRound(c[to].y) <= r && to != bottomVertex) from = to, to = (to + step + n) % n;
            const Corner &A = c[from], &B = c[to];
            const int setup = std::max(rowRound(A.y), first);
            const float prestep = float(setup) - A.y;
            const int32_t dx = int32_t(stepRound((B.x - A.x) / (B.y - A.y) * 65536));
            const double x0 = double(A.x) * 65536.0 + double(prestep) * double(dx) + 65535.5;
            const int32_t start = x0 > -2147483648.0 && x0 < 2147483647.0 ? int32_t(x0) : 0;
            x = int32_t(uint32_t(start) + uint32_t(r - setup) * uint32_t(dx));
            const int64_t dz = depthRound(float(dx) * dZdx + dZdy * 65536);
            z = depthRound(A.z * 65536 + prestep * float(dz)) + int64_t(r - setup) * dz;
        };
        for (int r = first; r < end; ++r) {
            int32_t xl, xr;
            int64_t zl, unused;
            walk(r, 1, xl, zl);
            walk(r, -1, xr, unused);
            const int shift = depth ? 0 : 1;
            const int from = std::max((xl >> 16) + shift, left), to = std::min((xr >> 16) + shift, right);
            const int64_t z = zl + int64_t(255 - ((uint32_t(xl) >> 8) & 0xFF)) * zPerColumn;
            const uint32_t key = epoch | (uint32_t(std::min<int64_t>(z, 65535LL * 65536)) >> 16);
            for (int x = from; x < to; ++x) {
                const size_t at = size_t(r) * size_t(width) + size_t(x);
                if (!depth) {
                    pixels[at] = colour;
                } else if (depths[at] > key) {
                    pixels[at] = colour, depths[at] = key;
                }
            }
        }
    }
};

// Convex triangles and quads of up to 64-pixel edges, both windings, from the lanes and from the
// records: small and thin ones, ones with corners on whole rows and columns, sloped depth, depth
// near and beyond the largest, spans cut by span limits inside the frame; with and without the
// depth test, the pixels and depth words of the formulas.
TEST_F(RasterTest, FlatSpansFollowTheRowFormulas) {
    std::mt19937 random(20261226);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<std::vector<Corner>> polygons;
    for (int k = 0; k < 600; ++k) {
        const float cx = 40 + 240 * unit(random), cy = 40 + 160 * unit(random);
        const float radius = k % 5 == 0 ? 1.5f * unit(random) : 2 + 28 * unit(random);
        const float squash = k % 7 == 0 ? 0.05f : 1;
        const float depthScale = k % 9 == 0 ? 65535 : k % 13 == 0 ? 1e6f : 1;
        const int count = k % 2 ? 3 : 4;
        // Corners at increasing angles round an ellipse: convex, wound one way.
        std::vector<float> angles;
        for (int i = 0; i < count; ++i) angles.push_back(6.2831853f * unit(random));
        std::sort(angles.begin(), angles.end());
        std::vector<Corner> p;
        for (float a : angles) {
            float x = cx + radius * std::cos(a), y = cy + squash * radius * std::sin(a);
            if (k % 3 == 0) x = std::round(x), y = std::round(y);  // edges ending on rows
            p.push_back({x, y, (1.5f + 30 * unit(random)) * depthScale});
        }
        if (k % 4 < 2) std::reverse(p.begin(), p.end());
        // The reference takes the plane from the first three corners.
        const float twiceArea = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (std::fabs(twiceArea) < 0.01f) continue;
        polygons.push_back(p);
    }
    for (const bool narrow : {false, true})
        for (const int word : {int(AttrFlat), int(AttrFlat | AttrDepth)})
            for (const bool inLanes : {false, true}) {
                SCOPED_TRACE(std::string(narrow ? "narrowed" : "whole") + " word " + std::to_string(word) +
                             (inLanes ? " lanes" : " records"));
                frame.clear(background());
                resetDepth();
                begin(word, PrimQuads);
                const NarrowedSpans spans(narrow, 47, 261, 43, 190);
                FlatReference reference{int(frame.width), dev.spanLeft, dev.spanRight, dev.spanTop, dev.spanBottom,
                                        dev.color32, dev.depthEpoch, (word & AttrDepth) != 0, pixels(), depthWords()};
                for (const auto& p : polygons) {
                    FlatCorners(p).draw(inLanes);
                    reference.draw(p);
                }
                device.end();
                EXPECT_GT(countChanged(), 20000);
                EXPECT_TRUE(pixels() == reference.pixels);
                EXPECT_TRUE(depthWords() == reference.depths);
            }
}

// Flat triangles and quads from the lanes draw the pixels and depth words the records give, also
// where the formulas' convex walk does not hold: corners anywhere in a box (quads bent inwards
// and crossing themselves, whose sides turn upwards), slivers, corners on whole rows, edges
// beyond 64 pixels that take the split, depths near and beyond the largest and below 0, spans
// cut by span limits inside the frame; onto 32- and 16-bit targets.
TEST_F(RasterTest, FlatPolygonsInLanesDrawWhatTheRecordsDraw) {
    std::mt19937 random(20261227);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<std::vector<Corner>> polygons;
    for (int k = 0; k < 800; ++k) {
        const float size = k % 10 == 0 ? 60 + 60 * unit(random) : k % 3 == 0 ? 3 * unit(random) : 30 * unit(random);
        const float x = 10 + (300 - size) * unit(random), y = 10 + (220 - size) * unit(random);
        const int deep = k % 8;
        const auto z = [&] {
            return deep == 1 ? 60000 + 20000 * unit(random) : deep == 2 ? 1e30f : deep == 3 ? -5 - 100 * unit(random)
                                                                                          : 1.5f + 40 * unit(random);
        };
        std::vector<Corner> p(k % 2 ? 3 : 4);
        for (Corner& c : p) {
            c = {x + size * unit(random), y + size * (k % 11 == 0 ? 0.05f : 1) * unit(random), z()};
            if (k % 5 == 0) c.x = std::round(c.x), c.y = std::round(c.y);
        }
        polygons.push_back(p);
    }
    for (const uint32_t code : {uint32_t(Argb8888), uint32_t(Rgb565)})
        for (const bool narrow : {false, true})
            for (const int word : {int(AttrFlat), int(AttrFlat | AttrDepth)}) {
                SCOPED_TRACE(std::string(narrow ? "narrowed" : "whole") + " word " + std::to_string(word) + " target " +
                             std::to_string(code));
                install(code);
                const auto draw = [&](bool inLanes) {
                    frame.clear(background());
                    resetDepth();
                    begin(word, PrimQuads);
                    const NarrowedSpans spans(narrow, 31, 270, 29, 205);
                    for (const auto& p : polygons) FlatCorners(p).draw(inLanes);
                    device.end();
                    return std::make_pair(pixels(), depthWords());
                };
                const auto expected = draw(false);
                EXPECT_GT(countChanged(), 20000);
                EXPECT_TRUE(draw(true) == expected);
            }
}

// What the textured filler was handed: where the span starts, its length, its 16.16 start and steps.
struct HandedSpan {
    ptrdiff_t offset;
    int count;
    uint32_t u, v;
    int32_t du, dv;
    bool operator==(const HandedSpan&) const = default;
};
std::vector<HandedSpan> handedSpans;
void captureSpan(uint8_t* dst, int count, uint32_t u, uint32_t v) {
    handedSpans.push_back({dst - dev.targetPixels, count, u, v, dev.duDx, dev.dvDx});
}

// A row's span by the formulas of the textured scan, from the walkers' x, u/Z, v/Z and 1/Z: its
// columns within the span limits, the ends' quotients, and u and v exact at both ends with steps
// the rounded differences over the span.
struct RowFormula {
    int first = 0, count = 0;
    float W = 0, zl = 0, zr = 0, P = 0;
    int32_t du = 0, dv = 0;
    uint32_t u = 0, v = 0;
};
RowFormula rowFormula(const float* left, const float* right) {
    RowFormula f;
    f.first = std::max(rowRound(left[0]), dev.spanLeft);
    f.count = std::min(rowRound(right[0]), dev.spanRight) - f.first;
    if (f.count <= 0) return f;
    f.W = 1 / (right[0] - left[0]), f.zl = 65536 / left[3], f.zr = 65536 / right[3];
    f.P = float(f.first) - left[0];
    const float ul = f.zl * left[1], vl = f.zl * left[2], ur = f.zr * right[1], vr = f.zr * right[2];
    f.du = int32_t(stepRound((ur - ul) * f.W)), f.dv = int32_t(stepRound((vr - vl) * f.W));
    f.u = stepRound(ul + f.P * float(f.du)), f.v = stepRound(vl + f.P * float(f.dv));
    return f;
}

// The spans of a quad with upright sides (left v0 → v1, right v3 → v2, v0 and v3 on one row)
// inside the frame, row by row, from the formulas of the textured scan: the walkers step x,
// u/Z, v/Z and 1/Z by float sums from their prestepped starts; each row's ends are exact and its
// steps the rounded differences over the span.
std::vector<HandedSpan> referenceSpans(const Corner (&c)[4]) {
    struct Walker {
        float at[4], step[4];
    };
    const auto walker = [&](const Corner& a, const Corner& b, int row) {
        const float ta = 1 / a.z, tb = 1 / b.z;
        const float from[4] = {a.x, a.u * ta, a.v * ta, ta}, to[4] = {b.x, b.u * tb, b.v * tb, tb};
        Walker w;
        for (int i = 0; i < 4; ++i) {
            w.step[i] = (to[i] - from[i]) / (b.y - a.y);
            w.at[i] = from[i] + (float(row) - a.y) * w.step[i];
        }
        return w;
    };
    std::vector<HandedSpan> spans;
    const int top = rowRound(c[0].y), bottom = rowRound(c[1].y);
    Walker left = walker(c[0], c[1], top), right = walker(c[3], c[2], top);
    for (int r = top; r < bottom; ++r) {
        if (const RowFormula f = rowFormula(left.at, right.at); f.count > 0)
            spans.push_back({ptrdiff_t(r) * dev.targetPitch + f.first * 4, f.count, f.u, f.v, f.du, f.dv});
        for (int i = 0; i < 4; ++i) left.at[i] += left.step[i], right.at[i] += right.step[i];
    }
    return spans;
}

// Sprites facing the screen, quads whose depth changes down their upright sides and across them:
// the scan converter hands the filler the spans the row-by-row formulas give, also where it
// takes a row's ends over from the row before.
TEST_F(RasterTest, TexturedSpansFollowTheRowFormulas) {
    std::mt19937 random(20261224);
    std::uniform_real_distribution<float> unit(0, 1);
    Bitmap texture(256, 256, Argb8888);
    int name;
    device.genTexture(&name);
    device.uploadTexture(name, &texture);
    device.bindTexture(name);
    begin(AttrTexture, PrimQuads);
    dev.routing.textureFiller = captureSpan;
    dev.routing.lightKernel = dev.routing.directKernel = nullptr;
    size_t spans = 0;
    for (int k = 0; k < 300; ++k) {
        const float x = 2 + 250 * unit(random), y = 2 + 180 * unit(random);
        const float w = 0.3f + (k % 2 ? 6 : 50) * unit(random), h = 0.3f + (k % 2 ? 6 : 50) * unit(random);
        const float z = 1.5f + 30 * unit(random), z1 = 1.5f + 30 * unit(random);
        const int kind = k % 3;  // a sprite, depth changing down the sides, across them
        const Corner c[4] = {{x, y, z, 0, 0},
                             {x, y + h, kind == 1 ? z1 : z, 0, 255},
                             {x + w, y + h, kind == 0 ? z : z1, 255, 255},
                             {x + w, y, kind == 2 ? z1 : z, 255, 0}};
        SCOPED_TRACE(k);
        const std::vector<HandedSpan> expected = referenceSpans(c);
        handedSpans.clear();
        Vertex v[4];
        Vertex* list[4];
        for (int i = 0; i < 4; ++i) {
            v[i].x = c[i].x, v[i].y = c[i].y, v[i].z = c[i].z, v[i].u = c[i].u, v[i].v = c[i].v;
            list[i] = &v[i];
        }
        texturedPolygon(4, list);
        EXPECT_EQ(expected, handedSpans);
        spans += expected.size();
    }
    device.end();
    EXPECT_GT(spans, 3000u);
}

// Every field of a span the textured scan hands over: where it starts in the target and the
// depth words (-1 without depth), its length, the 16.16 starts and steps of u, v and depth.
struct SpanRecord {
    ptrdiff_t offset, depthOffset;
    int count;
    uint32_t u, v, z;
    int32_t du, dv, dz;
    bool operator==(const SpanRecord&) const = default;
    bool operator<(const SpanRecord& o) const { return offset < o.offset; }
};
std::vector<SpanRecord> handedRecords;
SpanRecord recordOf(const uint8_t* dst, const uint32_t* depth, int count, uint32_t u, uint32_t v, uint32_t z,
                    int32_t du, int32_t dv, int32_t dz) {
    return {dst - dev.targetPixels, depth ? depth - dev.depthBuffer.get() : -1, count, u, v, z, du, dv, dz};
}
void recordSpan(uint8_t* dst, int count, uint32_t u, uint32_t v) {
    handedRecords.push_back(recordOf(dst, nullptr, count, u, v, 0, dev.duDx, dev.dvDx, 0));
}
void recordDepthSpan(uint8_t* dst, uint32_t* depth, int count, uint32_t u, uint32_t v, uint32_t z) {
    handedRecords.push_back(recordOf(dst, depth, count, u, v, z, dev.duDx, dev.dvDx, dev.dzDx));
}
void recordSpans(const TexturedSpans& spans) {
    for (int k = 0; k < spans.count; ++k) {
        const TexturedSpan& s = spans.spans[k];
        handedRecords.push_back(recordOf(s.destination, s.depth, s.count, s.u, s.v, s.z, s.du, s.dv, s.dz));
    }
}

// The spans of any convex screen polygon by the formulas of the textured scan, in row order:
// walkers step x, u/Z, v/Z and 1/Z down each edge by float sums from their prestepped starts, a
// left one forward through the corners and a right one backward from the first corner of the
// least y; each row inside the span limits has exact ends, its steps are the rounded
// differences over the span, and depth is saturated at the largest.
std::vector<SpanRecord> referenceRecords(const std::vector<Corner>& c, bool depth) {
    const int n = int(c.size());
    std::vector<std::array<float, 4>> at;
    for (const Corner& k : c) {
        const float t = 1 / k.z;
        at.push_back({k.x, k.u * t, k.v * t, t});
    }
    int top = 0, bottom = 0;
    for (int i = 1; i < n; ++i) {
        if (c[i].y < c[top].y) top = i;
        if (c[i].y > c[bottom].y) bottom = i;
    }
    struct Walker {
        int index, endRow;
        std::array<float, 4> at, step;
    };
    const int firstRow = std::max(rowRound(c[top].y), dev.spanTop);
    const int endRow = std::min(rowRound(c[bottom].y), dev.spanBottom);
    const auto moveOn = [&](Walker& w, int r, bool leftward) {
        while (w.endRow <= r && w.index != bottom) {
            const int from = w.index, next = leftward ? (from + 1) % n : (from + n - 1) % n;
            w.index = next;
            const int end = rowRound(c[next].y);
            if (end <= r) continue;
            w.endRow = end;
            for (int k = 0; k < 4; ++k) {
                w.step[k] = (at[next][k] - at[from][k]) / (c[next].y - c[from].y);
                w.at[k] = at[from][k] + (float(r) - c[from].y) * w.step[k];
            }
        }
    };
    constexpr float largest = 65535.0f * 65536;
    const auto saturate = [](float z) { return z > largest ? largest : z; };
    const auto depthStep = [](float step) {
        return step >= 2147483647.0f ? INT32_MAX : step <= -2147483648.0f ? INT32_MIN : int32_t(stepRound(step));
    };
    std::vector<SpanRecord> spans;
    Walker left{top, firstRow, {}, {}}, right{top, firstRow, {}, {}};
    for (int r = firstRow; r < endRow; ++r) {
        moveOn(left, r, true);
        moveOn(right, r, false);
        if (const RowFormula f = rowFormula(left.at.data(), right.at.data()); f.count > 0) {
            SpanRecord s{ptrdiff_t(r) * dev.targetPitch + f.first * 4, -1, f.count, f.u, f.v, 0, f.du, f.dv, 0};
            if (depth) {
                const float zls = saturate(f.zl), zrs = saturate(f.zr);
                s.dz = depthStep((zrs - zls) * f.W);
                s.z = stepRound(saturate(zls + f.P * float(s.dz)));
                s.depthOffset = ptrdiff_t(r) * dev.targetWidth + f.first;
            }
            spans.push_back(s);
        }
        for (int k = 0; k < 4; ++k) left.at[k] += left.step[k], right.at[k] += right.step[k];
    }
    return spans;
}

// Sprites facing the screen, with u the same down both sides and with u changing down them,
// turned sprites, quads in perspective, triangles and pentagons, sprites whose side bends where a
// row starts with the x, u/Z and 1/Z of the row before, ones whose u leaves 32 bits in
// 16.16, quads with upright sides whose 1/Z changes down one side only and sprites with one side
// leaning (the first row's ends then differ from the first corners' on one side), both windings,
// inside the frame, across its borders and across span limits inside it: the scan converter
// hands over every span record the row formulas give, with and without depth, from the records
// and from vector lanes, to the vector kernel and to the filler, and leaves each vertex record of
// a polygon it scans with z := 1/(1/z), u := u/z · z, v := v/z · z and nothing else changed.
TEST_F(RasterTest, TexturedSpanRecordsFollowTheRowFormulas) {
    std::mt19937 random(20261226);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<std::vector<Corner>> polygons;
    for (int k = 0; k < 480; ++k) {
        const int kind = k % 8;
        const float x = -10 + 330 * unit(random), y = -10 + 250 * unit(random), z = 1.5f + 30 * unit(random);
        const float h = k % 3 == 0 ? 0.3f + 40 * unit(random) : 0.5f + 8 * unit(random);
        const float tw = kind == 5 ? 100000 : 255, th = kind == 0 && k / 7 % 2 ? 100000 : 255;
        const float angle = 6.2832f * unit(random);
        std::vector<Corner> p = {
            {x, y, z, 0, 0}, {x, y + h, z, 0, th}, {x + h, y + h, z, tw, th}, {x + h, y, z, tw, 0}};
        if (kind == 1) p[1].u = 40, p[2].u = 200;  // u/Z changes down both sides
        if (kind == 2 || kind == 5)
            for (int i = 0; i < 4; ++i) {
                const float dx = p[i].x - x - h / 2, dy = p[i].y - y - h / 2;
                p[i].x = x + std::cos(angle) * dx - std::sin(angle) * dy;
                p[i].y = y + std::sin(angle) * dx + std::cos(angle) * dy;
            }
        if (kind == 3)
            for (Corner& corner : p) corner.z = 1.5f + 30 * unit(random);
        if (kind == 4)
            p = {{x, y, z, 0, 0},
                 {x + h * unit(random), y + h, 1.5f + 30 * unit(random), 0, 255},
                 {x + h, y + h * unit(random), z, 255, 0}};
        if (kind == 7) {  // the left side bends at a corner on a whole row, where x is what it was
            const float top = std::floor(y), bend = std::floor(h / 2);
            p = {{x, top, z, 0, 0}, {x, top + bend, z, 0, 128}, {x + h, top + h, z, 255, 255}, {x + h, top, z, 255, 0}};
        }
        if (kind == 6) {
            p.clear();
            for (int i = 0; i < 5; ++i)
                p.push_back({x + h * std::cos(angle + 1.2566f * float(i)), y - h * std::sin(angle + 1.2566f * float(i)),
                             z, 255 * unit(random), 255 * unit(random)});
        }
        if (unit(random) < 0.1f) std::reverse(p.begin(), p.end());
        polygons.push_back(p);
    }
    for (int k = 0; k < 120; ++k) {
        const float x = -10 + 330 * unit(random), y = -10 + 250 * unit(random), z = 1.5f + 30 * unit(random);
        const float h = 0.5f + 12 * unit(random), lean = k % 3 == 0 ? 0.5f * unit(random) : 0;
        const bool rightDeeper = k % 2 == 0;
        std::vector<Corner> p = {{x, y, z, 0, 0},
                                 {x - lean, y + h, !rightDeeper && !lean ? z + 2 : z, 0, 255},
                                 {x + h, y + h, rightDeeper && !lean ? z + 2 : z, 255, 255},
                                 {x + h, y, z, 255, 0}};
        if (k % 5 == 0) std::reverse(p.begin(), p.end());
        polygons.push_back(p);
    }
    Bitmap texture(256, 256, Argb8888);
    int name;
    device.genTexture(&name);
    device.uploadTexture(name, &texture);
    device.bindTexture(name);
    struct Limits {
        int left, top, right, bottom;
    };
    size_t spans = 0;
    for (const Limits limits : {Limits{0, 0, 320, 240}, Limits{37, 23, 201, 150}})
        for (const bool depth : {false, true})
            for (const bool inLanes : {false, true})
                for (const bool toKernel : {false, true}) {
                    SCOPED_TRACE(std::string(depth ? "depth" : "no depth") + (inLanes ? " in lanes" : " from records") +
                                 (toKernel ? " to the kernel" : " to the filler") + " left limit " +
                                 std::to_string(limits.left));
                    begin(AttrTexture | (depth ? AttrDepth : 0), PrimQuads);
                    dev.spanLeft = limits.left, dev.spanTop = limits.top;
                    dev.spanRight = limits.right, dev.spanBottom = limits.bottom;
                    dev.routing.textureFiller = recordSpan;
                    dev.routing.textureDepthFiller = recordDepthSpan;
                    dev.routing.lightKernel = nullptr;
                    dev.routing.directKernel = toKernel ? recordSpans : nullptr;
                    for (size_t k = 0; k < polygons.size(); ++k) {
                        const std::vector<Corner>& p = polygons[k];
                        const int count = int(p.size());
                        Vertex v[5];
                        Vertex* list[5];
                        for (int i = 0; i < count; ++i) {
                            v[i].x = p[i].x, v[i].y = p[i].y, v[i].z = p[i].z, v[i].u = p[i].u, v[i].v = p[i].v;
                            list[i] = &v[i];
                        }
                        handedRecords.clear();
                        if (inLanes && count <= 4) {
                            float lane[5][4];
                            for (int i = 0; i < count; ++i) {
                                lane[0][i] = p[i].x, lane[1][i] = p[i].y, lane[2][i] = p[i].z;
                                lane[3][i] = p[i].u, lane[4][i] = p[i].v;
                            }
                            for (auto& l : lane) std::fill(l + count, l + 4, l[0]);
                            const ProjectedLanes lanes{_mm_loadu_ps(lane[0]), _mm_loadu_ps(lane[1]),
                                                       _mm_loadu_ps(lane[2]), _mm_loadu_ps(lane[3]),
                                                       _mm_loadu_ps(lane[4])};
                            texturedPolygonInLanes(count, list, lanes);
                        } else {
                            texturedPolygon(count, list);
                        }
                        std::vector<SpanRecord> expected = referenceRecords(p, depth);
                        // The kernel takes its spans a batch at a time, short ones go to the filler at once.
                        std::sort(handedRecords.begin(), handedRecords.end());
                        EXPECT_TRUE(expected == handedRecords) << "polygon " << k;
                        spans += expected.size();
                        // Records of a polygon with rows inside the span limits go through the scan.
                        const auto [least, greatest] = std::minmax_element(
                            p.begin(), p.end(), [](const Corner& a, const Corner& b) { return a.y < b.y; });
                        const bool scanned = std::max(rowRound(least->y), dev.spanTop) <
                                             std::min(rowRound(greatest->y), dev.spanBottom);
                        for (int i = 0; i < count; ++i) {
                            Vertex record;
                            const float t = 1 / p[i].z, back = scanned ? 1 / t : p[i].z;
                            record.x = p[i].x, record.y = p[i].y, record.z = back;
                            record.u = scanned ? p[i].u * t * back : p[i].u;
                            record.v = scanned ? p[i].v * t * back : p[i].v;
                            EXPECT_EQ(0, std::memcmp(&record, &v[i], sizeof(Vertex))) << "polygon " << k << " vertex " << i;
                        }
                    }
                    device.end();
                }
    EXPECT_GT(spans, 30000u);
}

// A triangle or quad inside the screen edges reaches the polygon routine in vector lanes: from
// the lanes the textured and flat routines draw the pixels and depth words, and leave the vertex
// records, that they do from the records alone. Tiny, thin and large polygons, ones on the edges
// of a sub-viewport and of the frame, degenerate ones (corners on one line, on one point, on one
// row), both windings; the lanes past a triangle's third hold NaN.
TEST_F(RasterTest, PolygonRoutinesInLanesDrawWhatTheyDrawFromTheRecords) {
    std::mt19937 random(20261225);
    std::uniform_real_distribution<float> unit(0, 1);
    Bitmap texture(64, 64, Argb8888);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t i = 0; i < 64 * 4; ++i) texture.row(y)[i] = uint8_t(random());
    const float views[2][4] = {{0.25f, 0.25f, 0.5f, 0.5f}, {0, 0, 1, 1}};
    for (const float* view : views) {
        install(Argb8888);
        device.viewport(view[0], view[1], view[2], view[3]);
        const float left = dev.viewLeft, top = dev.viewTop, right = dev.viewRight - 1, bottom = dev.viewBottom - 1;
        // Corners inside the edges; some on them.
        const auto inX = [&](float x) { return std::clamp(x, left, right); };
        const auto inY = [&](float y) { return std::clamp(y, top, bottom); };
        std::vector<std::vector<Corner>> polygons;
        for (int k = 0; k < 300; ++k) {
            const int kind = k % 6;
            const float x = left + (right - left) * unit(random), y = top + (bottom - top) * unit(random);
            const float w = kind == 0 ? unit(random) : kind == 1 ? 0.3f * unit(random) : kind == 2 ? 120 * unit(random)
                                                                                               : 20 * unit(random);
            const float h = kind == 0 ? unit(random) : kind == 1 ? 40 * unit(random) : 20 * unit(random);
            const float z0 = 1.5f + 30 * unit(random), z1 = k % 2 ? z0 : 1.5f + 30 * unit(random);
            std::vector<Corner> p = {{x, y, z0, 0, 0}, {x, y + h, z0, 0, 63}, {x + w, y + h, z1, 63, 63}, {x + w, y, z1, 63, 0}};
            if (kind == 3) p = {{x, y, z0, 0, 0}, {x + w * 0.3f, y + h, z1, 63, 63}, {x + w, y + h * 0.2f, z0, 63, 0}};
            if (kind == 4) p = {{x, y, z0, 0, 0}, {x + w, y + h, z1, 63, 63}, {x + 2 * w, y + 2 * h, z0, 0, 63}};
            if (kind == 5) {  // degenerate: on one point, on one row, on one column
                const int which = k / 6 % 3;
                p = {{x, y, z0, 0, 0}, {which == 0 ? x : x + w, which == 1 ? y : y + h, z1, 63, 63}, {x, y, z0, 63, 0}};
            }
            if (k % 7 == 0) p[0].x = left, p[1].y = bottom;
            if (k % 9 == 0) p[0].y = top, p[2].x = right;
            for (Corner& c : p) c.x = inX(c.x), c.y = inY(c.y);
            if (unit(random) < 0.5f) std::reverse(p.begin(), p.end());
            polygons.push_back(p);
        }
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) setPixel(int(x), int(y), uint32_t(random()) & 0xFFFFFF);
        const std::vector<uint32_t> before = pixels();
        for (int word : {int(AttrTexture), int(AttrTexture | AttrDepth), int(AttrTexture | AttrAdd), int(AttrFlat),
                         int(AttrFlat | AttrDepth)}) {
            SCOPED_TRACE("viewport " + std::to_string(view[2]) + " word " + std::to_string(word));
            const bool textured = (word & AttrTexture) != 0;
            const auto draw = [&](bool inLanes) {
                setPixels(before);
                resetDepth();
                dev.currentTexture = &texture;
                begin(word, PrimQuads);
                std::vector<Vertex> records;
                for (const auto& p : polygons) {
                    const int count = int(p.size());
                    Vertex v[4];
                    Vertex* list[4];
                    float lane[5][4];
                    for (auto& l : lane) std::fill(l, l + 4, NAN);
                    for (int i = 0; i < count; ++i) {
                        v[i].x = p[i].x, v[i].y = p[i].y, v[i].z = p[i].z, v[i].u = p[i].u, v[i].v = p[i].v;
                        lane[0][i] = p[i].x, lane[1][i] = p[i].y, lane[2][i] = p[i].z, lane[3][i] = p[i].u, lane[4][i] = p[i].v;
                        list[i] = &v[i];
                    }
                    const ProjectedLanes lanes{_mm_loadu_ps(lane[0]), _mm_loadu_ps(lane[1]), _mm_loadu_ps(lane[2]),
                                               _mm_loadu_ps(lane[3]), _mm_loadu_ps(lane[4])};
                    if (textured && inLanes) texturedPolygonInLanes(count, list, lanes);
                    else if (textured) texturedPolygon(count, list);
                    else if (inLanes) flatPolygonInLanes(count, list, lanes);
                    else flatPolygonSplit(count, list);
                    records.insert(records.end(), v, v + count);
                }
                device.end();
                return std::make_tuple(pixels(), depthWords(), records);
            };
            const auto expected = draw(false);
            const auto lanes = draw(true);
            EXPECT_NE(before, std::get<0>(expected));
            EXPECT_TRUE(std::get<0>(lanes) == std::get<0>(expected));
            EXPECT_TRUE(std::get<1>(lanes) == std::get<1>(expected));
            ASSERT_EQ(std::get<2>(lanes).size(), std::get<2>(expected).size());
            EXPECT_EQ(0, std::memcmp(std::get<2>(lanes).data(), std::get<2>(expected).data(),
                                     std::get<2>(lanes).size() * sizeof(Vertex)));
        }
    }
}

}  // namespace
}  // namespace R3dTest
