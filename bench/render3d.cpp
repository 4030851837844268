// 3D speed on a 320 × 240 frame, as frames per second: the production's sprite loads (400
// additive 1 × 1 quads, 1500 light-multiply 0.7 × 0.7 quads through a camera at distance 60; the
// 400 also with a bind, begin and end per quad as the particle sprites draw them), a
// full-screen textured quad with and without depth, 1000 flat depth-tested triangles. Each load
// runs through the software device into a frame of code 129 and, as its peer, through the OpenGL
// device in a 320 × 240 window (Mesa's software renderer under xvfb-run). The OpenGL device
// ignores the blend bits and always depth-tests; so that both do the same work on the same
// pixels, the bench sets OpenGL's own state after each attribute word to match the software
// device: additive sprites blend with (1, 1), the same saturated sum; light-multiply sprites
// blend with (destination, 1), a read-modify-write brightening like the software dodge; words
// without the depth bit do not depth-test; and only polygons whose corners run counter-clockwise
// on the screen are drawn, as the software scan converters draw them (the others give empty
// rows there). The software device never draws the last column and row of the viewport (its
// right and bottom clip edges are one pixel in), so its full-screen quads cover 319 × 239.
//
// The two devices' perspectives differ by design: the software device divides by its own
// transformed Z, −k·z − 1 for eye depth z (k = (far + near) / (far − near)), where glFrustum
// divides by −z, so its picture is OpenGL's magnified by z / (z + 1) (sprites at distance 60 come
// out 1.7 % wider and higher, 3.4 % more pixels); and it samples pixel (c, r) at (c, r) where
// OpenGL samples at the pixel's centre. The OpenGL peer therefore draws through a projection
// of its own that maps eye space onto the screen as the software device does, so that both
// cover the same pixels and "pixels differing / software" counts the pixels only one of them
// covers.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "display/GlDevice.h"
#include "display/GlWindow.h"
#include "platform/WindowSystem.h"
#include "render3d/RenderDevice.h"
#include "render3d/SoftwareDevice.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace {

using namespace Manta;

// The loads, drawn through whichever device fills the table.
struct Loads {
    RenderDevice device{};
    // Called after each attribute word is set.
    std::function<void(int attributes)> matchAttributes = [](int) {};
    Bitmap sprite{64, 64, Argb8888};
    Bitmap picture{256, 256, Argb8888};
    int spriteName = 0, pictureName = 0;

