// The metaball scene's frames, whole and in their parts: the field, the marching cubes, the
// sprites on the surface and the background picture, over the frames the show draws from 73 s to
// 93 s at 60 frames per second. Every time is also given in frame copies (a memcpy of one frame
// measured in the same run), as the show's own bench gives it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/Bench.h"
#include "app/FrameClock.h"
#include "app/HeadlessShow.h"
#include "app/MainLoop.h"
#include "app/Recorder.h"
#include "app/Scenes.h"
#include "app/ShowResources.h"
#include "app/Tables.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"

using namespace Manta;

namespace {

constexpr int fps = 60;
constexpr int32_t firstTime = 73000, lastTime = 93000;  // the scene's place in the schedule

// What one metaball frame draws with: the balls' centres and the camera's view.
struct MetaballFrame {
    int64_t frame;
    Vector3 centres[4];
    Matrix view;
};

struct ShowUpToMetaballs {
    std::unique_ptr<HeadlessShow> show;
    FrameClock clock;
    LoopState start;  // the loop's state as the first metaball frame begins
    std::vector<MetaballFrame> frames;
    double copyMs = 0;

    ShowResources& resources() { return show->scenes->resources(); }

    void drawFrame(int64_t frame, LoopState& loop) {
        Platform::setVirtualFrame(frame);
        FrameContext context{clock.elapsed(), loop, clock, show->screen};
        if (!show->scenes->coversFrame(sceneAt(context.time))) show->screen.device.clear(ClearColorFlag);
        Manta::drawFrame(*show->scenes, context);
        loop.previousFrameEnd = clock.elapsed();
    }
};

// The show played unseen up to the metaballs, then their frames once, as a straight run draws them.
ShowUpToMetaballs& scene() {
    static ShowUpToMetaballs s = [] {
        ShowUpToMetaballs made;
        if (chdir(BRISAS_DATA_DIR) != 0) std::abort();
        made.copyMs = frameCopyMs(320 * 240 * 4);
        Platform::setKeySource([](int) { return false; });
        Platform::seedRandom(1);
        initTables();
        made.show = std::make_unique<HeadlessShow>();
        Platform::useVirtualCounter(fps);
        made.clock.start = 0;
        made.clock.frequency = 1000000000;  // the virtual counter's nanoseconds
        const int64_t first = firstFrameAt(firstTime, fps), last = firstFrameAt(lastTime, fps);
        LoopState loop;
        for (int64_t f = 0; f < first; ++f) made.drawFrame(f, loop);
        made.start = loop;
        Metaballs& blobs = made.resources().blobs;
        for (int64_t f = first; f < last; ++f) {
            made.drawFrame(f, loop);
            MetaballFrame m{f, {}, made.resources().camera.view};
            for (int i = 0; i < 4; ++i) m.centres[i] = blobs.balls[i].position;
            made.frames.push_back(m);
        }
        return made;
    }();
    return s;
}

// Places the balls as frame `m` has them.
void placeBalls(ShowUpToMetaballs& s, const MetaballFrame& m) {
    Metaballs& blobs = s.resources().blobs;
    for (int i = 0; i < 4; ++i) blobs.balls[i].position = m.centres[i];
}

// The scene's picture drawn and the projection set, as the scene does before the metaballs: how
// fast the sprites blend depends on what lies under them.
void drawBackground(ShowUpToMetaballs& s, const MetaballFrame& m) {
    ShowResources& r = s.resources();
    drawBackdrop(r.amebaBack, s.show->screen);
    r.camera.view = m.view;
    r.camera.apply(s.show->screen);
}

// Runs `body` once per iteration on the next frame of the scene, round and round; the time is
// reported per frame and in frame copies.
template <class Body>
void overFrames(benchmark::State& state, Body body) {
    ShowUpToMetaballs& s = scene();
    size_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body(s, s.frames[i]);
        if (++i == s.frames.size()) i = 0;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0) state.counters["frame_copies"] = ms / double(state.iterations()) / s.copyMs;
}

// The whole frame as the show's bench times it: scene (which covers the frame, so the loop does
// not clear it) and full-frame effects. The loop's state starts again as the scene's first frame
// has it whenever the frames come round.
void BM_MetaballFrame(benchmark::State& state) {
    LoopState loop = scene().start;
    overFrames(state, [&](ShowUpToMetaballs& s, const MetaballFrame& m) {
        if (&m == &s.frames.front()) loop = s.start;
        s.drawFrame(m.frame, loop);
    });
}
BENCHMARK(BM_MetaballFrame);

// The unit of the other figures: a memcpy of one 320 × 240 frame of 32-bit pixels.
void BM_FrameCopy(benchmark::State& state) {
    const size_t bytes = 320 * 240 * 4;
    const AlignedBlock from = alignedBlock(bytes), to = alignedBlock(bytes);
    std::memset(from.get(), 1, bytes);
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), bytes);
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameCopy);

void BM_MetaballBackground(benchmark::State& state) {
    overFrames(state, [](ShowUpToMetaballs& s, const MetaballFrame&) {
        drawBackdrop(s.resources().amebaBack, s.show->screen);
    });
}
BENCHMARK(BM_MetaballBackground);

