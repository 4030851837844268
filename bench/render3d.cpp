// Software device speed on a 320 × 240 frame of code 129, as frames per second: the production's
// sprite loads (400 additive 1 × 1 quads, 1500 light-multiply 0.7 × 0.7 quads through a camera
// at distance 60), a full-screen textured quad with and without depth, 1000 flat depth-tested
// triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "render3d/RenderDevice.h"
#include "render3d/SoftwareDevice.h"

namespace {

using namespace Manta;

struct Bench {
    Bitmap frame{320, 240, Argb8888};
    Bitmap sprite{64, 64, Argb8888};
    Bitmap picture{256, 256, Argb8888};
    RenderDevice device{};
    int spriteName = 0, pictureName = 0;

    Bench() {
        initTables();
        installSoftwareDevice(device, frame);
        const float grey[3] = {0.3f, 0.3f, 0.3f};  // light-multiply needs something to brighten
        device.setClearColor(grey);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
                const uint32_t level = uint32_t(std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 32.0f) * 120.0f);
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

    void camera(float distance) {
        device.matrixMode(MatrixProjection);
        device.loadIdentity();
        device.perspective(60, 1, 65000);
        device.matrixMode(MatrixModelView);
        device.loadIdentity();
        device.translate(0, 0, -distance);
    }

    // View-aligned quads of side `size` at the given eye-space centres.
    void sprites(const std::vector<float>& centres, float size, int attributes) {
        device.bindTexture(spriteName);
        device.setRenderAttributes(attributes);
        device.begin(PrimQuads);
        const float h = size / 2;
        Vertex v[4];
        for (size_t i = 0; i < centres.size(); i += 3) {
            const float x = centres[i], y = centres[i + 1], z = centres[i + 2];
            const float corners[4][4] = {{x - h, y + h, 0, 0}, {x - h, y - h, 0, 1}, {x + h, y - h, 1, 1}, {x + h, y + h, 1, 0}};
            for (int k = 0; k < 4; ++k) {
                v[k] = Vertex();
                v[k].x = corners[k][0], v[k].y = corners[k][1], v[k].z = z;
                v[k].u = corners[k][2], v[k].v = corners[k][3];
                device.vertex(&v[k]);
            }
        }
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

// Frames per second, and how many pixels the last frame covered (so an empty frame shows).
void report(benchmark::State& state, const Bitmap& frame) {
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    int covered = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) covered += reinterpret_cast<const uint32_t*>(frame.row(y))[x] != 0x004C4C4Cu;
    state.counters["pixels"] = covered;
}

void BM_AdditiveSprites400(benchmark::State& state) {
    Bench b;
    b.camera(60);
    const std::vector<float> points = cloud(400, 20, 1);
    for (auto _ : state) {
        b.device.clear(ClearColorFlag | ClearDepthFlag);
        b.sprites(points, 1.0f, AttrTexture | AttrAdd);
    }
    report(state, b.frame);
}
BENCHMARK(BM_AdditiveSprites400);

void BM_LightMultiplySprites1500(benchmark::State& state) {
    Bench b;
    b.camera(60);
    const std::vector<float> points = cloud(1500, 20, 2);
    for (auto _ : state) {
        b.device.clear(ClearColorFlag | ClearDepthFlag);
        b.sprites(points, 0.7f, AttrTexture | AttrLightMul);
    }
    report(state, b.frame);
}
BENCHMARK(BM_LightMultiplySprites1500);

// A quad that fills the frame at the camera's distance (4:3, 60° horizontal field).
void fullScreen(benchmark::State& state, int attributes) {
    Bench b;
    b.camera(10);
    const float halfWidth = 10 * std::tan(30 * degToRad) * 1.05f;
    for (auto _ : state) {
        b.device.clear(ClearColorFlag | ClearDepthFlag);
        b.device.bindTexture(b.pictureName);
        b.device.setRenderAttributes(attributes);
        b.device.begin(PrimQuads);
        Vertex v[4];
        const float c[4][4] = {{-halfWidth, halfWidth, 0, 0}, {-halfWidth, -halfWidth, 0, 1},
                               {halfWidth, -halfWidth, 1, 1}, {halfWidth, halfWidth, 1, 0}};
        for (int k = 0; k < 4; ++k) {
            v[k].x = c[k][0], v[k].y = c[k][1], v[k].z = 0, v[k].u = c[k][2], v[k].v = c[k][3];
            b.device.vertex(&v[k]);
        }
        b.device.end();
    }
    report(state, b.frame);
}
void BM_FullScreenTextured(benchmark::State& state) { fullScreen(state, AttrTexture); }
void BM_FullScreenTexturedDepth(benchmark::State& state) { fullScreen(state, AttrTexture | AttrDepth); }
BENCHMARK(BM_FullScreenTextured);
BENCHMARK(BM_FullScreenTexturedDepth);

void BM_FlatDepthTriangles1000(benchmark::State& state) {
    Bench b;
    b.camera(40);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-15, 15), e(-2, 2);
    std::vector<float> corners;
    for (int i = 0; i < 1000; ++i) {
        const float x = d(random), y = d(random) * 0.75f, z = d(random);
        for (int k = 0; k < 3; ++k) corners.insert(corners.end(), {x + e(random), y + e(random), z + e(random)});
    }
    const float white[3] = {0.9f, 0.8f, 0.6f};
    b.device.setColor(white);
    for (auto _ : state) {
        b.device.clear(ClearColorFlag | ClearDepthFlag);
        b.device.setRenderAttributes(AttrFlat | AttrDepth);
        b.device.begin(PrimTriangles);
        Vertex v[3];
        for (size_t i = 0; i < corners.size(); i += 9)
            for (int k = 0; k < 3; ++k) {
                v[k] = Vertex();
                v[k].x = corners[i + 3 * k], v[k].y = corners[i + 3 * k + 1], v[k].z = corners[i + 3 * k + 2];
                b.device.vertex(&v[k]);
            }
        b.device.end();
    }
    report(state, b.frame);
}
BENCHMARK(BM_FlatDepthTriangles1000);

}  // namespace

BENCHMARK_MAIN();
