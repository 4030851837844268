// The OpenGL output under the X server with Mesa's software OpenGL: opening, the window's
// failures and quit, the device's slots, its CPU-side transforms, and the same scene as the
// software device.
#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GlScene.h"
#include "Pictures.h"
#include "app/ParticleCloud.h"
#include "app/Tables.h"
#include "display/GlDevice.h"
#include "display/GlWindow.h"
#include "display/Screen.h"
#include "files/PngFile.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"
#include "render3d/SoftwareDevice.h"
#include "render3d/Texture.h"

#ifndef GL_BGRA
// The constant belongs to OpenGL 1.2, and headers that stop at version 1.1 do not define it.
#define GL_BGRA 0x80E1
#endif

namespace Manta {
namespace {

using DisplayTest::Image;

// The mode picks the output: the tests here pass 0x1000 for OpenGL and 16 for the software screen.
// The size must stay 320 × 240, since readBack and the pixel positions in the tests are written
// for it.
ScreenSetup glSetup(int32_t mode, uint32_t flags = Screen::FlagWindowed) {
    ScreenSetup s;
    s.width = 320;
    s.height = 240;
    s.format.set(Argb8888);
    s.mode = mode;
    s.flags = flags;
    return s;
}

// Returns the buffer in the layout of the other pictures, as 0xRRGGBB with the top row first, so
// that it can be compared with them pixel by pixel. It works on the current context and assumes a
// 320 × 240 window.
Image readBack(GLenum buffer) {
    Image image{320, 240, std::vector<uint32_t>(320 * 240)};
    std::vector<uint32_t> raw(320 * 240);
    glReadBuffer(buffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With BGRA bytes, a little-endian 32-bit word reads as 0xAARRGGBB, which needs no further
    // shuffling of channels.
    glReadPixels(0, 0, 320, 240, GL_BGRA, GL_UNSIGNED_BYTE, raw.data());
    // OpenGL delivers the bottom row first, so picture row 0 comes from raw row 239. The mask
    // drops the alpha byte, which the expected colours do not contain.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) image.pixels[size_t(y) * 320 + x] = raw[size_t(239 - y) * 320 + x] & 0xFFFFFF;
    return image;
}

// One OpenGL screen per process: the window is never torn down but by a quit.
class GlOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a display the screen stays null, and SetUp turns that into a skip for each test
        // of the fixture.
        if (!Platform::displayAvailable()) return;
        Platform::setMessageBoxesEnabled(false);
        ptc::setBackend(ptc::Backend::Headless);
        screen = new Screen;
        screen->frame.setName("Brisas GL");
        screen->open(glSetup(0x1000));
        DisplayTest::openGLKeptOpen = true;
    }
    // The tests share one context, so whatever one leaves behind would reach the next. This puts
    // both matrices and the attributes back, and leaves the model-view matrix selected; tests that
    // call loadMatrix or translate straight away depend on that order.
    void SetUp() override {
        if (!screen) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        RenderDevice& d = screen->device;
        d.matrixMode(MatrixProjection);
        d.loadIdentity();
        d.matrixMode(MatrixModelView);
        d.loadIdentity();
        d.setRenderAttributes(0);
        // Quads keep whatever polygon mode the last triangles or lines left: outlines, after an
        // earlier test's wire triangle.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    // Created once for the suite and kept until the process ends. It is null when there is no
    // display.
    static Screen* screen;
};
Screen* GlOutput::screen = nullptr;

TEST_F(GlOutput, AloneTheOpenGLBitOpensAWindowWithAFrame) {
    EXPECT_EQ(screen->mode, 0x1100);
    EXPECT_EQ(screen->frame.width, 320u);
    EXPECT_EQ(screen->frame.height, 240u);
    EXPECT_EQ(screen->frame.format.config, 129u);
    EXPECT_EQ(screen->window, nullptr) << "no console, no owner window";
    EXPECT_FALSE(screen->console.isOpen());
    SDL_Window* window = static_cast<SDL_Window*>(glWindowHandle());
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Brisas GL");
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "the cursor is hidden while the window exists";

    int value = 0;
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &value);
    EXPECT_EQ(value, 1);
    int bits = 0;
    // The sizes are added up because the attributes are reported per channel: 8 bits for each of
    // the three make 24. A deeper visual passes as well.
    for (SDL_GLattr a : {SDL_GL_RED_SIZE, SDL_GL_GREEN_SIZE, SDL_GL_BLUE_SIZE}) {
        SDL_GL_GetAttribute(a, &value);
        bits += value;
    }
    EXPECT_GE(bits, 24);
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_GT(depthBits, 0);
}

TEST_F(GlOutput, FillsEverySlotAsTheDeviceDefines) {
    // The slots are function pointers, and this fixes which of them the OpenGL device leaves empty
    // and which it fills. Code that calls one of the empty slots gets no drawing from this device.
    // The second-texture slot holds the very same function as the first.
    const RenderDevice& d = screen->device;
    EXPECT_TRUE(isEmptySlot(d.viewport));
    EXPECT_TRUE(isEmptySlot(d.setSpanHook));
    EXPECT_TRUE(isEmptySlot(d.setPositionArray));
    EXPECT_TRUE(isEmptySlot(d.setNormalArray));
    EXPECT_TRUE(isEmptySlot(d.indexedVertex));
    EXPECT_TRUE(isEmptySlot(d.indexedVertexNormal));
    EXPECT_TRUE(isEmptySlot(d.setClipPlanes));
    EXPECT_TRUE(isEmptySlot(d.setSecondColor));
    EXPECT_FALSE(isEmptySlot(d.genTexture));
    EXPECT_FALSE(isEmptySlot(d.vertex));
    EXPECT_FALSE(isEmptySlot(d.classifySphere));
    EXPECT_FALSE(isEmptySlot(d.setRenderAttributes));
    EXPECT_EQ(d.bindSecondTexture, d.bindTexture);
}

TEST(GlForm, SendsTheBlockAndTranslationWithAFixedBottomRow) {
    Matrix m;
    // Sixteen different values, so an entry that lands in the wrong place shows. Entries 0 to 8
    // hold 1 to 9 and come out transposed as 1, 4, 7, then 2, 5, 8, then 3, 6, 9. Entries 9 to 11
    // are the translation and move to places 12 to 14. The last four, 13 to 16, do not appear: the
    // bottom row is 0, 0, 0, 1.
    for (int i = 0; i < 16; ++i) m.m[i] = float(i + 1);
    float form[16];
    glFormOf(m, form);
    const float expected[16] = {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 10, 11, 12, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(form[i], expected[i]) << i;
}

TEST_F(GlOutput, LoadMatrixHandsOpenGLTheGLForm) {
    Matrix m;
    m.m[9] = 1, m.m[10] = 2, m.m[11] = -3;
    m.m[12] = 5;  // ignored by OpenGL, kept for culling
    screen->device.loadMatrix(&m);
    float loaded[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, loaded);
    float form[16];
    glFormOf(m, form);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(loaded[i], form[i]) << i;

    // The move is added to the x offset of 1 loaded above, giving 2. OpenGL keeps that offset in
    // element 12 of its column-major matrix, where the device's own matrix has it in entry 9.
    screen->device.translate(1, 0, 0);
    glGetFloatv(GL_MODELVIEW_MATRIX, loaded);
    EXPECT_EQ(loaded[12], 2.0f);
}

TEST_F(GlOutput, CullingReadsTheCpuCopyOfEntryZero) {
    RenderDevice& d = screen->device;
    d.matrixMode(MatrixProjection);
    // The arguments are the angle, the near distance and the far distance, so depths from 1 to 100
    // in front of the eye are inside. The eye looks down the negative z axis.
    d.perspective(60, 1, 100);
    d.matrixMode(MatrixModelView);

    // classifyPoint returns one bit per plane that the point fails, here 1 for near and 2 for far,
    // and 0 inside. It also overwrites the point with its eye-space position, so p is set again
    // before each call.
    Vector3 p(0, 0, -10);
    EXPECT_EQ(d.classifyPoint(&p), 0);
    p = Vector3(0, 0, -1);
    EXPECT_EQ(d.classifyPoint(&p) & 1, 1) << "on the near plane counts as outside";
    p = Vector3(0, 0, -200);
    EXPECT_EQ(d.classifyPoint(&p), 2);

    d.translate(0, 0, -150);
    p = Vector3(0, 0, 0);
    EXPECT_EQ(d.classifyPoint(&p), 2) << "translate moves the CPU copy";
    EXPECT_FLOAT_EQ(p.z, -150);

    // A push moves to entry 1: drawing and culling keep reading entry 0.
    d.pushMatrix();
    // This clears the pushed entry and not entry 0, so the origin still lands at -150 below. After
    // the pop the same call resets entry 0 itself.
    d.loadIdentity();
    p = Vector3(0, 0, 0);
    d.classifyPoint(&p);
    EXPECT_FLOAT_EQ(p.z, -150);
    d.popMatrix();
    d.loadIdentity();

    d.begin(PrimQuads);  // rebuilds the normal matrix
    d.end();
    // A sphere gives 0 when wholly inside, -1 when wholly outside one plane, and otherwise the
    // bits of the planes it cuts. At depth 300 with radius 1 it lies 200 behind the far plane,
    // hence -1. At depth 99 with radius 5 its centre is 1 inside that plane, so it cuts it and
    // gives 2.
    Vector3 c(0, 0, -50);
    EXPECT_EQ(d.classifySphere(&c, 1), 0);
    c = Vector3(0, 0, -300);
    EXPECT_EQ(d.classifySphere(&c, 1), -1);
    c = Vector3(0, 0, -99);
    EXPECT_EQ(d.classifySphere(&c, 5), 2);

    // The eye is at the origin and the point lies 5 in front of it. A normal along +z points back
    // to the eye and faces it; one along -z points away.
    Vector3 normal(0, 0, 1), point(0, 0, -5);
    EXPECT_TRUE(d.isFacing(&normal, &point));
    normal = Vector3(0, 0, -1), point = Vector3(0, 0, -5);
    EXPECT_FALSE(d.isFacing(&normal, &point));

    Bounds b;
    b.initFromPoint(Vector3(-1, -1, -1));
    b.extend(Vector3(1, 1, 1));
    b.radius = 2;
    d.translate(0, 0, -10);
    // Here a set bit means inside: the box spans depths 9 to 11 and clears all six planes, which
    // gives 63, where classifySphere would answer 0. The call also rewrites the box in eye space.
    // The radius of 2 set by hand stays, as a move does not change it.
    EXPECT_EQ(d.transformBounds(&b), 63);
    EXPECT_FLOAT_EQ(b.min.z, -11);
    EXPECT_FLOAT_EQ(b.max.z, -9);
    EXPECT_FLOAT_EQ(b.centre.z, -10);
    EXPECT_FLOAT_EQ(b.radius, 2);
}

// The signed distance of the eye-space point p from frustum plane `plane` as the device computes
// it, read back through classifySphere: the plane's bit is set from the radius −distance on
// (the model-view and normal matrices being the identity), and bisection over the bit patterns
// of the positive floats finds that radius exactly. p lies inside the frustum.
float frustumDistance(RenderDevice& d, const Vector3& p, int plane) {
    // Non-negative floats sort in the same order as their bit patterns read as unsigned integers.
    // The search can therefore halve the integer range from zero to infinity and settles after
    // about 31 steps on one exact float.
    uint32_t low = 0, high = std::bit_cast<uint32_t>(INFINITY);
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        // A fresh copy for each probe, because classifySphere may move the centre it is given.
        Vector3 c = p;
        if (d.classifySphere(&c, std::bit_cast<float>(middle)) & (1 << plane))
            high = middle;
        else
            low = middle + 1;
    }
    // The loop ends on the smallest radius that reaches the plane. Inside the frustum distances
    // are negative, hence the sign.
    return -std::bit_cast<float>(low);
}

TEST_F(GlOutput, FrustumPlanesAreTheSoftwareDevicesBitForBit) {
    Bitmap frame(320, 240, Argb8888);
    RenderDevice software;
    // The second device draws into a bitmap of the same size as the window, so both derive their
    // side planes from the same proportions.
    installSoftwareDevice(software, frame);
    RenderDevice* devices[2] = {&screen->device, &software};
    const struct {
        float angle, nearZ, farZ;
    } frusta[] = {{60, 1, 100}, {45, 0.5f, 1000}, {90, 2, 50}, {30, 0.1f, 200}, {75, 1.5f, 300}, {100, 0.7f, 80}};
    // The points must be inside every frustum above, as frustumDistance requires. Their depths run
    // from 3 to 20, between the largest near distance, 2, and the smallest far distance, 50, and
    // they stay close to the axis for the narrow angles.
    const Vector3 points[] = {Vector3(0, 0, -10), Vector3(0.3f, -0.2f, -5), Vector3(-1.5f, 0.7f, -20),
                              Vector3(0.05f, 0.03f, -3)};
    for (const auto& f : frusta) {
        for (RenderDevice* d : devices) {
            d->matrixMode(MatrixProjection);
            d->loadIdentity();
            d->perspective(f.angle, f.nearZ, f.farZ);
            d->matrixMode(MatrixModelView);
            d->loadIdentity();
            d->setRenderAttributes(AttrFlat);
            d->begin(PrimQuads);  // rebuilds the normal matrix
            d->end();
        }
        for (const Vector3& p : points)
            for (int plane = 0; plane < 6; ++plane) {
                const float gl = frustumDistance(*devices[0], p, plane), sw = frustumDistance(*devices[1], p, plane);
                // Guards that requirement: a point outside would make the search stop at radius 0,
                // and two zeros would then agree without proving anything.
                EXPECT_LT(sw, 0.0f);
                EXPECT_EQ(std::bit_cast<uint32_t>(gl), std::bit_cast<uint32_t>(sw))
                    << "angle " << f.angle << " near " << f.nearZ << " plane " << plane << " at (" << p.x << ", "
                    << p.y << ", " << p.z << "): " << gl << " against " << sw;
            }
    }
}

TEST_F(GlOutput, RenderAttributesSwitchTexturingAndAlwaysDepthTest) {
    RenderDevice& d = screen->device;
    // Switched off by hand, so that the check below can only pass if setRenderAttributes switches
    // it on again.
    glDisable(GL_DEPTH_TEST);
    d.setRenderAttributes(0x3000);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    // Less-or-equal lets a fragment at the same depth pass. A triangle that is sent a second time
    // for another attribute bit would otherwise be hidden by its own first pass.
    EXPECT_EQ(func, GL_LEQUAL);
    GLboolean writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_EQ(writes, GL_TRUE);
    d.setRenderAttributes(0x200);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(GlOutput, ClearUsesTheStoredColourAndOnlyTheFlaggedBuffers) {
    RenderDevice& d = screen->device;
    const float colour[3] = {1, 0.5f, 0};
    d.setClearColor(colour);
    d.clear(ClearColorFlag | ClearDepthFlag);
    Image picture = readBack(GL_BACK);
    EXPECT_EQ(picture.at(10, 10), 0xFF8000u);  // 0.5 rounds to 128
    float depth = 0;
    glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);

    // Blue differs from the first colour in each channel, so a colour clear that should not happen
    // would change the pixel.
    const float other[3] = {0, 0, 1};
    d.setClearColor(other);
    d.clear(0);
    EXPECT_EQ(readBack(GL_BACK).at(10, 10), picture.at(10, 10)) << "an empty mask clears nothing";
    d.clear(ClearDepthFlag);
    EXPECT_EQ(readBack(GL_BACK).at(10, 10), picture.at(10, 10));
}

// The vertices OpenGL receives, through its feedback mode: polygons and per-vertex texture
// coordinates.
struct Feedback {
    int polygons = 0;
    std::vector<std::array<float, 4>> texCoords;  // s, t per vertex
};

template <class Draw>
Feedback feedback(Draw draw) {
    // A triangle takes 2 + 3 × 11 = 35 floats, so the buffer holds more than a hundred of them. On
    // overflow glRenderMode returns a negative count, the loop does not run and the result stays
    // empty.
    std::vector<GLfloat> buffer(4096);
    // OpenGL wants the buffer before it enters feedback mode. While that mode is on, primitives
    // are transformed and clipped but no pixels are written.
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    int count = glRenderMode(GL_RENDER);
    Feedback result;
    for (int i = 0; i < count;) {
        if (buffer[i] != GL_POLYGON_TOKEN) {
            ++i;
            continue;
        }
        // A polygon is stored as its token, its vertex count and then the vertices. Clipping can
        // change the count, so it is read and not taken to be three.
        int n = int(buffer[i + 1]);
        ++result.polygons;
        for (int k = 0; k < n; ++k) {
            // Each vertex has 11 values: x, y, z, then four for the colour, then s, t, r, q. The
            // texture coordinates therefore start at index 7.
            const GLfloat* v = &buffer[i + 2 + k * 11];
            result.texCoords.push_back({v[7], v[8], v[9], v[10]});
        }
        i += 2 + n * 11;
    }
    return result;
}

TEST_F(GlOutput, VertexIsSentOncePerAttributeBit) {
    RenderDevice& d = screen->device;
    d.matrixMode(MatrixProjection);
    d.perspective(60, 1, 100);
    d.matrixMode(MatrixModelView);
    auto triangle = [&] {
        d.begin(PrimTriangles);
        for (float x : {-1.0f, 1.0f, 0.0f}) {
            Vertex v;
            v.x = x, v.y = x == 0 ? 1.0f : -1.0f, v.z = -5;
            v.u = 0.25f, v.v = 0.75f;
            d.vertex(&v);
        }
        d.end();
    };
    // One attribute bit gives one polygon, two bits give two, and an empty word sends nothing at
    // all, not even a plain triangle.
    d.setRenderAttributes(AttrTexture);
    Feedback once = feedback(triangle);
    EXPECT_EQ(once.polygons, 1);
    ASSERT_EQ(once.texCoords.size(), 3u);
    EXPECT_FLOAT_EQ(once.texCoords[0][0], 0.25f);
    EXPECT_FLOAT_EQ(once.texCoords[0][1], 0.75f);
    d.setRenderAttributes(AttrTexture | AttrFlat);
    EXPECT_EQ(feedback(triangle).polygons, 2);
    d.setRenderAttributes(0);
    EXPECT_EQ(feedback(triangle).polygons, 0);
}

TEST_F(GlOutput, EnvironmentMappingReflectsTheEyeVector) {
    RenderDevice& d = screen->device;
    d.matrixMode(MatrixProjection);
    d.perspective(60, 0.5f, 100);
    d.matrixMode(MatrixModelView);
    d.setRenderAttributes(AttrEnvMap);
    // The model-view matrix is the identity from SetUp, so these are eye-space positions as well.
    // All lie beyond the near distance of 0.5, so nothing is clipped and the three vertices come
    // back in order.
    const float points[3][3] = {{0, 0, -1}, {1, 0, -1}, {0, 1, -2}};
    Vertex submitted[3];
    Feedback result = feedback([&] {
        d.begin(PrimTriangles);
        for (int i = 0; i < 3; ++i) {
            Vertex& v = submitted[i];
            v.x = points[i][0], v.y = points[i][1], v.z = points[i][2];
            v.nz = 1;
            d.vertex(&v);
        }
        d.end();
    });
    ASSERT_EQ(result.texCoords.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The expected values follow the sphere-map formula. The unit vector from the eye is
        // mirrored at the normal, which here only flips z, and t is counted downwards. For (1, 0,
        // -1) the mirrored vector is (0.707, 0, 0.707), m is 1.848 and s is 0.707 / 3.696 + 0.5 =
        // 0.691. The point straight ahead gives 0.5 for both.
        double px = points[i][0], py = points[i][1], pz = points[i][2];
        double length = std::sqrt(px * px + py * py + pz * pz);
        double ex = px / length, ey = py / length, ez = pz / length;
        double r = 2 * ez;  // N = (0, 0, 1)
        double rx = ex, ry = ey, rz = ez - r;
        double m = std::sqrt(rx * rx + ry * ry + (rz + 1) * (rz + 1));
        EXPECT_NEAR(result.texCoords[i][0], rx / (2 * m) + 0.5, 1e-5) << i;
        EXPECT_NEAR(result.texCoords[i][1], 0.5 - ry / (2 * m), 1e-5) << i;
    }
}

TEST_F(GlOutput, WireTrianglesHonourEdgeFlags) {
    RenderDevice& d = screen->device;
    const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    d.setClearColor(black);
    d.clear(ClearColorFlag | ClearDepthFlag);
    d.matrixMode(MatrixProjection);
    // One unit per pixel, so corners at .5 are pixel centres and the two straight edges fall on
    // row 40 and column 40 without doubt about rounding.
    d.ortho(0, 320, 0, 240, -1, 1);
    d.matrixMode(MatrixModelView);
    d.setColor(white);
    d.setRenderAttributes(AttrWire);
    // Edges start at each vertex: the one from the second vertex to the third is hidden.
    const float corners[3][2] = {{40.5f, 40.5f}, {200.5f, 40.5f}, {40.5f, 200.5f}};
    const uint8_t edges[3] = {1, 0, 1};
    d.begin(PrimTriangles);
    for (int i = 0; i < 3; ++i) {
        Vertex v;
        v.x = corners[i][0], v.y = corners[i][1];
        v.edge = edges[i];
        d.vertex(&v);
    }
    d.end();
    GLint polygonMode[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_LINE);
    Image picture = readBack(GL_BACK);
    auto at = [&](int x, int y) { return picture.at(x, 239 - y); };  // ortho rows go up
    EXPECT_EQ(at(120, 40), 0xFFFFFFu) << "first edge";
    EXPECT_EQ(at(40, 120), 0xFFFFFFu) << "third edge";
    // The hidden edge runs from (200.5, 40.5) to (40.5, 200.5), and (120, 120) is the pixel at its
    // middle.
    EXPECT_EQ(at(120, 120), 0u) << "the flagged-off edge";
    EXPECT_EQ(at(80, 80), 0u) << "outline only";

    // Clearing the wire attribute does not by itself bring back filled polygons. After a begin
    // with lines the mode is still GL_LINE, and it takes a begin with triangles to set GL_FILL.
    d.setRenderAttributes(0);
    d.begin(PrimLines);
    d.end();
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_LINE);
    d.begin(PrimTriangles);
    d.end();
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_FILL);
}

