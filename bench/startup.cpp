// Start-up: the show's resources loaded and prepared (as the production builds them, without
// sound), each picture on its own, and the module opened by the sound library. Every time is
// also given against the JPEG floor, libjpeg alone decoding the show's JPEG files, measured in
// the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>

#include "app/Bench.h"
#include "app/HeadlessShow.h"
#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "files/FileManager.h"
#include "platform/ModuleRenderer.h"
#include "platform/Runtime.h"

using namespace Manta;

namespace {

constexpr const char* musicFile = "brisas.it";

// In the data directory, with the tables built, as the production starts.
double jpegFloorMs() {
    static const double ms = [] {
        if (chdir(BRISAS_DATA_DIR) != 0) std::abort();
        initTables();
        return jpegDecodeMs();
    }();
    return ms;
}

// Runs `body` once per iteration, timed by the wall clock as the production's start-up is, and
// reports the mean against the floor.
template <class Body>
void timeAgainstFloor(benchmark::State& state, Body body) {
    const double floorMs = jpegFloorMs();
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double meanMs = state.iterations() ? totalMs / double(state.iterations()) : 0;
    state.counters["floor_ms"] = floorMs;
    state.counters["x_floor"] = floorMs > 0 ? meanMs / floorMs : 0;
}

// The pictures, the curves, the cloud, the blur and the metaballs, on the headless screen.
void BM_ShowResources(benchmark::State& state) {
    timeAgainstFloor(state, [] {
        auto show = std::make_unique<HeadlessShow>();
        benchmark::DoNotOptimize(show.get());
    });
}
BENCHMARK(BM_ShowResources)->Unit(benchmark::kMillisecond);

// One picture read and prepared for the screen's frame (code 129).
void BM_LoadPicture(benchmark::State& state, const char* name) {
    FileManager files;
    const Bitmap frame(320, 240, Argb8888);
    timeAgainstFloor(state, [&] {
        Bitmap picture;
        files.loadBitmap(name, picture);
        picture.prepare(frame);
        benchmark::DoNotOptimize(picture.pixels());
    });
}
#define PICTURE(name) BENCHMARK_CAPTURE(BM_LoadPicture, name, #name)->Unit(benchmark::kMicrosecond)
PICTURE(Front);
PICTURE(Back);
PICTURE(flare);
PICTURE(FuzzMask);
PICTURE(RedMoon);
PICTURE(FireHorizont);
PICTURE(p);
PICTURE(FireClouds);
PICTURE(FireFront);
PICTURE(FireFront1);
PICTURE(AlienFront);
PICTURE(AlienBack);
PICTURE(NovaAura);
PICTURE(NovaBrillo);
PICTURE(AmebaBack);
PICTURE(LittleSun);
PICTURE(panel);
#undef PICTURE

// The module read and opened as the sound library does it. The library's first module in a
// process also builds its mixing tables, once: that open is timed alone, as first_open_ms.
void BM_OpenModule(benchmark::State& state) {
    jpegFloorMs();  // in the data directory
    static const double firstOpenMs = [] {
        const auto start = std::chrono::steady_clock::now();
        Platform::openModule(Platform::readModuleFile(musicFile), true);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }();
    timeAgainstFloor(state, [] {
        std::unique_ptr<openmpt::module> module = Platform::openModule(Platform::readModuleFile(musicFile), true);
        benchmark::DoNotOptimize(module.get());
    });
    state.counters["first_open_ms"] = firstOpenMs;
}
BENCHMARK(BM_OpenModule)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
