// Speed of the 2D compositing: Bitmap::draw per mode onto a 320 × 240 frame of code 129, the
// clear, the brightness fade, the motion blur and the dissolve, beside pixman's nearest operators
// and a memcpy of the frame, all in one run. Counters: Mpix/s, the ratio to the pixman equivalent (or memcpy), and
// each draw's time in frame copies.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/Bench.h"
#include "app/Brighten.h"
#include "app/MotionBlur.h"
#include "app/Scenes.h"
#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "bitmap/SpanKernels.h"

#ifdef BRISAS_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace Manta;

namespace {

constexpr uint32_t W = 320, H = 240, Pixels = W * H;

// Rates measured so far in this run, by name, so later benchmarks can report their ratio.
std::map<std::string, double>& rates() {
    static std::map<std::string, double> r;
    return r;
}

void fillRandom(Bitmap& bm, uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < bm.byteSize; i += 4) {
        const uint32_t v = rng();
        std::memcpy(bm.pixels() + i, &v, 4);
    }
}

struct Pictures {
    Bitmap frame{W, H, 129}, picture{W, H, 129}, large{2 * W, 2 * H, 129}, small{W * 4 / 5, H * 4 / 5, 129},
        indexed{W, H, 19}, indexedWide{2 * W, H, 19};
    Pictures() {
        initTables();
        fillRandom(frame, 1);
        fillRandom(picture, 2);
        fillRandom(large, 3);
        fillRandom(small, 6);
        fillRandom(indexed, 4);
        fillRandom(indexedWide, 7);
        std::mt19937 rng(5);
        for (uint32_t i = 0; i < 256 * 4; i += 4) {
            const uint32_t v = rng();
            std::memcpy(indexed.palette() + i, &v, 4);
            std::memcpy(indexedWide.palette() + i, &v, 4);
        }
        // Half its width, from a quarter in: rows that do not lie end to end, as a scrolled
        // backdrop's.
        indexedWide.setArea(Bitmap::SourceAreaKind, 0.25f, 0, 0.5f, 1);
    }
};
Pictures& pictures() {
    static Pictures p;
    return p;
}

// Runs `body` for the benchmark's iterations and sets Mpix/s and, when the reference has run,
// the ratio of this rate to it (above 1 is faster).
template <class Body>
void measure(benchmark::State& state, const std::string& name, const std::string& reference, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = double(state.iterations()) * Pixels / seconds / 1e6;
    rates()[name] = rate;
    state.counters["Mpix/s"] = rate;
    if (!reference.empty() && rates().count(reference)) state.counters["ratio"] = rate / rates()[reference];
}

// The floor, as the show's bench measures it: a frame's bytes between two blocks on the 64-byte
// grid (the pictures' own blocks lie wherever the allocator puts them).
void memcpyFrame(benchmark::State& state) {
    const size_t bytes = size_t(W) * H * 4;
    const AlignedBlock from = alignedBlock(bytes), to = alignedBlock(bytes);
    std::memset(from.get(), 1, bytes);
    measure(state, "memcpy", "", [&] { std::memcpy(to.get(), from.get(), bytes); });
}
BENCHMARK(memcpyFrame);

#ifdef BRISAS_HAVE_PIXMAN
struct PixmanCase {
    const char* name;
    pixman_op_t op;
    bool scaled, halfMask;
};
const PixmanCase pixmanCases[] = {
    {"SRC", PIXMAN_OP_SRC, false, false},
    {"SRC scaled nearest", PIXMAN_OP_SRC, true, false},
    {"ADD", PIXMAN_OP_ADD, false, false},
    {"OVER", PIXMAN_OP_OVER, false, false},
    {"OVER solid 0.5 mask", PIXMAN_OP_OVER, false, true},
    {"MULTIPLY", PIXMAN_OP_MULTIPLY, false, false},
    {"SCREEN", PIXMAN_OP_SCREEN, false, false},
    {"DIFFERENCE", PIXMAN_OP_DIFFERENCE, false, false},
    {"COLOR_DODGE", PIXMAN_OP_COLOR_DODGE, false, false},
};