TEST_F(GlOutput, TexturesAreUploadedAsBgra) {
    RenderDevice& d = screen->device;
    Bitmap texture(2, 2, Argb8888);
    // Every byte of the colours differs, so swapped channels, rows or columns would all show.
    const uint32_t texels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    std::memcpy(texture.pixels(), texels, sizeof texels);
    int name = -1;
    d.genTexture(&name);
    EXPECT_GT(name, 0);
    d.uploadTexture(name, &texture);
    d.bindTexture(name);
    uint32_t back[4] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, back);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], texels[i]) << i;
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);

    // Another layout is converted to 129 first.
    Bitmap rgb(1, 1, Rgb888);
    const uint8_t bgr[3] = {0x11, 0x22, 0x33};
    std::memcpy(rgb.pixels(), bgr, 3);
    d.genTexture(&name);
    d.uploadTexture(name, &rgb);
    // The upload converts the caller's own bitmap in place, so its format has changed afterwards.
    // Code that still needs the old layout has to keep a copy.
    EXPECT_EQ(rgb.format.config, 129u);
    uint32_t one = 0;
    // No bindTexture comes before this read, so it relies on uploadTexture leaving its texture
    // bound. The bytes 11, 22, 33 are blue, green and red, which makes 0x332211.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, &one);
    EXPECT_EQ(one & 0xFFFFFF, 0x332211u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    d.bindTexture(987654);  // never generated: OpenGL takes it as it is
    // Takes any error the unknown name raised off OpenGL's error flag, so that a later test does
    // not find it.
    glGetError();
}

