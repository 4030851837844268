// Software device state: texture names and binding, the attribute and texture errors, matrix
// stacks and caches, viewport and projection, colours, the depth epoch, frustum classification.
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "app/Exception.h"
#include "bitmap/SpanKernels.h"
#include "tests/render3d/DeviceFixture.h"

namespace R3dTest {
namespace {

SoftwareDevice& dev = softwareDevice;

std::string messageOf(const Exception& e) {
    Exception copy = e;
    copy.composeMessage();
    return copy.message;
}

class DeviceStateTest : public DeviceTest {};

TEST_F(DeviceStateTest, TextureNamesCountUpAndBindingBeyondTheLastThrows) {
    dev.lastTextureName = -1;
    int a = -5, b = -5;
    device.genTexture(&a);
    EXPECT_EQ(0, a);
    EXPECT_NO_THROW(device.bindTexture(0));
    try {
        device.bindTexture(1);
        FAIL() << "bindTexture(1) after one name";
    } catch (const Exception& e) {
        EXPECT_EQ(0, e.module);
        EXPECT_EQ(0, e.kind);
        EXPECT_EQ("haz un scene.prepare(Screen), mel\xF3n! =)\n", messageOf(e));
    }
    EXPECT_THROW(device.bindSecondTexture(1), Exception);
    EXPECT_THROW(device.bindTexture(-1), Exception);  // would index before the table
    device.genTexture(&b);
    EXPECT_EQ(1, b);
    EXPECT_NO_THROW(device.bindTexture(1));
}

// Texel columns and rows are the integer part of 16.16 coordinates: up to 65536 of each.
TEST_F(DeviceStateTest, TexturesBeyondSixtyFourKTexelsASideAreRefusedAtBind) {
    struct SizeCase {
        uint32_t width, height;
        bool accepted;
    };
    for (const SizeCase& c : {SizeCase{65537, 1, false}, SizeCase{1, 65537, false}, SizeCase{131072, 2, false},
                              SizeCase{65536, 1, true}, SizeCase{1, 65536, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        install(Argb8888);
        Bitmap fits(4, 4, Argb8888);
        Bitmap big(c.width, c.height, Argb8888);
        big.setName("ancho");
        int fitsName, bigName;
        device.genTexture(&fitsName);
        device.uploadTexture(fitsName, &fits);
        device.genTexture(&bigName);
        device.uploadTexture(bigName, &big);
        device.bindTexture(fitsName);
        device.setRenderAttributes(AttrTexture);
        if (c.accepted) {
            EXPECT_NO_THROW(device.bindTexture(bigName));
            EXPECT_NO_THROW(device.begin(PrimTriangles));
            continue;
        }
        try {
            device.bindTexture(bigName);
            FAIL() << "bound";
        } catch (const Exception& e) {
            EXPECT_EQ(0, e.module);
            EXPECT_EQ("ancho", messageOf(e));
        }
        EXPECT_EQ(&fits, dev.currentTexture);  // the current texture is unchanged
        // A texture that grew after it was bound is refused by begin.
        dev.currentTexture = &big;
        EXPECT_THROW(device.begin(PrimTriangles), Exception);
    }
}

TEST_F(DeviceStateTest, UploadConvertsToTheTargetsLayout) {
    struct UploadCase {
        uint32_t target, texture, expected;
    };
    for (const UploadCase& c : {UploadCase{Argb8888, Indexed24, Indexed32}, UploadCase{Argb8888, Rgb888, Argb8888},
                                UploadCase{Rgb565, Indexed24, Indexed16}, UploadCase{Rgb565, Argb8888, Rgb565}}) {
        install(c.target);
        Bitmap texture(8, 8, c.texture);
        int name;
        device.genTexture(&name);
        device.uploadTexture(name, &texture);
        EXPECT_EQ(c.expected, texture.format.config) << c.target << " " << c.texture;
        EXPECT_EQ(&texture, dev.textureTable[name]);
    }
}

TEST_F(DeviceStateTest, BeginRefusesUnknownWordsAndTexturesWithoutMemory) {
    for (int word : {0x3000, 0, 0x300, 0x4000, 0x21000}) {
        device.setRenderAttributes(word);
        try {
            device.begin(PrimTriangles);
            FAIL() << std::hex << word;
        } catch (const Exception& e) {
            EXPECT_EQ("Non implemented render attribute", messageOf(e));
        }
    }
    // Textured words with no texture ever bound, and with a texture that has no pixels.
    dev.currentTexture = nullptr;
    device.setRenderAttributes(AttrTexture);
    EXPECT_THROW(device.begin(PrimTriangles), Exception);
    Bitmap empty;
    empty.setName("hueco");
    dev.currentTexture = &empty;
    try {
        device.begin(PrimTriangles);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ("hueco", messageOf(e));
    }
    // A texture in a layout the 32-bit fillers cannot read is refused the same way.
    Bitmap wrong(16, 16, Rgb888);
    wrong.setName("rgb");
    dev.currentTexture = &wrong;
    EXPECT_THROW(device.begin(PrimTriangles), Exception);
    // The eighteen words are all accepted.
    Bitmap good(16, 16, Argb8888);
    dev.currentTexture = &good;
    for (int word : {0x100, 0x200, 0x1000, 0x2000, 0xC100, 0xC200, 0xD000, 0xE000, 0x11000, 0x12000, 0x1D000,
                     0x1E000, 0x41000, 0x4D000, 0x401000, 0x40D000, 0x1001000, 0x100D000}) {
        device.setRenderAttributes(word);
        EXPECT_NO_THROW(device.begin(PrimTriangles)) << std::hex << word;
    }
}

TEST_F(DeviceStateTest, BeginSelectsTheFillerByTargetSourceSizeBlendAndDepth) {
    struct SelectCase {
        uint32_t target, texture;
        uint32_t size;
        int word;
        const char* filler;
    };
    const SelectCase cases[] = {
        {Argb8888, Indexed32, 64, 0x11000, "span32PalAnyKey"},
        {Argb8888, Argb8888, 256, 0x41000, "span32Dir256Add"},
        {Argb8888, Argb8888, 32, 0x40D000, "span32DirAnyLightZ"},
        {Argb8888, Indexed32, 256, 0x1001000, "span32Pal256Mul"},
        {Argb8888, Argb8888, 256, 0x1E000, "span32Dir256KeyZ"},
        {Rgb565, Rgb565, 64, 0x41000, "span16DirAnyPlain"},  // blends draw plain on 16 bits
        {Rgb565, Indexed16, 256, 0xD000, "span16Pal256PlainZ"},
        {Rgb565, Indexed16, 256, 0x1D000, "span16Pal256KeyZ"},
    };
    for (const SelectCase& c : cases) {
        install(c.target);
        Bitmap texture(c.size, c.size, c.texture);
        dev.currentTexture = &texture;
        begin(c.word);
        EXPECT_STREQ(c.filler, dev.routing.textureFillerName);
    }
}

// What begin routes, as numbers: the stages, fillers, texture parameters and span limits.
std::vector<uint64_t> routing() {
    const auto bits = [](auto v) {
        if constexpr (std::is_pointer_v<decltype(v)>) return uint64_t(reinterpret_cast<uintptr_t>(v));
        else if constexpr (std::is_same_v<decltype(v), float>) return uint64_t(std::bit_cast<uint32_t>(v));
        else return uint64_t(v);
    };
    const TexturedRouting& r = dev.routing;
    return {bits(r.attributes), bits(r.lineRoutine3D), bits(r.flatFiller), bits(r.flatDepthFiller),
            bits(r.lineFillerShallow), bits(r.lineFillerSteep), bits(r.nearIntersect), bits(r.edgeIntersectY),
            bits(r.edgeIntersectX), bits(r.texScaleU), bits(r.texScaleV), bits(r.uMask), bits(r.vMask),
            bits(r.vShift), bits(r.texels32), bits(r.indices32), bits(r.texPalette32), bits(r.textureFiller),
            bits(r.textureDepthFiller), bits(r.textureFillerName), bits(r.lightKernel), bits(r.texturedScanner),
            bits(r.nextAfterEntry), bits(r.nextAfterTop), bits(r.nextAfterBottom), bits(r.nextAfterLeft),
            bits(r.nextAfterRight), bits(r.clipMask), bits(r.entryStage), bits(r.polygonRoutine),
            bits(dev.spanLeft), bits(dev.spanRight), bits(dev.spanTop), bits(dev.spanBottom)};
}

// Sprites begin again and again with one word, texture and clip mask: each begin routes as the
// first did, whatever was routed or changed in between, and a texture that moved its texels, a
// new word, clip mask or viewport give the routing a begin of their own would.
TEST_F(DeviceStateTest, TexturedBeginsRouteAsTheFirstWhateverCameBetween) {
    Bitmap sprite(64, 32, Argb8888), other(256, 256, Argb8888);
    const int word = AttrTexture | AttrAdd;
    const auto fresh = [&](int w, Bitmap& texture) {
        dev.currentTexture = &other == &texture ? &sprite : &other;  // a begin of another texture first
        begin(w);
        dev.currentTexture = &texture;
        begin(w);
        return routing();
    };
    device.viewport(0.25f, 0.25f, 0.5f, 0.5f);  // span limits that depend on the edge stages
    const std::vector<uint64_t> first = fresh(word, sprite);

    // In between: a flat begin with other edge stages, stages set by hand.
    device.setClipPlanes(0x0F);
    begin(AttrFlat);
    device.setClipPlanes(0xFFFF);
    dev.routing.nextAfterRight = nullptr, dev.routing.entryStage = nullptr, dev.routing.texels32 = nullptr;
    begin(word);
    EXPECT_EQ(first, routing());

    device.viewport(0, 0, 1, 1);
    begin(word);
    const std::vector<uint64_t> inWholeFrame = routing();
    EXPECT_NE(first, inWholeFrame);
    EXPECT_EQ(fresh(word, sprite), inWholeFrame);

    sprite.create(128, 64, Argb8888);  // new texels of another size
    begin(word);
    const std::vector<uint64_t> converted = routing();
    EXPECT_NE(first, converted);
    EXPECT_EQ(fresh(word, sprite), converted);

    for (int mask : {0x3F, 0xFFFC}) {
        device.setClipPlanes(mask);
        begin(word);
        const std::vector<uint64_t> masked = routing();
        EXPECT_EQ(fresh(word, sprite), masked) << mask;
    }
}

// The light-multiply fillers' vector kernel is chosen at begin for the vector level in use then,
// also when the same texture and word come again after the level changed.
TEST_F(DeviceStateTest, BeginChoosesTheLightKernelForTheVectorLevelInUse) {
    Bitmap texture(64, 64, Argb8888);
    dev.currentTexture = &texture;
    const bool processorHasIt = processorVectorLevel() >= VectorLevel::avx512;
    for (VectorLevel level : {processorVectorLevel(), VectorLevel::sse2, processorVectorLevel()}) {
        setVectorLevel(level);
        begin(AttrTexture | AttrLightMul);
        EXPECT_EQ(processorHasIt && level >= VectorLevel::avx512, dev.routing.lightKernel != nullptr) << int(level);
    }
    setVectorLevel(processorVectorLevel());
}

TEST_F(DeviceStateTest, MatrixModesAndStacks) {
    Matrix t;
    t.translateBy(1, 2, 3);
    device.matrixMode(MatrixModelView);
    device.loadMatrix(&t);
    // Push, load identity, pop: drawing still uses entry 0 unchanged.
    device.pushMatrix();
    device.loadIdentity();
    device.popMatrix();
    EXPECT_EQ(0, dev.currentIndex);
    EXPECT_EQ(3.0f, dev.matrixStack[0][11]);
    // A push in projection mode is forgotten by the next matrixMode(0).
    device.matrixMode(MatrixProjection);
    EXPECT_EQ(32, dev.currentIndex);
    device.pushMatrix();
    EXPECT_EQ(33, dev.currentIndex);
    device.pushMatrix();  // the projection stack has two entries
    EXPECT_EQ(33, dev.currentIndex);
    device.matrixMode(MatrixModelView);
    EXPECT_EQ(0, dev.currentIndex);
    device.popMatrix();  // below the base stays on the base
    EXPECT_EQ(0, dev.currentIndex);
    device.matrixMode(7);
    EXPECT_EQ(0, dev.currentIndex);
    EXPECT_EQ(7, dev.matrixModeValue);
    device.matrixMode(MatrixTexture);
    EXPECT_EQ(34, dev.currentIndex);

    // Caches: invalid after a matrix slot, rebuilt by begin.
    device.matrixMode(MatrixModelView);
    Matrix scaled;
    scaled.scaleBy(2, 3, 4);
    device.loadMatrix(&scaled);
    EXPECT_FALSE(dev.combinedValid);
    begin(AttrFlat);
    EXPECT_TRUE(dev.combinedValid && dev.normalValid);
    EXPECT_FLOAT_EQ(1.0f, dev.normalMatrix[0]);
    EXPECT_FLOAT_EQ(1.0f, dev.normalMatrix[4]);
    EXPECT_FLOAT_EQ(1.0f, dev.normalMatrix[8]);
    EXPECT_FLOAT_EQ(4.0f, dev.combinedMatrix[8]);
    device.matrixMode(MatrixProjection);
    device.pushMatrix();
    EXPECT_TRUE(dev.combinedValid);  // moving on a stack keeps the caches
}

TEST_F(DeviceStateTest, ViewportScalesKeepTheFourByThreePicture) {
    struct ViewportCase {
        uint32_t width, height;
        float x, y, w, h;
        int scaleX, scaleY, centreX, centreY;
        float left, top, right, bottom;
    };
    const ViewportCase cases[] = {
        {640, 480, 0, 0, 1, 1, 640, 480, 320, 240, 0, 0, 640, 480},
        {640, 400, 0, 0, 1, 1, 640, 480, 320, 200, 0, 0, 640, 400},
        {320, 240, -1, 2, 0.5f, 0.5f, 160, 120, 80, 300, 0, 240, 160, 360},  // treated as (0, 1, 0.5, 0.5)
        {320, 240, NAN, 0.25f, 1, 0.25f, 320, 240, 160, 90, 0, 60, 320, 120},  // wide: height from width
        {320, 240, 0.5f, 0, 0.25f, 1, 320, 240, 200, 120, 160, 0, 240, 240},   // tall: width from height
    };
    for (const ViewportCase& c : cases) {
        install(Argb8888, c.width, c.height);
        device.viewport(c.x, c.y, c.w, c.h);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(c.scaleX, dev.scaleX);
        EXPECT_EQ(c.scaleY, dev.scaleY);
        EXPECT_EQ(c.centreX, dev.centreX);
        EXPECT_EQ(c.centreY, dev.centreY);
        EXPECT_EQ(c.left, dev.viewLeft);
        EXPECT_EQ(c.top, dev.viewTop);
        EXPECT_EQ(c.right, dev.viewRight);
        EXPECT_EQ(c.bottom, dev.viewBottom);
        // The same values over the lanes the projection and the edge tests read them from.
        const float projection[4] = {float(c.scaleX / 2), float(c.scaleY / 2), float(c.centreX), float(c.centreY)};
        const float edges[4] = {c.top, c.bottom - 1, c.left, c.right - 1};
        for (int i = 0; i < 4; ++i)
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(projection[i], dev.projectionLanes[i][lane]) << i;
                EXPECT_EQ(edges[i], dev.edgeLanes[i][lane]) << i;
            }
    }
}

TEST_F(DeviceStateTest, PerspectiveMatrixAndFrustum) {
    device.matrixMode(MatrixProjection);
    device.loadIdentity();
    device.perspective(90, 1, 65000);
    const Matrix& m = dev.matrixStack[32];
    const float f = std::tan(90 * 0.5f * degToRad), h = 0.75f * f;
    EXPECT_FLOAT_EQ(1 / f, m[0]);
    EXPECT_FLOAT_EQ(1 / h, m[4]);
    EXPECT_FLOAT_EQ(-(65000.0f + 1) / (65000.0f - 1), m[8]);
    EXPECT_EQ(-1.0f, m[11]);
    EXPECT_FLOAT_EQ(-2 * 65000.0f / (65000.0f - 1), m[14]);
    EXPECT_EQ(0.0f, m[15]);
    EXPECT_EQ(1.0f, dev.nearPlane.d);
    EXPECT_EQ(-65000.0f, dev.farPlane.d);
    EXPECT_NEAR(1.0f, dev.topPlane.normal.length(), 1e-6f);
    EXPECT_NEAR(0.0f, dev.topPlane.d, 1e-6f);

    // Points: on the near plane counts as outside; far behind the far plane; sides.
    device.matrixMode(MatrixModelView);
    device.loadIdentity();
    begin(AttrFlat);
    struct PointCase {
        Vector3 p;
        int bits;
    };
    for (const PointCase& c : {PointCase{{0, 0, -1}, 0x01}, PointCase{{0, 0, -10}, 0}, PointCase{{0, 0, -70000}, 0x02},
                               PointCase{{0, 100, -10}, 0x04}, PointCase{{0, -100, -10}, 0x08},
                               PointCase{{-100, 0, -10}, 0x10}, PointCase{{100, 0, -10}, 0x20}}) {
        Vector3 p = c.p;
        EXPECT_EQ(c.bits, device.classifyPoint(&p)) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
    Vector3 centre(0, 0, -10);
    EXPECT_EQ(0, device.classifySphere(&centre, 1));
    centre = Vector3(0, 0, -1.2f);
    EXPECT_EQ(0x01, device.classifySphere(&centre, 0.5f));
    centre = Vector3(0, 0, 20);
    EXPECT_EQ(-1, device.classifySphere(&centre, 1));

    // isFacing: a normal towards the eye faces it.
    Vector3 n(0, 0, 1), p(0, 0, -5);
    EXPECT_TRUE(device.isFacing(&n, &p));
    n = Vector3(0, 0, -1), p = Vector3(0, 0, -5);
    EXPECT_FALSE(device.isFacing(&n, &p));
}

TEST_F(DeviceStateTest, TransformBoundsMovesTheBoxAndScalesTheRadius) {
    Matrix m;
    m.translateBy(10, 0, 0);
    m.scaleBy(2, 1, 1);
    device.matrixMode(MatrixModelView);
    device.loadMatrix(&m);
    Bounds b;
    b.initFromPoint(Vector3(-1, -1, -1));
    b.extend(Vector3(1, 1, 1));
    b.centre = Vector3(0, 0, 0);
    b.radius = 1.5f;
    EXPECT_EQ(63, device.transformBounds(&b));
    EXPECT_EQ(8.0f, b.min.x);
    EXPECT_EQ(12.0f, b.max.x);
    EXPECT_EQ(10.0f, b.centre.x);
    EXPECT_EQ(3.0f, b.radius);
    EXPECT_EQ(12.0f, b.planes[Bounds::PlusX].point.x);
}

TEST_F(DeviceStateTest, ColoursAreStoredInBothLayouts) {
    setColor(1, 1, 1);
    EXPECT_EQ(0x00FFFFFFu, dev.color32);
    EXPECT_EQ(0xFFFF, dev.color16);
    setColor(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(127, dev.colorR);
    EXPECT_EQ(0x007F7F7Fu, dev.color32);
    // Components stay 8-bit: the line fillers index tables with them.
    setColor(2, -1, NAN);
    EXPECT_EQ(255, dev.colorR);
    EXPECT_EQ(0, dev.colorG);
    EXPECT_EQ(0, dev.colorB);
}

TEST_F(DeviceStateTest, ClearColourAndDepthEpochs) {
    const float rgb[3] = {1, 0, 0.5f};
    device.setClearColor(rgb);
    device.clear(ClearDepthFlag);
    EXPECT_EQ(Background32, pixel(5, 5));  // depth alone leaves colour untouched
    EXPECT_EQ(0x7FFE0000u, dev.depthEpoch);
    device.clear(ClearColorFlag);
    EXPECT_EQ(0x00FF007Fu, pixel(5, 5));
    EXPECT_EQ(0x7FFE0000u, dev.depthEpoch);

    install(Argb8888);
    depthWord(3, 3) = 0x12345678;
    for (int i = 0; i < 32767; ++i) device.clear(ClearDepthFlag);
    EXPECT_EQ(0u, dev.depthEpoch);
    EXPECT_EQ(0x12345678u, depthWord(3, 3));  // clears never touch the buffer
    // Out of epochs: the buffer is refilled and the epochs start over.
    device.clear(ClearDepthFlag);
    EXPECT_EQ(0x7FFF0000u, dev.depthEpoch);
    EXPECT_EQ(0x7FFFFFFFu, depthWord(3, 3));
}

TEST_F(DeviceStateTest, IndexedVerticesTakeTransformedPositions) {
    device.matrixMode(MatrixModelView);
    device.translate(0, 0, -10);
    begin(AttrFlat);
    const float points[] = {1, 2, 3, 4, 5, 6};
    device.setPositionArray(2, points);
    EXPECT_EQ(2, dev.positionCount);
    EXPECT_EQ(-7.0f, dev.positions[2]);
    const float normals[] = {0, 0, 1};
    device.setNormalArray(1, normals);
    EXPECT_EQ(1.0f, dev.normals[2]);  // directions: the translation stays out
    Vertex v;
    device.indexedVertexNormal(&v, 1, 0);
    EXPECT_EQ(4.0f, v.x);
    EXPECT_EQ(1.0f, v.nz);
    Vertex beyond;
    beyond.x = 99;
    device.indexedVertex(&beyond, 2);  // beyond the array: not taken
    EXPECT_EQ(99.0f, beyond.x);
    EXPECT_EQ(1, dev.pendingCount);
    device.end();
    EXPECT_EQ(0, dev.pendingCount);
    EXPECT_EQ(0, dev.positionCount);

    // The array grows by its factor when written at its capacity.
    std::vector<float> many(3 * 40, 1.0f);
    device.setPositionArray(40, many.data());
    EXPECT_EQ(40, dev.positionCount);
    EXPECT_EQ(120, dev.positions.count);
    EXPECT_EQ(1000, dev.positions.capacity);
}

}  // namespace
}  // namespace R3dTest