void pixman(benchmark::State& state) {
    const PixmanCase& c = pixmanCases[state.range(0)];
    state.SetLabel(c.name);
    Pictures& p = pictures();
    Bitmap& from = c.scaled ? p.large : p.picture;
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(from.width), int(from.height),
                                                   reinterpret_cast<uint32_t*>(from.pixels()), int(from.pitch));
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, reinterpret_cast<uint32_t*>(p.frame.pixels()),
                                                   int(p.frame.pitch));
    pixman_image_t* mask = nullptr;
    if (c.halfMask) {
        const pixman_color_t half = {0x8000, 0x8000, 0x8000, 0x8000};
        mask = pixman_image_create_solid_fill(&half);
    }
    if (c.scaled) {
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed(2.0), pixman_double_to_fixed(2.0));
        pixman_image_set_transform(src, &t);
        pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    measure(state, c.name, "", [&] { pixman_image_composite32(c.op, src, mask, dst, 0, 0, 0, 0, 0, 0, W, H); });
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(pixman)->DenseRange(0, int(std::size(pixmanCases)) - 1);
#endif

// Which picture a case draws: the frame's size, 640 × 480 (scaled down), 256 × 192 (scaled up, as
// the flare is), the frame's size in code 19, or the middle half of a 640 × 240 picture in code 19
// (unscaled rows of 320 pixels, 640 apart).
enum class Source { same, large, small, indexed, indexedHalf };

struct DrawCase {
    const char* name;
    int32_t mode;
    Source source;
    float opacity;
    const char* reference;  // the pixman operator it stands beside
    bool sse2 = false;      // the SSE2 spans even where the processor has wider kernels
};
// The modes the show draws with (0, 4, 5, 9 with opacity, 12, from 129 and 19) and the others;
// the show's vector kernels also once more on SSE2, the spans they replace.
const DrawCase drawCases[] = {
    {"mode 0 copy", 0, Source::same, 1.0f, "SRC"},
    {"mode 0 copy scaled 640 -> 320", 0, Source::large, 1.0f, "SRC scaled nearest"},
    {"mode 1 keyed copy", 1, Source::same, 1.0f, "OVER"},
    {"mode 2 add", 2, Source::same, 1.0f, "ADD"},
    {"mode 4 alpha blend", 4, Source::same, 1.0f, "OVER"},
    {"mode 5 multiply", 5, Source::same, 1.0f, "MULTIPLY"},
    {"mode 6 inverse screen", 6, Source::same, 1.0f, "SCREEN"},
    {"mode 7 difference", 7, Source::same, 1.0f, "DIFFERENCE"},
    {"mode 12 dodge", 12, Source::same, 1.0f, "COLOR_DODGE"},
    {"mode 0 opacity 0.5", 0, Source::same, 0.5f, "OVER solid 0.5 mask"},
    {"mode 12 dodge from 19", 12, Source::indexed, 1.0f, "COLOR_DODGE"},
    {"mode 0 copy from 19", 0, Source::indexed, 1.0f, "SRC"},
    {"mode 5 multiply from 19", 5, Source::indexed, 1.0f, "MULTIPLY"},
    {"mode 9 difference opacity 0.5", 9, Source::same, 0.5f, "DIFFERENCE"},
    {"mode 19 alpha blend from 19", 19, Source::indexed, 1.0f, "OVER"},
    {"mode 9 difference opacity 0.5 scaled 256 -> 320", 9, Source::small, 0.5f, "DIFFERENCE"},
    {"SSE2 mode 12 dodge", 12, Source::same, 1.0f, "COLOR_DODGE", true},
    {"SSE2 mode 12 dodge from 19", 12, Source::indexed, 1.0f, "COLOR_DODGE", true},
    {"SSE2 mode 4 alpha blend", 4, Source::same, 1.0f, "OVER", true},
    {"SSE2 mode 0 copy from 19", 0, Source::indexed, 1.0f, "SRC", true},
    {"SSE2 mode 5 multiply from 19", 5, Source::indexed, 1.0f, "MULTIPLY", true},
    {"mode 0 copy scaled 256 -> 320", 0, Source::small, 1.0f, "SRC scaled nearest"},
    {"mode 0 copy from 19, half a wider picture", 0, Source::indexedHalf, 1.0f, "SRC"},
    {"mode 5 multiply from 19, half a wider picture", 5, Source::indexedHalf, 1.0f, "MULTIPLY"},
    {"mode 12 dodge from 19, half a wider picture", 12, Source::indexedHalf, 1.0f, "COLOR_DODGE"},
    // The other modes onto 129 with kernels of their own.
    {"mode 3 subtract", 3, Source::same, 1.0f, ""},
    {"mode 8 alpha multiply", 8, Source::same, 1.0f, "MULTIPLY"},
    {"mode 8 alpha multiply opacity 0.5", 8, Source::same, 0.5f, "MULTIPLY"},
    {"mode 10 alpha screen", 10, Source::same, 1.0f, "SCREEN"},
    {"mode 11 alpha dodge", 11, Source::same, 1.0f, "COLOR_DODGE"},
    {"mode 7 difference from 19", 7, Source::indexed, 1.0f, "DIFFERENCE"},
};

