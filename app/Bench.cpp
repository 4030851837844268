// Frame timings of the bench and their report.
#include "app/Bench.h"

#include <algorithm>
#include <cmath>

namespace Manta {

FrameTimes summarise(std::vector<double>& durations) {
    FrameTimes times;
    times.frames = int64_t(durations.size());
    if (durations.empty()) return times;
    std::sort(durations.begin(), durations.end());
    const size_t n = durations.size();
    times.medianMs = n % 2 ? durations[n / 2] : (durations[n / 2 - 1] + durations[n / 2]) / 2;
    const size_t rank = size_t(std::ceil(0.95 * double(n)));
    times.p95Ms = durations[std::max<size_t>(rank, 1) - 1];
    double total = 0;
    for (double d : durations) total += d;
    times.framesPerSecond = total > 0 ? double(n) * 1000.0 / total : 0;
    return times;
}

Bench::Bench(int fps) : fps_(fps) {}

void Bench::frameStarted() { frameStart_ = std::chrono::steady_clock::now(); }

void Bench::framePresented(Scene scene, int32_t, Screen&) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart_).count();
    durations_[static_cast<int>(scene)].push_back(ms);
}

void Bench::report(double startupMs, std::FILE* out) {
    FrameTimes perScene[sceneCount];
    std::vector<double> all;
    for (int i = 0; i < sceneCount; ++i) all.insert(all.end(), durations_[i].begin(), durations_[i].end());
    for (int i = 0; i < sceneCount; ++i) perScene[i] = summarise(durations_[i]);
    const FrameTimes show = summarise(all);

    std::fprintf(out, "brisas bench: %lld frames at %d fps on the virtual clock\n",
                 static_cast<long long>(show.frames), fps_);
    std::fprintf(out, "%-10s %8s %10s %10s %10s\n", "scene", "frames", "median ms", "p95 ms", "fps");
    auto row = [&](const char* name, const FrameTimes& t) {
        std::fprintf(out, "%-10s %8lld %10.3f %10.3f %10.1f\n", name, static_cast<long long>(t.frames), t.medianMs,
                     t.p95Ms, t.framesPerSecond);
    };
    for (int i = 0; i < sceneCount; ++i) row(sceneName(Scene(i)), perScene[i]);
    row("show", show);
    std::fprintf(out, "start-up (resources loaded): %.1f ms\n", startupMs);

    auto json = [&](const FrameTimes& t) {
        std::fprintf(out, "\"frames\":%lld,\"median_ms\":%.4f,\"p95_ms\":%.4f,\"fps\":%.2f",
                     static_cast<long long>(t.frames), t.medianMs, t.p95Ms, t.framesPerSecond);
    };
    std::fprintf(out, "{\"fps\":%d,\"startup_ms\":%.2f,\"scenes\":{", fps_, startupMs);
    for (int i = 0; i < sceneCount; ++i) {
        std::fprintf(out, "%s\"%s\":{", i ? "," : "", sceneName(Scene(i)));
        json(perScene[i]);
        std::fputc('}', out);
    }
    std::fputs("},\"show\":{", out);
    json(show);
    std::fputs("}}\n", out);
    std::fflush(out);
}

}  // namespace Manta