TEST_F(GlOutput, PresentSwapsTheDrawnPictureToTheFront) {
    RenderDevice& d = screen->device;
    const float green[3] = {0, 1, 0};
    d.setClearColor(green);
    d.clear(ClearColorFlag);
    screen->present();
    // What the window shows, from the X server: the window sits at (0, 0).
    Image shot = DisplayTest::screenshot(DisplayTest::pictureDirectory() + "/gl_present.png");
    ASSERT_GT(shot.width, 0) << "xwd and ImageMagick are needed for the screenshot";
    int x0 = 0, y0 = 0;
    SDL_GetWindowPosition(static_cast<SDL_Window*>(glWindowHandle()), &x0, &y0);
    EXPECT_EQ(shot.at(x0 + 160, y0 + 120), 0x00FF00u);
    EXPECT_EQ(shot.at(x0 + 2, y0 + 2), 0x00FF00u);
}

TEST_F(GlOutput, DrawsTheHandWorkedScene) {
    Bitmap texture;
    DisplayTest::makeCheckerTexture(texture);
    DisplayTest::drawScene(screen->device, texture);
    // Read before any present: once the buffers are swapped, the contents of the back buffer are
    // no longer defined.
    Image gl = readBack(GL_BACK);
    const std::string dir = DisplayTest::pictureDirectory();
    DisplayTest::savePng(dir + "/scene_gl.png", gl);

    // Hand-worked points of the scene: the background in the corners, the near quad's texture
    // left of the crossing, the yellow outline of the triangle.
    EXPECT_EQ(gl.at(2, 2), 0x1A1A40u);
    EXPECT_EQ(gl.at(317, 237), 0x1A1A40u);
    EXPECT_EQ(gl.at(50, 110), 0x20A0A0u) << "texel cell (0, 1) of the far quad";
    EXPECT_EQ(gl.at(85, 110), 0xF08020u) << "texel cell (1, 1), left of the near quad";
    EXPECT_EQ(gl.at(50, 50), 0xF08020u) << "texel cell (0, 0)";
    // The edge lies between two pixel rows, and either one is a correct place for the line.
    EXPECT_TRUE(gl.at(95, 101) == 0xFFFF00u || gl.at(95, 102) == 0xFFFF00u) << "the outline's lower edge";
    EXPECT_NE(gl.at(95, 80), 0xFFFF00u) << "inside the outline";
    EXPECT_NE(gl.at(230, 185), 0x1A1A40u) << "a sprite of the fan";
}