// Counters: "x memcpy", the time of the draw in frame copies (the goal of the show's spans is a
// few of them); "ratio", its rate against the pixman operator.
void draw(benchmark::State& state) {
    const DrawCase& c = drawCases[state.range(0)];
    state.SetLabel(*c.reference ? std::string(c.name) + " vs " + c.reference : std::string(c.name));
    Pictures& p = pictures();
    Bitmap* const sources[] = {&p.picture, &p.large, &p.small, &p.indexed, &p.indexedWide};
    Bitmap& src = *sources[int(c.source)];
    src.drawMode = c.mode;
    src.opacity = c.opacity;
    if (c.sse2) setVectorLevel(VectorLevel::sse2);
    measure(state, c.name, c.reference, [&] { src.draw(p.frame); });
    setVectorLevel(processorVectorLevel());
    src.drawMode = 0;
    src.opacity = 1.0f;
    state.counters["x memcpy"] = rates()["memcpy"] / rates()[c.name];
}
BENCHMARK(draw)->DenseRange(0, int(std::size(drawCases)) - 1);

// The whole-frame effects, each with its time in frame copies ("x memcpy") as the draws have.
template <class Body>
void measureEffect(benchmark::State& state, const std::string& name, Body body) {
    measure(state, name, "memcpy", body);
    state.counters["x memcpy"] = rates()["memcpy"] / rates()[name];
}

void clearFrame(benchmark::State& state) {
    Pictures& p = pictures();
    const uint32_t value = uint32_t(state.range(0));
    state.SetLabel(value ? "a colour of unequal bytes" : "black, as every frame starts");
    measureEffect(state, "clear " + std::to_string(value), [&] { p.frame.clear(value); });
}
BENCHMARK(clearFrame)->Arg(0)->Arg(0x00336699);

void brightenFrame(benchmark::State& state) {
    Pictures& p = pictures();
    state.SetLabel("level 0.5, 1.5 in turn");
    bool up = false;
    measureEffect(state, "brighten", [&] { brighten(p.frame, (up = !up) ? 1.5f : 0.5f); });
}
BENCHMARK(brightenFrame);

void motionBlur(benchmark::State& state) {
    Pictures& p = pictures();
    MotionBlur blur;
    blur.attach(p.frame);
    state.SetLabel("persistence 0.5");
    measureEffect(state, "MotionBlur", [&] { blur.apply(0.5f); });
}
BENCHMARK(motionBlur);

// The opening's dissolve over random levels (no step of pixels is all alike, the slowest case)
// at v = 150: levels above 150 copied, 40 … 150 the soft edge, the rest untouched.
void dissolveFrame(benchmark::State& state) {
    Pictures& p = pictures();
    static Bitmap mask = [] {
        Bitmap m(W, H, 20);
        std::mt19937 rng(6);
        for (uint32_t i = 0; i < m.byteSize; ++i) m.pixels()[i] = uint8_t(rng());
        return m;
    }();
    const bool sse2 = state.range(0) != 0;
    state.SetLabel(sse2 ? "SSE2, random levels, v 150" : "random levels, v 150");
    if (sse2) setVectorLevel(VectorLevel::sse2);
    measureEffect(state, sse2 ? "SSE2 dissolve" : "dissolve", [&] { dissolve(p.picture, mask, p.frame, 150); });
    setVectorLevel(processorVectorLevel());
}
BENCHMARK(dissolveFrame)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