// The field as the surface needs it, and the whole field for comparison.
void BM_MetaballField(benchmark::State& state) {
    overFrames(state, [](ShowUpToMetaballs& s, const MetaballFrame& m) {
        placeBalls(s, m);
        s.resources().blobs.sampleField(s.start.isoLevel);
    });
}
BENCHMARK(BM_MetaballField);

void BM_MetaballWholeField(benchmark::State& state) {
    overFrames(state, [](ShowUpToMetaballs& s, const MetaballFrame& m) {
        placeBalls(s, m);
        s.resources().blobs.sampleField();
    });
}
BENCHMARK(BM_MetaballWholeField);

void BM_MetaballPolygonise(benchmark::State& state) {
    // The field of every frame sampled once beforehand: this times the marching cubes alone.
    ShowUpToMetaballs& s = scene();
    Metaballs& blobs = s.resources().blobs;
    std::vector<std::vector<float>> fields;
    for (const MetaballFrame& m : s.frames) {
        placeBalls(s, m);
        blobs.sampleField();
        fields.emplace_back(std::begin(blobs.field), std::end(blobs.field));
    }
    int64_t triangles = 0, vertices = 0;
    overFrames(state, [&](ShowUpToMetaballs& sc, const MetaballFrame& m) {
        const std::vector<float>& f = fields[size_t(&m - sc.frames.data())];
        std::copy(f.begin(), f.end(), blobs.field);
        blobs.polygonise(s.start.isoLevel);
        triangles += blobs.triangleCount;
        vertices += blobs.vertexCount;
    });
    state.counters["vertices"] = benchmark::Counter(double(vertices), benchmark::Counter::kAvgIterations);
    state.counters["triangles"] = benchmark::Counter(double(triangles), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MetaballPolygonise);

// The sprites alone, one per triangle of each frame's surface, on the scene's picture, with the
// sprites per frame and the pixels they cover together (each sprite a square of its projected
// side; the projection is 45° wide), on average and in the frame where they cover the most: the
// eye circles the origin, not the balls, so its distance to them changes.
void BM_MetaballSprites(benchmark::State& state) {
    ShowUpToMetaballs& s = scene();
    Metaballs& blobs = s.resources().blobs;
    struct Surface {
        std::vector<Vertex> vertices;
        std::vector<std::array<int32_t, 3>> triangles;
    };
    std::vector<Surface> surfaces;
    double sprites = 0, pixels = 0, mostPixels = 0;
    for (const MetaballFrame& m : s.frames) {
        const double before = pixels;
        placeBalls(s, m);
        blobs.sampleField(s.start.isoLevel);
        blobs.polygonise(s.start.isoLevel);
        Surface surface{{blobs.vertices, blobs.vertices + blobs.vertexCount}, {}};
        for (int i = 0; i < blobs.triangleCount; ++i) {
            surface.triangles.push_back({blobs.triangles[i][0], blobs.triangles[i][1], blobs.triangles[i][2]});
            const Vertex& a = blobs.vertices[blobs.triangles[i][0]];
            const Vertex& b = blobs.vertices[blobs.triangles[i][1]];
            const Vertex& c = blobs.vertices[blobs.triangles[i][2]];
            Vector3 centre((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3);
            m.view.transformPoint(centre);
            const double side = 160 * blobs.sprite.width / (std::tan(22.5 * 3.14159265 / 180) * -centre.z);
            pixels += side * side;
        }
        sprites += blobs.triangleCount;
        mostPixels = std::max(mostPixels, pixels - before);
        surfaces.push_back(std::move(surface));
    }
    overFrames(state, [&](ShowUpToMetaballs& sc, const MetaballFrame& m) {
        const Surface& surface = surfaces[size_t(&m - sc.frames.data())];
        std::copy(surface.vertices.begin(), surface.vertices.end(), blobs.vertices);
        for (size_t i = 0; i < surface.triangles.size(); ++i)
            std::copy(surface.triangles[i].begin(), surface.triangles[i].end(), blobs.triangles[i]);
        blobs.vertexCount = int32_t(surface.vertices.size());
        blobs.triangleCount = int32_t(surface.triangles.size());
        drawBackground(sc, m);
        blobs.drawSprites(sc.show->screen, m.view);
    });
    state.counters["sprites"] = sprites / double(s.frames.size());
    state.counters["sprite_pixels"] = pixels / double(s.frames.size());
    state.counters["most_sprite_pixels"] = mostPixels;
}
BENCHMARK(BM_MetaballSprites);

// The metaballs' own draw: field, surface and one sprite per triangle, on the scene's picture.
void BM_MetaballDraw(benchmark::State& state) {
    overFrames(state, [](ShowUpToMetaballs& s, const MetaballFrame& m) {
        ShowResources& r = s.resources();
        drawBackground(s, m);
        placeBalls(s, m);
        r.blobs.draw(s.start.isoLevel, s.show->screen, m.view);
    });
}
BENCHMARK(BM_MetaballDraw);

}  // namespace

BENCHMARK_MAIN();