// The same scene through both devices, as pictures. They may differ where the rasterisers round
// differently: along edges, in the width of the outline and in the linear filtering OpenGL applies
// across the texel cells. Away from edges they agree, but for the line where the tilted quad
// passes through the far one, which the software device places by the integer part of the
// perspective divisor.
TEST_F(GlOutput, DrawsTheSceneLikeTheSoftwareDevice) {
    Bitmap texture;
    DisplayTest::makeCheckerTexture(texture);
    DisplayTest::drawScene(screen->device, texture);
    glFinish();
    Image gl = readBack(GL_BACK);
    const std::string dir = DisplayTest::pictureDirectory();
    DisplayTest::savePng(dir + "/scene_gl.png", gl);

    initTables();  // the outline's line fillers blend through the gamma tables
    Screen software;
    software.frame.setName("Brisas software");
    software.open(glSetup(16, 0));
    ASSERT_EQ(software.mode, Screen::ActiveTruecolour);
    // Each device gets a bitmap of its own, since an upload may convert the one it is handed.
    Bitmap softwareTexture;
    DisplayTest::makeCheckerTexture(softwareTexture);
    DisplayTest::drawScene(software.device, softwareTexture);
    software.present();
    Image sw{320, 240, software.console.picture().pixels};
    // The comparison walks both pictures by the same index, so a different size has to stop the
    // test here.
    ASSERT_EQ(sw.pixels.size(), gl.pixels.size());
    DisplayTest::savePng(dir + "/scene_software.png", sw);
    DisplayTest::savePng(dir + "/scene_difference.png", DisplayTest::differenceImage(gl, sw));

    // The points worked by hand for OpenGL hold for the software picture too, within the
    // rounding of the clear colour (the software device truncates 0.1 × 255).
    struct Point {
        int x, y;
        uint32_t colour;
        const char* what;
    };
    const Point points[] = {{2, 2, 0x1A1A40u, "background"},
                            {317, 237, 0x1A1A40u, "background"},
                            {50, 110, 0x20A0A0u, "texel cell (0, 1) of the far quad"},
                            {85, 110, 0xF08020u, "texel cell (1, 1), left of the near quad"},
                            {50, 50, 0xF08020u, "texel cell (0, 0)"}};
    auto close = [](uint32_t a, uint32_t b) {
        // Compares blue, green and red in turn and leaves a difference of two steps. The
        // background needs it: 0.1 × 255 is 25.5, which OpenGL rounds to 0x1A and the software
        // device cuts to 0x19.
        for (int shift = 0; shift <= 16; shift += 8)
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 2) return false;
        return true;
    };
    for (const Point& p : points)
        EXPECT_TRUE(close(sw.at(p.x, p.y), p.colour)) << p.what << ": " << std::hex << sw.at(p.x, p.y);
    // The software outline is antialiased: the lower edge shares its colour between two rows.
    bool outline = false;
    // Half of full red in one of these rows is enough, since two rows share the line. The
    // background's red is only 0x1A, so it cannot be mistaken for the outline.
    for (int y = 99; y <= 104; ++y) outline |= (sw.at(95, y) >> 16 & 0xFF) >= 0x80;
    EXPECT_TRUE(outline) << "the outline's lower edge";
    EXPECT_LT(sw.at(95, 80) >> 16 & 0xFF, 0x80u) << "inside the outline";
    EXPECT_FALSE(close(sw.at(230, 185), 0x1A1A40u)) << "a sprite of the fan";

    const DisplayTest::Difference diff = DisplayTest::compare(gl, sw, 24);
    const int pixels = 320 * 240;
    // Of 76800 pixels, fewer than 153 may differ away from edges, and fewer than 3840 close to
    // one. The second limit is wider because both rasterisers may be right there and still
    // disagree.
    EXPECT_LT(diff.differing, pixels / 500) << "pixels differing away from edges (edge pixels: " << diff.edgeOnly << ")";
    EXPECT_LT(diff.edgeOnly, pixels / 20) << "pixels differing within a pixel of an edge";
    const RgbPicture a{320, 240, gl.pixels}, b{320, 240, sw.pixels};
    // A check on the picture as a whole, for errors the two counts would miss. For 8-bit channels,
    // 19 dB is a root-mean-square difference of about 29 steps.
    EXPECT_GT(psnr(a, b), 19.0);
    std::printf("software against OpenGL: %d differing, %d at edges, PSNR %.2f dB\n", diff.differing,
                diff.edgeOnly, psnr(a, b));
}