    // Called once the table is filled.
    void prepare() {
        const float grey[3] = {0.3f, 0.3f, 0.3f};  // light-multiply needs something to brighten
        device.setClearColor(grey);
        // No texel is 0, so every pixel a sprite covers changes under both blends and both
        // devices count the same area.
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
                const uint32_t level = 8 + uint32_t(std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 32.0f) * 112.0f);
                const uint32_t value = level << 16 | level << 8 | level;
                std::memcpy(sprite.row(y) + 4 * x, &value, 4);
            }
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x) {
                const uint32_t value = (x ^ y) << 8 | x << 16 | y;
                std::memcpy(picture.row(y) + 4 * x, &value, 4);
            }
        device.genTexture(&spriteName);
        device.uploadTexture(spriteName, &sprite);
        device.genTexture(&pictureName);
        device.uploadTexture(pictureName, &picture);
    }

    static constexpr float FieldOfView = 60, NearZ = 1, FarZ = 65000;

    void camera(float distance) {
        device.matrixMode(MatrixProjection);
        device.loadIdentity();
        device.perspective(FieldOfView, NearZ, FarZ);
        device.matrixMode(MatrixModelView);
        device.loadIdentity();
        device.translate(0, 0, -distance);
    }

    // A record as a fresh one with these fields, for a device that overwrote it (position, w, u
    // and v). Written field by field: a fresh record assigned whole is built aside and copied in
    // 16 bytes at a time, and reading back the fields just stored stalls the bench's own loop.
    static Vertex& fresh(Vertex& r, float x, float y, float z, float u, float v) {
        r.x = x, r.y = y, r.z = z, r.w = 1, r.u = u, r.v = v;
        return r;
    }

    // View-aligned quads of side `size` at the given eye-space centres, as one primitive or (as
    // the show's particle sprites draw) each with a bind, begin and end of its own.
    void sprites(const std::vector<float>& centres, float size, int attributes, bool beginEach = false) {
        device.bindTexture(spriteName);
        device.setRenderAttributes(attributes);
        matchAttributes(attributes);
        device.begin(PrimQuads);
        const float h = size / 2;
        Vertex v[4];
        for (size_t i = 0; i < centres.size(); i += 3) {
            if (beginEach && i > 0) {
                device.end();
                device.bindTexture(spriteName);
                device.begin(PrimQuads);
            }
            const float x = centres[i], y = centres[i + 1], z = centres[i + 2];
            const float corners[4][4] = {{x - h, y + h, 0, 0}, {x - h, y - h, 0, 1}, {x + h, y - h, 1, 1}, {x + h, y + h, 1, 0}};
            for (int k = 0; k < 4; ++k)
                device.vertex(&fresh(v[k], corners[k][0], corners[k][1], z, corners[k][2], corners[k][3]));
        }
        device.end();
    }

    // A quad that fills the frame at the camera's distance (4:3, 60° horizontal field).
    void fullScreenQuad(float distance, int attributes) {
        const float halfWidth = distance * std::tan(30 * degToRad) * 1.05f;
        device.bindTexture(pictureName);
        device.setRenderAttributes(attributes);
        matchAttributes(attributes);
        device.begin(PrimQuads);
        Vertex v[4];
        const float c[4][4] = {{-halfWidth, halfWidth, 0, 0}, {-halfWidth, -halfWidth, 0, 1},
                               {halfWidth, -halfWidth, 1, 1}, {halfWidth, halfWidth, 1, 0}};
        for (int k = 0; k < 4; ++k) {
            v[k].x = c[k][0], v[k].y = c[k][1], v[k].z = 0, v[k].u = c[k][2], v[k].v = c[k][3];
            device.vertex(&v[k]);
        }
        device.end();
    }

    void flatTriangles(const std::vector<float>& corners) {
        device.setRenderAttributes(AttrFlat | AttrDepth);
        matchAttributes(AttrFlat | AttrDepth);
        device.begin(PrimTriangles);
        Vertex v[3];
        for (size_t i = 0; i < corners.size(); i += 9)
            for (int k = 0; k < 3; ++k)
                device.vertex(&fresh(v[k], corners[i + 3 * k], corners[i + 3 * k + 1], corners[i + 3 * k + 2], 0, 0));
        device.end();
    }
};

std::vector<float> cloud(int count, float radius, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-radius, radius);
    std::vector<float> out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), {d(random), d(random) * 0.75f, d(random)});
    return out;
}

std::vector<float> triangles() {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-15, 15), e(-2, 2);
    std::vector<float> corners;
    for (int i = 0; i < 1000; ++i) {
        const float x = d(random), y = d(random) * 0.75f, z = d(random);
        for (int k = 0; k < 3; ++k) corners.insert(corners.end(), {x + e(random), y + e(random), z + e(random)});
    }
    return corners;
}

// What the software device did on each load in this run, for its OpenGL peer's ratios.
struct SoftwareFigures {
    double secondsPerFrame;
    int pixels;
    std::vector<bool> covered;  // rows top down
};
std::map<std::string, SoftwareFigures>& softwareFigures() {
    static std::map<std::string, SoftwareFigures> figures;
    return figures;
}

constexpr int FrameWidth = 320, FrameHeight = 240;

