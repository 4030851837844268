// Seeking on the timeline: the memory all checkpoints of the whole show take, and how long a
// seek takes, worst case (a frame just before a checkpoint, so the most frames are drawn unseen).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/HeadlessShow.h"
#include "app/MainLoop.h"
#include "app/Tables.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"
#include "studio/Timeline.h"

using namespace Manta;

namespace {

struct Show {
    std::unique_ptr<HeadlessShow> show;
    std::unique_ptr<Timeline> timeline;
    LoopState state;
};

// The show with every checkpoint of a straight run kept, as after playing it through once.
Show& playedShow() {
    static Show s = [] {
        Show made;
        if (chdir(BRISAS_DATA_DIR) != 0) std::abort();
        Platform::setKeySource([](int) { return false; });
        Platform::seedRandom(1);
        initTables();
        made.show = std::make_unique<HeadlessShow>();
        made.timeline = std::make_unique<Timeline>(made.show->screen, *made.show->scenes,
                                                   made.show->scenes->resources(), LoopState{}, 60);
        for (int64_t f = 0; f < made.timeline->endFrame(); ++f) {
            made.timeline->note(f, made.state);
            made.timeline->simulate(f, made.state);
        }
        return made;
    }();
    return s;
}

double seekMs(Show& s, int64_t frame) {
    const auto start = std::chrono::steady_clock::now();
    s.timeline->seek(frame, s.state);
    s.timeline->simulate(frame, s.state);  // and the frame itself, as a seek shows it
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One iteration seeks to the frame before every checkpoint of the show, from far away.
void BM_SeekEveryWorstCase(benchmark::State& state) {
    Show& s = playedShow();
    const int64_t step = s.timeline->interval();
    double worst = 0, total = 0;
    int64_t seeks = 0, worstFrame = 0;
    for (auto _ : state) {
        for (int64_t f = step - 1; f < s.timeline->endFrame(); f += step) {
            const double ms = seekMs(s, f);
            if (ms > worst) worst = ms, worstFrame = f;
            total += ms;
            ++seeks;
        }
    }
    state.counters["checkpoint_MB"] = double(s.timeline->memoryBytes()) / (1 << 20);
    state.counters["checkpoints"] = double(s.timeline->checkpointCount());
    state.counters["worst_seek_ms"] = worst;
    state.counters["worst_seek_frame"] = double(worstFrame);
    state.counters["mean_seek_ms"] = total / double(std::max<int64_t>(seeks, 1));
}
BENCHMARK(BM_SeekEveryWorstCase)->Unit(benchmark::kMillisecond)->Iterations(3);

// A seek into the metaball scene, whose frames cost the most, just before a checkpoint.
void BM_SeekIntoMetaballs(benchmark::State& state) {
    Show& s = playedShow();
    const int64_t frame = s.timeline->frameAt(83000) / s.timeline->interval() * s.timeline->interval() +
                          s.timeline->interval() - 1;
    for (auto _ : state) benchmark::DoNotOptimize(seekMs(s, frame));
}
BENCHMARK(BM_SeekIntoMetaballs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