// The production's sprites, drawn as the show draws them: a screen opened in mode 16 on the
// headless console, a texture prepared through it and Sprite::draw with the additive word.
TEST(SoftwareScreen, ProductionSpritesLightPixels) {
    initTables();
    // Chosen here again because this test does not use the GlOutput fixture. It needs no display
    // and must also work when run alone.
    ptc::setBackend(ptc::Backend::Headless);
    Screen screen;
    screen.frame.setName("Brisas sprites");
    ScreenSetup setup;
    setup.width = 320, setup.height = 240, setup.format.set(Argb8888), setup.mode = 16, setup.flags = 0x80000;
    screen.open(setup);
    ASSERT_EQ(screen.mode, Screen::ActiveTruecolour);

    Texture texture;
    DisplayTest::makeCheckerTexture(texture);
    texture.prepare(screen);
    RenderDevice& d = screen.device;
    const float black[3] = {0, 0, 0};
    d.setClearColor(black);
    d.matrixMode(MatrixProjection);
    d.loadIdentity();
    d.perspective(45, 1, 65000);
    d.matrixMode(MatrixModelView);
    d.loadIdentity();
    d.clear(ClearColorFlag | ClearDepthFlag);
    d.setRenderAttributes(AttrTexture | AttrAdd);
    Matrix view;
    view.translateBy(0, 0, -10);
    // The sprites are two units wide, so the first two just touch and the third stands apart. None
    // overlaps another, and adding a texel to the black background leaves its colour as it is, so
    // the plain checker colours can be expected.
    const float places[3][2] = {{-2, 0}, {0, 0}, {2.5f, 1}};
    for (const auto& place : places) {
        Sprite sprite;
        sprite.texture = &texture;
        sprite.width = sprite.height = 2;
        sprite.position.set(place[0], place[1], 0);
        sprite.draw(screen, view);
    }
    screen.present();
    Image picture{320, 240, screen.console.picture().pixels};
    DisplayTest::savePng(DisplayTest::pictureDirectory() + "/sprites_software.png", picture);

    // At distance 10 the divisor is 9: a unit spans 160 / (9 tan 22.5°) = 43 pixels.
    const float unit = 160 / (9 * std::tan(22.5f * degToRad));
    // The third sprite, for example, has its centre at x = 160 + 107 = 267 and y = 120 - 42 = 78.
    // It reaches one unit up from there, so 1.1 units, or 47 pixels, above the centre the picture
    // must still be black.
    for (const auto& place : places) {
        const int x = 160 + int(place[0] * unit), y = 120 - int(place[1] * unit);
        EXPECT_EQ(picture.at(x, y - int(1.1f * unit)), 0u) << "above the sprite at " << x;
        const uint32_t c = picture.at(x, y);
        EXPECT_TRUE(c == 0xF08020u || c == 0x20A0A0u) << std::hex << c << " at " << std::dec << x << ", " << y;
    }
}