// Frames per second, and how many pixels of the last frame differ from the clear colour (so an
// empty frame shows). The software device's figures are kept under `load`; its OpenGL peer
// (`peer` set, rows bottom up as OpenGL reads them) also gets "software x", how many times
// faster the software device drew the load, "pixels / software", its covered pixels over the
// software device's, and "pixels differing / software", the pixels one device covers and the
// other does not over the software device's.
void report(benchmark::State& state, const std::string& load, bool peer, double seconds, const uint32_t* pixels,
            uint32_t background) {
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    std::vector<bool> mask(size_t(FrameWidth) * FrameHeight);
    int covered = 0;
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = 0; x < FrameWidth; ++x) {
            const bool on = (pixels[size_t(y) * FrameWidth + x] & 0xFFFFFF) != background;
            mask[size_t(peer ? FrameHeight - 1 - y : y) * FrameWidth + x] = on;
            covered += on;
        }
    state.counters["pixels"] = covered;
    const double perFrame = state.iterations() ? seconds / double(state.iterations()) : 0;
    if (!peer) {
        softwareFigures()[load] = {perFrame, covered, mask};
    } else if (softwareFigures().count(load)) {
        const SoftwareFigures& software = softwareFigures()[load];
        if (software.secondsPerFrame > 0) state.counters["software x"] = perFrame / software.secondsPerFrame;
        if (software.pixels > 0) {
            int differing = 0;
            for (size_t i = 0; i < mask.size(); ++i) differing += mask[i] != software.covered[i];
            state.counters["pixels / software"] = double(covered) / software.pixels;
            state.counters["pixels differing / software"] = double(differing) / software.pixels;
        }
    }
}

// ---- the software device ----

struct Software : Loads {
    Bitmap frame{FrameWidth, FrameHeight, Argb8888};
    Software() {
        initTables();
        installSoftwareDevice(device, frame);
        prepare();
    }
};

void runSoftware(benchmark::State& state, const std::string& load, float distance, const std::function<void(Loads&)>& draw) {
    Software s;
    s.camera(distance);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.device.clear(ClearColorFlag | ClearDepthFlag);
        draw(s);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(s.frame.row(0));
    const std::vector<uint32_t> frame(pixels, pixels + size_t(FrameWidth) * FrameHeight);
    s.device.clear(ClearColorFlag);
    report(state, load, false, seconds, frame.data(), pixels[0] & 0xFFFFFF);
}

// ---- the OpenGL device ----

// One window for the whole run: the window module keeps a single window, torn down only by a quit.
Loads* openGlLoads() {
    static Loads* loads = nullptr;
    static bool tried = false;
    if (tried) return loads;
    tried = true;
    if (!Platform::displayAvailable()) return nullptr;
    Platform::setMessageBoxesEnabled(false);
    openGLWindowed("Brisas bench", 0, 0, 320, 240);
    loads = new Loads;
    installOpenGLDevice(loads->device);
    loads->matchAttributes = [](int attributes) {
        if (attributes & (AttrAdd | AttrLightMul)) {
            glEnable(GL_BLEND);
            if (attributes & AttrAdd) glBlendFunc(GL_ONE, GL_ONE);
            else glBlendFunc(GL_DST_COLOR, GL_ONE);
        } else {
            glDisable(GL_BLEND);
        }
        if (!(attributes & AttrDepth)) glDisable(GL_DEPTH_TEST);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    };
    loads->prepare();
    return loads;
}

std::vector<uint32_t> readFrame() {
    std::vector<uint32_t> pixels(size_t(FrameWidth) * FrameHeight);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, FrameWidth, FrameHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The software device's mapping of eye space onto the screen as an OpenGL projection, for the
// camera's perspective: the software device divides by w = −k·z − 1 (its transformed Z; the
// divisor stays −k·z − 1 whatever the near distance), and its near clip keeps w ≥ 1, which
// becomes OpenGL's near plane (depth from w = 1 to the far end w = k·far − 1). Moving the
// picture half a pixel right and down puts OpenGL's pixel centres on the software device's
// sample points.
void loadSoftwareProjection() {
    const double nearZ = Loads::NearZ, farZ = Loads::FarZ;
    const double f = std::tan(Loads::FieldOfView * 0.5f * degToRad), h = 0.75 * f;
    const double k = (farZ + nearZ) / (farZ - nearZ), farW = k * farZ - 1;
    const double a = (farW + 1) / (farW - 1), b = -2 * farW / (farW - 1);
    const double shiftX = 0.5 / (FrameWidth / 2), shiftY = -0.5 / (FrameHeight / 2);
    // Rows of the 4 × 4 on column vectors (x, y, z, 1).
    const double rows[4][4] = {{nearZ / f, 0, -shiftX * k, -shiftX},
                               {0, nearZ / h, -shiftY * k, -shiftY},
                               {0, 0, -a * k, -a + b},
                               {0, 0, -k, -1}};
    double columnMajor[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) columnMajor[4 * c + r] = rows[r][c];
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(columnMajor);
    glMatrixMode(GL_MODELVIEW);
}

void runOpenGL(benchmark::State& state, const std::string& load, float distance, const std::function<void(Loads&)>& draw) {
    Loads* gl = openGlLoads();
    if (!gl) {
        state.SkipWithError("no display: the OpenGL device needs an X server (run under xvfb-run)");
        return;
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);  // quads keep the mode the last triangles left
    gl->camera(distance);
    loadSoftwareProjection();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        gl->device.clear(ClearColorFlag | ClearDepthFlag);
        draw(*gl);
        // The frame is done only when the renderer has drawn it; one pixel read waits for that
        // the way the next frame's present would.
        glFinish();
        uint32_t pixel = 0;
        glReadPixels(160, 120, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
        benchmark::DoNotOptimize(pixel);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<uint32_t> frame = readFrame();
    gl->device.clear(ClearColorFlag);
    const uint32_t background = readFrame()[0] & 0xFFFFFF;
    report(state, load, true, seconds, frame.data(), background);
}

// ---- the loads, each through both devices ----

struct Load {
    const char* name;
    float distance;
    std::function<void(Loads&)> draw;
};

const std::vector<Load>& loads() {
    static const std::vector<float> additive = cloud(400, 20, 1), light = cloud(1500, 20, 2), flat = triangles();
    static const std::vector<Load> table = {
        {"AdditiveSprites400", 60, [](Loads& l) { l.sprites(additive, 1.0f, AttrTexture | AttrAdd); }},
        {"LightMultiplySprites1500", 60, [](Loads& l) { l.sprites(light, 0.7f, AttrTexture | AttrLightMul); }},
        {"AdditiveSprites400EachBegun", 60, [](Loads& l) { l.sprites(additive, 1.0f, AttrTexture | AttrAdd, true); }},
        {"FullScreenTextured", 10, [](Loads& l) { l.fullScreenQuad(10, AttrTexture); }},
        {"FullScreenTexturedDepth", 10, [](Loads& l) { l.fullScreenQuad(10, AttrTexture | AttrDepth); }},
        {"FlatDepthTriangles1000", 40,
         [](Loads& l) {
             const float colour[3] = {0.9f, 0.8f, 0.6f};
             l.device.setColor(colour);
             l.flatTriangles(flat);
         }},
    };
    return table;
}

// Wall-clock time for both: Mesa renders on threads of its own, which the benchmark thread's CPU
// time would leave out.
const bool registered = [] {
    for (const Load& load : loads()) {
        benchmark::RegisterBenchmark((std::string("BM_") + load.name).c_str(), [&load](benchmark::State& state) {
            runSoftware(state, load.name, load.distance, load.draw);
        })->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_OpenGL_") + load.name).c_str(), [&load](benchmark::State& state) {
            runOpenGL(state, load.name, load.distance, load.draw);
        })->UseRealTime();
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