// Each of these runs in a child process of its own, which the window's quit ends.
class GlWindowDeathTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test program afresh for the child, so the child has no
    // window or SDL state from the parent. GoogleTest also runs suites whose names end in
    // DeathTest before the others, which puts these ahead of GlOutput and its lasting window.
    void SetUp() override {
        if (!Platform::displayAvailable()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(GlWindowDeathTest, ClosingTheWindowEndsTheProcessAtTheNextFrameEnd) {
    // The close request only waits in SDL's queue until present() handles it and ends the process.
    // Code 3 would mean that present() returned. The empty pattern accepts whatever is written to
    // the error output.
    EXPECT_EXIT(
        {
            Screen screen;
            screen.open(glSetup(0x1000));
            SDL_Event close{};
            close.type = SDL_WINDOWEVENT;
            close.window.event = SDL_WINDOWEVENT_CLOSE;
            close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(glWindowHandle()));
            SDL_PushEvent(&close);
            screen.present();
            std::fprintf(stderr, "still running\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(GlWindowDeathTest, SoftwareBitsBesideTheOpenGLBitAreIgnored) {
    // 0x1013 is the OpenGL bit 0x1000 with 0x13 added. The result must be the same as for 0x1000
    // alone: mode 0x1100, no console, and an empty viewport slot, which marks the OpenGL device.
    EXPECT_EXIT(
        {
            Screen screen;
            screen.open(glSetup(0x1013, 0));
            bool asExpected = screen.mode == 0x1100 && !screen.console.isOpen() &&
                              !isEmptySlot(screen.device.genTexture) && isEmptySlot(screen.device.viewport);
            std::exit(asExpected ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GlWindowDeathTest, NoVideoShowsTheClassMessageAndExitsWithOne) {
    // The driver is chosen before SDL's video starts, and it offers no OpenGL window. The call
    // must then end the process itself with code 1; code 3 would mean that it returned. The
    // brackets are escaped because the text is matched as a pattern.
    EXPECT_EXIT(
        {
            SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
            openGLWindowed("x", 0, 0, 320, 240);
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), "Error: RegisterClass\\(\\) failed:  Cannot register window class,");
}

}  // namespace
}  // namespace Manta
