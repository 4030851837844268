// Triangle set-up and edge walking: convex screen polygons are cut into spans for the fillers
// (textured with perspective-correct span ends, flat with 16.16 edges), large flat polygons
// are halved first, and lines are clipped and stepped for the antialiased line fillers.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

#include <emmintrin.h>

#include "bitmap/SpanKernels.h"
#include "render3d/Rasteriser.h"
#include "render3d/SoftwareDevice.h"
#include "render3d/SpanFillers.h"
#include "render3d/TexturedSpanKernels.h"
#include "render3d/WholeSpanKernels.h"

namespace Manta {

namespace {

SoftwareDevice& dev = softwareDevice;

// Depth plane of the current flat polygon, in Z per pixel.
float dZdx = 0, dZdy = 0;

constexpr int MaxPolygon = 64;

// Depth in 16.16 holds Z below 65536 and polygons have no far clip: start values and steps
// beyond it are saturated at the largest depth, 65535, rather than keeping their low 32 bits
// (a polygon at Z = 70000 would come out at 4464, in front of one at 5000). The 65535 units
// below 2^32 leave room for the rounding of a span's steps.
constexpr float LargestDepth = 65535.0f * 65536;
constexpr int64_t LargestDepthWord = int64_t(LargestDepth);

float saturateDepth(float z) { return z > LargestDepth ? LargestDepth : z; }

// A depth step saturated to the signed 32 bits the fillers add.
int32_t depthStep(float step) {
    if (step >= 2147483647.0f) return INT32_MAX;
    if (step <= -2147483648.0f) return INT32_MIN;
    return int32_t(stepRound(step));
}

// Flat walkers carry depth in 64 bits so that it cannot wrap along an edge; values are kept
// within ±2^40, far beyond any depth and far from overflowing over the rows of a target.
int64_t depthRound(float value) {
    constexpr double limit = 1099511627776.0;
    const double biased = double(value) + double(0.49999991f);
    if (biased != biased) return 0;
    return int64_t(std::clamp(biased, -limit, limit));
}

// The depth word a flat span uses, saturated at the largest depth; below 0 (no near clip)
// it keeps its low 32 bits as before.
uint32_t flatDepth(int64_t z) { return z > LargestDepthWord ? uint32_t(LargestDepthWord) : uint32_t(z); }

// All vertices on one line (or fewer than three): nothing to fill, and the gradient and span
// divisions would divide by zero.
bool degenerate(int count, Vertex* const* list) {
    if (count < 3) return true;
    float twiceArea = 0;
    for (int i = 0; i < count; ++i) {
        const Vertex& a = *list[i];
        const Vertex& b = *list[i + 1 < count ? i + 1 : 0];
        twiceArea += a.x * b.y - b.x * a.y;
    }
    return !(twiceArea != 0);
}

// The rows a polygon covers, first to end, clipped to the span limits (first not below end when
// it covers none).
PolygonRows rowsBetween(int top, int bottom, float topY, float bottomY) {
    return {top, bottom, std::max(rowRound(topY), dev.spanTop), std::min(rowRound(bottomY), dev.spanBottom)};
}

// Steps 1–2 of every polygon set-up: the first vertex of the least y and the first of the
// greatest, and the rows between them.
PolygonRows findRows(int count, Vertex* const* list) {
    int top = 0, bottom = 0;
    for (int i = 1; i < count; ++i) {
        if (list[i]->y < list[top]->y) top = i;
        if (list[i]->y > list[bottom]->y) bottom = i;
    }
    return rowsBetween(top, bottom, list[top]->y, list[bottom]->y);
}

int forward(int i, int count) { return i + 1 < count ? i + 1 : 0; }
int backward(int i, int count) { return i > 0 ? i - 1 : count - 1; }

// The row vertex i ends an edge on (a polygon that has worked it out already gives its own).
template <class Polygon>
int endRowOf(const Polygon& p, int i) {
    return rowRound(p.y(i));
}

// Moves a walker on to the edge that covers row r. An edge that ends on or above r covers no
// row from here and is passed over (for a convex polygon these are exactly the horizontal
// edges, and the next edge starts on row r, so the prestep r − A.y is rowround(A.y) − A.y).
template <class Walker, class Polygon, class Setup>
[[gnu::always_inline]] inline void walkOn(Walker& w, int r, const Polygon& p, bool leftward, Setup setup) {
    while (w.endRow <= r && w.index != p.rows.bottom) {
        const int from = w.index;
        const int next = leftward ? forward(from, p.count) : backward(from, p.count);
        w.index = next;
        const int end = endRowOf(p, next);
        if (end <= r) continue;
        w.endRow = end;
        setup(w, p, from, next, float(r) - p.y(from));
    }
}

// The same out of line, where a walker leaves its edge part way down the polygon.
template <class Walker, class Polygon, class Setup>
[[gnu::noinline]] void moveOn(Walker& w, int r, const Polygon& p, bool leftward, Setup setup) {
    walkOn(w, r, p, leftward, setup);
}

// Most rows stay on the walker's edge: only the test is inline.
template <class Walker, class Polygon, class Setup>
inline void advance(Walker& w, int r, const Polygon& p, bool leftward, Setup setup) {
    if (w.endRow <= r) moveOn(w, r, p, leftward, setup);
}

// Columns a span may cover, whatever the walkers' accumulated steps say.
void clampColumns(int& left, int& right) {
    if (left < dev.spanLeft) left = dev.spanLeft;
    if (right > dev.spanRight) right = dev.spanRight;
}

// ---- textured ----

// The walker's x, u/Z, v/Z and 1/Z in the lanes of `at`, their steps per row in `step`: a row
// moves all four on in one vector sum (each lane rounds as its scalar sum would), and between two
// vertices the scan keeps them in registers.
struct TexturedWalker {
    int index = 0, endRow = 0;
    int from = -1;  // the vertex its first edge starts at (none before it has one)
    __m128 at = _mm_setzero_ps(), step = _mm_setzero_ps();
};

// The four quotients by dy in one vector division.
void setupTextured(TexturedWalker& w, const ScreenPolygon& p, int a, int b, float prestep) {
    const __m128 start = _mm_load_ps(p.at[a]);
    w.step = _mm_div_ps(_mm_sub_ps(_mm_load_ps(p.at[b]), start), _mm_set1_ps(p.y(b) - p.y(a)));
    w.at = _mm_add_ps(start, _mm_mul_ps(_mm_set1_ps(prestep), w.step));
}

// stepRound of the two low lanes, as 32-bit integers in the two low lanes (the bits of the
// result vector). The conversion gives INT32_MIN for values whose rounding leaves 32 bits (and
// for NaN): those take the scalar path.
__m128 stepRoundPair(__m128 values) {
    const __m128d biased = _mm_add_pd(_mm_cvtps_pd(values), _mm_set1_pd(double(0.49999991f)));
    const __m128i rounded = _mm_cvttpd_epi32(biased);
    if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(rounded, _mm_set1_epi32(INT32_MIN)))) == 0)
        return _mm_castsi128_ps(rounded);
    alignas(16) float v[4];
    _mm_store_ps(v, values);
    return _mm_castsi128_ps(_mm_setr_epi32(int(stepRound(v[0])), int(stepRound(v[1])), 0, 0));
}

// stepRound of one value, in one conversion where the rounding stays inside 32 bits.
uint32_t stepRoundOne(float value) {
    const int32_t rounded = _mm_cvttsd_si32(_mm_set_sd(double(value) + double(0.49999991f)));
    return rounded != INT32_MIN ? uint32_t(rounded) : stepRound(value);
}

// The rows' span ends are worked out a batch at a time before their fillers run: each row's
// chain of divisions and roundings is long but does not depend on the row before, so the
// processor overlaps the rows of a batch instead of waiting on every one between two fillers.
constexpr int SpanBatch = 16;

// The vector kernel spans of `shortest` pixels and more go to in the filler's place, a batch a
// call: the light-multiply kernel of the filler (chosen by begin), or the direct-texel one; null
// where the filler has none. Shorter spans cost the filler's loop less than the kernel's set-up.
struct SpanKernel {
    TexturedSpanKernel kernel;
    int shortest;
};

template <bool Depth>
SpanKernel spanKernel() {
    if (!Depth && dev.routing.lightKernel) return {dev.routing.lightKernel, LightKernelSpan};
    return {dev.routing.directKernel, DirectKernelSpan};
}

// One span through the bound filler, which takes its steps from the device.
template <bool Depth>
void fillSpan(const TexturedSpan& s) {
    dev.duDx = s.du, dev.dvDx = s.dv;
    if constexpr (Depth) {
        dev.dzDx = s.dz;
        dev.routing.textureDepthFiller(s.destination, s.depth, s.count, s.u, s.v, s.z);
    } else {
        dev.routing.textureFiller(s.destination, s.count, s.u, s.v);
    }
}

template <bool Depth>
void fillSpans(const TexturedSpan* spans, int count, TexturedSpanKernel kernel) {
    if (count == 0) return;
    if (!kernel) {
        for (int k = 0; k < count; ++k) fillSpan<Depth>(spans[k]);
        return;
    }
    // What the filler would do with each span, without the filler.
    const TexturedRouting& r = dev.routing;
    kernel({spans, count, r.uMask >> 16, r.vMask, r.vShift, r.texels32, r.indices32, r.texPalette32, dev.depthEpoch});
}

// A row's span columns and the quotients of its ends: W = 1 / (right.x − left.x),
// zl = 65536 / left.iz, zr = 65536 / right.iz, and P, the first column's distance from left.x;
// with the first column's offset in the target's bytes, and with depth also the span's depth
// start and step, which follow from these alone.
struct RowEnds {
    int first = 0, count = 0;
    ptrdiff_t offset = 0;
    float W = 0, zl = 0, zr = 0, P = 0;
    uint32_t z = 0;
    int32_t dz = 0;
};

float lane1(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
float lane2(__m128 v) { return _mm_cvtss_f32(_mm_movehl_ps(v, v)); }
float lane3(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))); }

// The three quotients of a row's ends in one division: W, zl and zr in the low three lanes.
__m128 rowQuotients(__m128 left, __m128 right) {
    return _mm_div_ps(_mm_setr_ps(1, 65536, 65536, 1),
                      _mm_setr_ps(_mm_cvtss_f32(right) - _mm_cvtss_f32(left), lane3(left), lane3(right), 1));
}

// Whether two walker values hold bitwise the same x and 1/Z, all a row's quotients depend on.
bool sameXAndDepth(__m128 a, __m128 b) {
    return (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b)))) & 9) == 9;
}

// The ends of the row whose walkers are at `left` and `right` (x, u/Z, v/Z, 1/Z), with the
// quotients `quotients` gives for them.
template <bool Depth, class Quotients>
[[gnu::always_inline]] inline RowEnds rowEnds(__m128 left, __m128 right, Quotients quotients) {
    RowEnds e;
    const float leftX = _mm_cvtss_f32(left), rightX = _mm_cvtss_f32(right);
    int last = rowRound(rightX);
    e.first = rowRound(leftX);
    clampColumns(e.first, last);
    e.count = last - e.first;
    if (e.count <= 0) return e;
    const __m128 q = quotients();
    e.W = _mm_cvtss_f32(q), e.zl = lane1(q), e.zr = lane2(q);
    e.P = float(e.first) - leftX;
    e.offset = ptrdiff_t(e.first) * dev.targetBytesPerPixel;
    if constexpr (Depth) {
        const float zls = saturateDepth(e.zl), zrs = saturateDepth(e.zr);
        e.dz = depthStep((zrs - zls) * e.W);
        e.z = stepRound(saturateDepth(zls + e.P * float(e.dz)));
    }
    return e;
}

// A span's 16.16 steps and starts of u and v as the fillers take them. u and v are exact at
// both span ends and linear in between.
struct RowUv {
    int32_t du = 0, dv = 0;
    uint32_t u = 0, v = 0;
};

int32_t lowBits(__m128 v) { return _mm_cvtsi128_si32(_mm_castps_si128(v)); }
int32_t secondBits(__m128 v) {
    return _mm_cvtsi128_si32(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(1, 1, 1, 1)));
}

// Both at once: u and v side by side, (ul, vl) at the left end, (ur, vr) at the right.
[[gnu::always_inline]] inline RowUv rowUv(const RowEnds& e, __m128 left, __m128 right) {
    const __m128 uvz = _mm_shuffle_ps(left, right, _MM_SHUFFLE(2, 1, 2, 1));
    const __m128 uv = _mm_mul_ps(_mm_setr_ps(e.zl, e.zl, e.zr, e.zr), uvz);
    const __m128 starts = _mm_movelh_ps(uv, uv);
    const __m128 steps = stepRoundPair(_mm_mul_ps(_mm_sub_ps(_mm_movehl_ps(uv, uv), starts), _mm_set1_ps(e.W)));
    const __m128 fromFirst = _mm_mul_ps(_mm_set1_ps(e.P), _mm_cvtepi32_ps(_mm_castps_si128(steps)));
    const __m128 at = stepRoundPair(_mm_add_ps(starts, fromFirst));
    return {lowBits(steps), secondBits(steps), uint32_t(lowBits(at)), uint32_t(secondBits(at))};
}

// v alone, by the same operations as its lanes in rowUv.
[[gnu::always_inline]] inline void rowV(RowUv& uv, const RowEnds& e, __m128 left, __m128 right) {
    const float vl = e.zl * lane2(left), vr = e.zr * lane2(right);
    uv.dv = int32_t(stepRoundOne((vr - vl) * e.W));
    uv.v = stepRoundOne(vl + e.P * float(uv.dv));
}

// What the last row's span was worked out from and what came of it. A row whose inputs are
// bitwise the last row's gives bitwise the same, so it takes that over: on a polygon facing the
// screen (a sprite) x and 1/Z stay the same on every row and with them the ends, and where u/Z
// stays on both sides too only v is left to work out.
template <bool Depth>
struct RowMemo {
    __m128i left = _mm_setzero_si128(), right = _mm_setzero_si128();
    int known = 0;  // the lanes of left and right that hold a row's inputs (none before the first)
    RowEnds ends;
    RowUv uv;
    // The first row's quotients worked out from the walkers' first vertices, and those vertices.
    __m128 guess = _mm_setzero_ps(), guessLeft = _mm_setzero_ps(), guessRight = _mm_setzero_ps();
    bool guessed = false;

    // On a polygon whose sides start straight down in x and 1/Z (a sprite) the walkers are at
    // their first vertices' x and 1/Z on the first row, whose quotients then follow from the
    // vertices alone: worked out beside the edges' set-ups they need not wait for the walkers.
    // The walkers are checked before the guess is taken.
    void guessFirst(const TexturedWalker& l, const TexturedWalker& r, const ScreenPolygon& p) {
        if (l.from < 0 || r.from < 0) return;
        guessLeft = _mm_load_ps(p.at[l.from]), guessRight = _mm_load_ps(p.at[r.from]);
        guess = rowQuotients(guessLeft, guessRight);
        guessed = true;
    }

    // Brings ends and uv to the row whose walkers are at `l` and `r`; true where the row has a
    // span and repeats the last row in all but v/Z.
    [[gnu::always_inline]] bool moveTo(__m128 l, __m128 r) {
        constexpr int X = 1, U = 2, IZ = 8;  // lanes of the walkers
        const __m128i lb = _mm_castps_si128(l), rb = _mm_castps_si128(r);
        const __m128i equal = _mm_and_si128(_mm_cmpeq_epi32(lb, left), _mm_cmpeq_epi32(rb, right));
        const int same = known & _mm_movemask_ps(_mm_castsi128_ps(equal));
        const bool first = known == 0;
        left = lb, right = rb, known = X | U | IZ;
        const bool sameEnds = (same & (X | IZ)) == (X | IZ);
        if (!sameEnds) {
            const bool fromGuess = first && guessed && sameXAndDepth(l, guessLeft) && sameXAndDepth(r, guessRight);
            ends = rowEnds<Depth>(l, r, [&] { return fromGuess ? guess : rowQuotients(l, r); });
        }
        if (ends.count <= 0) return false;
        // With the same ends the last row had a span, and uv holds it.
        if (sameEnds && (same & U)) {
            rowV(uv, ends, l, r);
            return true;
        }
        uv = rowUv(ends, l, r);
        return false;
    }
};

// The walkers' first edges, inline: on the small polygons most are (sprites of a few pixels) the
// two first set-ups are much of the scan, and inline they overlap. Each walker notes the vertex
// its first edge starts at.
template <bool Leftward>
[[gnu::always_inline]] inline void startOn(TexturedWalker& w, int r, const ScreenPolygon& p) {
    walkOn(w, r, p, Leftward, [](TexturedWalker& walker, const ScreenPolygon& q, int from, int to, float prestep) {
        walker.from = from;
        setupTextured(walker, q, from, to, prestep);
    });
}

template <bool Depth>
void texturedScan(const ScreenPolygon& polygon) {
    TexturedWalker left, right;
    left.index = right.index = polygon.rows.top;
    left.endRow = right.endRow = polygon.rows.first;
    TexturedSpan spans[SpanBatch];
    int batched = 0;
    const SpanKernel kernel = spanKernel<Depth>();
    const ptrdiff_t pitch = dev.targetPitch;
    RowMemo<Depth> memo;
    uint8_t* pixels = nullptr;
    [[maybe_unused]] uint32_t* depth = nullptr;
    // The row's span from the memo, to the filler or into the batch.
    const auto take = [&] {
        const RowEnds& e = memo.ends;
        TexturedSpan& s = spans[batched];
        s.destination = pixels + e.offset;
        s.count = e.count;
        s.u = memo.uv.u, s.v = memo.uv.v, s.du = memo.uv.du, s.dv = memo.uv.dv;
        if constexpr (Depth) s.z = e.z, s.dz = e.dz, s.depth = depth + e.first;
        else s.z = 0, s.dz = 0, s.depth = nullptr;
        if (kernel.kernel && e.count < kernel.shortest) {
            fillSpan<Depth>(s);
        } else if (++batched == SpanBatch) {
            fillSpans<Depth>(spans, batched, kernel.kernel);
            batched = 0;
        }
    };
    startOn<true>(left, polygon.rows.first, polygon);
    startOn<false>(right, polygon.rows.first, polygon);
    memo.guessFirst(left, right, polygon);
    for (int r = polygon.rows.first, end = polygon.rows.end; r < end;) {
        advance(left, r, polygon, true, setupTextured);
        advance(right, r, polygon, false, setupTextured);
        // Up to the next vertex on either side the walkers stay on their edges (a walker past
        // its last vertex stays where it is).
        const int start = r, stop = std::max(r + 1, std::min({left.endRow, right.endRow, end}));
        __m128 l = left.at, rt = right.at;
        const __m128 lStep = left.step, rStep = right.step;
        pixels = dev.targetPixels + size_t(r) * dev.targetPitch;
        if constexpr (Depth) depth = dev.depthBuffer.get() + size_t(r) * dev.targetWidth;
        const auto nextRow = [&] {
            l = _mm_add_ps(l, lStep), rt = _mm_add_ps(rt, rStep);
            pixels += pitch;
            if constexpr (Depth) depth += dev.targetWidth;
        };
        bool settled = false;
        for (; r < stop && !settled; ++r) {
            settled = memo.moveTo(l, rt) && r > start;
            if (memo.ends.count > 0) take();
            nextRow();
        }
        // A walker lane that came out of a step the same as it went in stays so on the rest of
        // the edge (the same sum again): from here only v moves on. The memo keeps the settled
        // row's lanes, which but for v/Z (never compared) are those of every row after it.
        for (; r < stop; ++r) {
            rowV(memo.uv, memo.ends, l, rt);
            take();
            nextRow();
        }
        left.at = l, right.at = rt;
    }
    fillSpans<Depth>(spans, batched, kernel.kernel);
}

// ---- flat ----

// x in 16.16 with its integer part the ceiling of the edge's x; z (depth walker) in 16.16.
struct FlatWalker {
    int index = 0, endRow = 0;
    int32_t x = 0, dx = 0;
    int64_t z = 0, dz = 0;
};

// The set-up of a flat walker, in its four steps: the edge's x step per row in 16.16 from its
// differences, its x on the walker's first row `prestep` rows below the edge's start at ax,
// and (depth walker) its depth step and depth there.
int32_t flatSlope(float dx, float dy) { return int32_t(stepRound(dx / dy * 65536)); }

// Evaluated in double: in single precision x × 65536 + 65535.5 rounds to the next integer
// from x = 128 on, and the integer part would no longer be the ceiling.
int32_t flatStartX(float ax, float prestep, int32_t dx) {
    const double x = double(ax) * 65536.0 + double(prestep) * double(dx) + 65535.5;
    return (x > -2147483648.0 && x < 2147483647.0) ? int32_t(x) : 0;
}

int64_t flatDepthStep(int32_t dx) { return depthRound(float(dx) * dZdx + dZdy * 65536); }

int64_t flatStartDepth(float az, float prestep, int64_t dz) { return depthRound(az * 65536 + prestep * float(dz)); }

template <bool Depth>
void setupFlat(FlatWalker& w, const VertexPolygon& p, int from, int to, float prestep) {
    const Vertex& a = *p.list[from];
    const Vertex& b = *p.list[to];
    w.dx = flatSlope(b.x - a.x, b.y - a.y);
    w.x = flatStartX(a.x, prestep, w.dx);
    if constexpr (Depth) {
        w.dz = flatDepthStep(w.dx);
        w.z = flatStartDepth(a.z, prestep, w.dz);
    }
}

// Depth plane gradients from three vertices; false when they are on one line.
bool planeGradients(const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    const float a = v0.x - v1.x, b = v0.x - v2.x, c1 = v0.y - v1.y, c2 = v0.y - v2.y;
    const float det = a * c2 - b * c1;
    if (!(det != 0)) return false;
    const float e = 1 / det;
    dZdx = e * (c2 * (v0.z - v1.z) - c1 * (v0.z - v2.z));
    dZdy = -e * (b * (v0.z - v1.z) - a * (v0.z - v2.z));
    return true;
}

// The depth plane of a polygon into dZdx, dZdy and the device's step; false when it has none.
bool flatDepthPlane(int count, Vertex* const* list) {
    // The first three vertices give the plane; when they lie on one line (a clip vertex that
    // coincides with its neighbour) the first triple off a line from V0 is taken instead.
    bool found = planeGradients(*list[0], *list[1], *list[2]);
    for (int i = 1; !found && i < count; ++i)
        for (int j = i + 1; !found && j < count; ++j) found = planeGradients(*list[0], *list[i], *list[j]);
    if (found) dev.dzDx = depthStep(dZdx * 65536);
    return found;
}

// Whether the next `rows` rows of two walkers on fixed edges give no span: the right x is never
// past the left one (both step linearly, so the ends decide) and neither x leaves 32 bits.
bool noSpanOver(const FlatWalker& left, const FlatWalker& right, int rows) {
    const auto last = [rows](const FlatWalker& w) { return int64_t(w.x) + int64_t(rows - 1) * w.dx; };
    const auto fits = [](int64_t x) { return x >= INT32_MIN && x <= INT32_MAX; };
    const int64_t leftLast = last(left), rightLast = last(right);
    return fits(leftLast) && fits(rightLast) && right.x <= left.x && rightLast <= leftLast;
}

// What a flat polygon's spans are drawn with, read from the device once a polygon.
struct FlatTarget {
    uint8_t* pixels;
    size_t pitch, bytesPerPixel;
    uint32_t* depth;
    size_t width;
    int left, right;     // the span limits
    int32_t zPerColumn;  // 8.8 fraction of a pixel times the depth step
    FlatFiller filler;
    FlatDepthFiller depthFiller;
    // The depth-tested spans of FlatDepthKernelSpan pixels and more go to the vector kernel, where
    // there is one, in the filler's place; with the plain 32-bit filler the shorter ones are done
    // here as that filler does them.
    FlatDepthKernel kernel;
    bool shortHere;
    uint32_t epoch, colour;
};

FlatTarget flatTarget() {
    const FlatDepthKernel kernel = dev.routing.flatDepthKernel;
    return {dev.targetPixels,
            size_t(dev.targetPitch),
            size_t(dev.targetBytesPerPixel),
            dev.depthBuffer.get(),
            size_t(dev.targetWidth),
            dev.spanLeft,
            dev.spanRight,
            dev.dzDx >> 8,
            dev.routing.flatFiller,
            dev.routing.flatDepthFiller,
            kernel,
            kernel && dev.routing.flatDepthFiller == spanFlat32Z,
            dev.depthEpoch,
            dev.color32};
}

// The spans of rows r to stop between two walkers on fixed edges, which step on by a row each.
// (In the scan's code, which keeps the walkers in registers.)
template <bool Depth>
[[gnu::always_inline]] inline void flatRowsBetween(FlatWalker& left, FlatWalker& right, int r, int stop,
                                                    const FlatTarget& t) {
    int32_t lx = left.x, rx = right.x;
    const int32_t ldx = left.dx, rdx = right.dx;
    int64_t lz = left.z;
    const int64_t ldz = left.dz;
    uint8_t* rowPixels = t.pixels + size_t(r) * t.pitch;
    [[maybe_unused]] uint32_t* rowDepth = Depth ? t.depth + size_t(r) * t.width : nullptr;
    for (; r < stop; ++r) {
        // Without depth the span starts one column right of where the others start.
        const int first = std::max((lx >> 16) + (Depth ? 0 : 1), t.left);
        const int last = std::min((rx >> 16) + (Depth ? 0 : 1), t.right);
        if (const int n = last - first; n > 0) {
            uint8_t* dst = rowPixels + size_t(first) * t.bytesPerPixel;
            if constexpr (Depth) {
                // Sub-pixel correction by the fraction of the left edge's x.
                const uint32_t z = flatDepth(lz + int64_t(255 - ((uint32_t(lx) >> 8) & 0xFF)) * t.zPerColumn);
                uint32_t* depth = rowDepth + first;
                if (t.kernel && n >= FlatDepthKernelSpan)
                    t.kernel(reinterpret_cast<uint32_t*>(dst), depth, n, t.epoch | (z >> 16), t.colour);
                else if (t.shortHere)
                    flatDepthRun(reinterpret_cast<uint32_t*>(dst), depth, n, t.epoch | (z >> 16), t.colour);
                else
                    t.depthFiller(dst, depth, n, z);
            } else {
                t.filler(dst, n);
            }
        }
        lx += ldx, rx += rdx;
        rowPixels += t.pitch;
        if constexpr (Depth) lz += ldz, rowDepth += t.width;
    }
    left.x = lx, right.x = rx;
    if constexpr (Depth) left.z = lz;
}

// The rows of a polygon between its walkers. `edges.advance(w, r, leftward)` moves a walker on to
// the edge that covers row r when it has left its own; only the left walker's depth is used.
template <bool Depth, class Edges>
void flatScan(const Edges& edges, PolygonRows rows) {
    FlatWalker left, right;
    left.index = right.index = rows.top;
    left.endRow = right.endRow = rows.first;
    // Moves the walkers on to row r and finds the rows up to the next vertex (or r alone, where a
    // walker is left past its last edge), which stay on the two edges. Polygons wound the other
    // way round give no span on any row: false, and their rows are stepped over at once.
    int stop = 0;
    const auto mayHaveSpans = [&](int r) {
        edges.advance(left, r, true);
        edges.advance(right, r, false);
        stop = std::max(std::min({left.endRow, right.endRow, rows.end}), r + 1);
        const int n = stop - r;
        if (n <= 1 || !noSpanOver(left, right, n)) return true;
        left.x = int32_t(uint32_t(left.x) + uint32_t(n) * uint32_t(left.dx));
        right.x = int32_t(uint32_t(right.x) + uint32_t(n) * uint32_t(right.dx));
        if constexpr (Depth) left.z += int64_t(n) * left.dz;
        return false;
    };
    int r = rows.first;
    while (r < rows.end && !mayHaveSpans(r)) r = stop;
    if (r >= rows.end || !edges.beforeSpans(left, r)) return;
    const FlatTarget target = flatTarget();
    for (bool spans = true;; spans = mayHaveSpans(r)) {
        if (spans) flatRowsBetween<Depth>(left, right, r, stop, target);
        r = stop;
        if (r >= rows.end) return;
    }
}

// The edges of a polygon's vertex records, set up when a walker reaches them.
template <bool Depth>
struct RecordEdges {
    const VertexPolygon& polygon;
    void advance(FlatWalker& w, int r, bool leftward) const {
        Manta::advance(w, r, polygon, leftward, leftward ? setupFlat<Depth> : setupFlat<false>);
    }
    bool beforeSpans(FlatWalker&, int) const { return true; }  // the plane is set up before the scan
};

// ---- flat, from lanes ----

// The integer parts of four doubles, two in each vector, inside (−2^31, 2^31 − 1), 0 for the
// others and NaN: what rowRound makes of its sums.
__m128i truncatedInside(__m128d low, __m128d high) {
    const auto half = [](__m128d v) {
        const __m128d inside =
            _mm_and_pd(_mm_cmpgt_pd(v, _mm_set1_pd(-2147483648.0)), _mm_cmplt_pd(v, _mm_set1_pd(2147483647.0)));
        return _mm_cvttpd_epi32(_mm_and_pd(v, inside));
    };
    return _mm_unpacklo_epi64(half(low), half(high));
}

// rowRound of the four lanes.
__m128i rowRoundLanes(__m128 values) {
    const __m128d bias = _mm_set1_pd(double(0.99999988f));
    return truncatedInside(_mm_add_pd(_mm_cvtps_pd(values), bias),
                           _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(values, values)), bias));
}

// stepRound of the first `count` lanes; where one leaves 32 bits all take the scalar path.
__m128i stepRoundLanes(int count, __m128 values) {
    const __m128d bias = _mm_set1_pd(double(0.49999991f));
    const __m128d low = _mm_add_pd(_mm_cvtps_pd(values), bias);
    const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(values, values)), bias);
    const auto inside = [](__m128d v) {
        return _mm_movemask_pd(
            _mm_and_pd(_mm_cmpgt_pd(v, _mm_set1_pd(-2147483649.0)), _mm_cmplt_pd(v, _mm_set1_pd(2147483648.0))));
    };
    if (((inside(low) | inside(high) << 2) | ~((1 << count) - 1)) == -1)
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
    alignas(16) float v[4];
    _mm_store_ps(v, values);
    return _mm_setr_epi32(int(stepRound(v[0])), int(stepRound(v[1])), int(stepRound(v[2])), int(stepRound(v[3])));
}

// Lane i's neighbour i − 1, the first lane's the last.
__m128i previousLanes(int count, __m128i v) {
    return count == 4 ? _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 1, 0, 3)) : _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 0, 2));
}

__m128i maxLanes(__m128i a, __m128i b) {
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}

// flatStartX of the lanes.
__m128i startXLanes(__m128 x, __m128 prestep, __m128i dx) {
    const __m128d scale = _mm_set1_pd(65536.0), half = _mm_set1_pd(65535.5);
    const auto at = [&](__m128d ax, __m128d p, __m128d d) {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(ax, scale), _mm_mul_pd(p, d)), half);
    };
    return truncatedInside(
        at(_mm_cvtps_pd(x), _mm_cvtps_pd(prestep), _mm_cvtepi32_pd(dx)),
        at(_mm_cvtps_pd(_mm_movehl_ps(x, x)), _mm_cvtps_pd(_mm_movehl_ps(prestep, prestep)),
           _mm_cvtepi32_pd(_mm_shuffle_epi32(dx, _MM_SHUFFLE(1, 0, 3, 2)))));
}

// A triangle or quad as the flat walkers set it up from its lanes: its vertices, the row each
// one ends an edge on, and every edge's x step worked out at once, each by the operations
// setupFlat applies to one edge. Edge i runs from vertex i to the next; walked backwards it
// has the same step (both differences only change sign).
struct FlatLanes {
    int count = 0;
    Vertex* const* list = nullptr;
    PolygonRows rows;
    alignas(16) float x[4], ys[4], z[4];
    alignas(16) int32_t endRow[4];  // rowRound of the vertex's y
    alignas(16) int32_t dx[4];      // edge i's x step
    // A walker reaches the edges from vertex i on row start[i], the vertex's first row or the
    // polygon's, where its side of the polygon runs downwards; its x there, forwards along edge i
    // and backwards along edge i − 1 (a walker that comes to the vertex on another row works
    // its x out then).
    alignas(16) int32_t start[4], leftX[4], rightX[4];
    // Depth is set up only once a row may have a span: most polygons facing away have none.
    // Until then the left walker's last set-up is kept, from vertex leftFrom on row leftRow.
    bool depthReady = false;
    int leftFrom = 0, leftRow = 0;

    float y(int i) const { return ys[i]; }
};

int endRowOf(const FlatLanes& e, int i) { return e.endRow[i]; }

[[gnu::always_inline]] inline void setupFlatLanes(FlatLanes& e, const ProjectedLanes& lanes, __m128 edgeX,
                                                   __m128 edgeY) {
    _mm_store_ps(e.x, lanes.x), _mm_store_ps(e.ys, lanes.y), _mm_store_ps(e.z, lanes.z);
    const __m128i endRow = rowRoundLanes(lanes.y);
    _mm_store_si128(reinterpret_cast<__m128i*>(e.endRow), endRow);
    const __m128i dx = stepRoundLanes(e.count, _mm_mul_ps(_mm_div_ps(edgeX, edgeY), _mm_set1_ps(65536)));
    _mm_store_si128(reinterpret_cast<__m128i*>(e.dx), dx);
    const __m128i start = maxLanes(endRow, _mm_set1_epi32(e.rows.first));
    _mm_store_si128(reinterpret_cast<__m128i*>(e.start), start);
    const __m128 prestep = _mm_sub_ps(_mm_cvtepi32_ps(start), lanes.y);
    _mm_store_si128(reinterpret_cast<__m128i*>(e.leftX), startXLanes(lanes.x, prestep, dx));
    _mm_store_si128(reinterpret_cast<__m128i*>(e.rightX), startXLanes(lanes.x, prestep, previousLanes(e.count, dx)));
}

// The left walker's depth step and depth on an edge from vertex `from` set up on row `row`.
void setupLeftDepth(FlatWalker& left, const FlatLanes& e, int from, int row) {
    left.dz = flatDepthStep(e.dx[from]);
    left.z = flatStartDepth(e.z[from], float(row) - e.y(from), left.dz);
}

// Sets a walker up on the edge from vertex `from` to `next` on row r as setupFlat would, from the
// lanes.
template <bool Depth>
[[gnu::always_inline]] inline void setupFromLanes(FlatWalker& w, FlatLanes& e, int from, int next, int r, float prestep,
                                                   bool leftward) {
    w.dx = e.dx[leftward ? from : next];
    w.x = r == e.start[from] ? (leftward ? e.leftX[from] : e.rightX[from]) : flatStartX(e.x[from], prestep, w.dx);
    if (Depth && leftward) {
        if (e.depthReady) setupLeftDepth(w, e, from, r);
        else e.leftFrom = from, e.leftRow = r;
    }
}

template <bool Depth>
struct LaneEdges {
    FlatLanes& lanes;
    // In the scan's own code, which moves a walker on a few times a polygon.
    void advance(FlatWalker& w, int r, bool leftward) const {
        if (w.endRow > r) return;
        FlatLanes& e = lanes;
        walkOn(w, r, e, leftward, [&e, r, leftward](FlatWalker& walker, const FlatLanes&, int from, int next,
                                                     float prestep) {
            setupFromLanes<Depth>(walker, e, from, next, r, prestep, leftward);
        });
    }
    // Before the first rows walked: the depth plane (none, and nothing is drawn), and the left
    // walker's depth as its set-up and the rows stepped over since would have left it.
    bool beforeSpans(FlatWalker& left, int r) const {
        if constexpr (Depth) {
            if (!flatDepthPlane(lanes.count, lanes.list)) return false;
            lanes.depthReady = true;
            setupLeftDepth(left, lanes, lanes.leftFrom, lanes.leftRow);
            left.z += int64_t(r - lanes.leftRow) * left.dz;
        }
        return true;
    }
};

template <bool Depth>
void flatScanInLanes(int count, Vertex* const* list, PolygonRows rows, const ProjectedLanes& lanes, __m128 edgeX,
                     __m128 edgeY) {
    FlatLanes e;
    e.count = count, e.list = list, e.rows = rows;
    setupFlatLanes(e, lanes, edgeX, edgeY);
    flatScan<Depth>(LaneEdges<Depth>{e}, rows);
}

// ---- flat split ----

void splitAt(int count, Vertex** list, int level) {
    int longest = 0;
    float longest2 = -1;
    for (int i = 0; i < count; ++i) {
        const Vertex& a = *list[i];
        const Vertex& b = *list[forward(i, count)];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float d2 = dx * dx + dy * dy;
        if (d2 > longest2) longest2 = d2, longest = i;
    }
    if (!(longest2 > 4096) || count + 1 > MaxPolygon) {  // edges up to 64 pixels stay whole
        dev.flatSetup(count, list);
        return;
    }
    const int s = longest, e = forward(longest, count);
    const Vertex& S = *list[s];
    const Vertex& E = *list[e];
    const float dx = E.x - S.x, dy = E.y - S.y;
    const float slope = dy != 0 ? dx / dy : 0;
    int apex = -1;
    float apexDistance = 0;
    for (int i = 0; i < count; ++i) {
        if (i == s || i == e) continue;
        const float h = S.x + slope * (list[i]->y - S.y) - list[i]->x;
        if (h * h > apexDistance) apexDistance = h * h, apex = i;
    }
    if (apex < 0) {  // no vertex off the edge: nothing to split towards
        dev.flatSetup(count, list);
        return;
    }

    // The midpoint lives on this level's stack: a split tree has more of them than the
    // clip buffer holds.
    Vertex mid;
    if (std::fabs(dy) >= std::fabs(dx)) dev.routing.edgeIntersectY(S, E, S.y + dy / 2, mid);
    else dev.routing.edgeIntersectX(S, E, S.x + dx / 2, mid);
    mid.edge = 1;

    Vertex* first[MaxPolygon];
    Vertex* second[MaxPolygon];
    int n1 = 0, n2 = 0;
    for (int i = apex;; i = forward(i, count)) {
        first[n1++] = list[i];
        if (i == s) break;
    }
    first[n1++] = &mid;
    second[n2++] = &mid;
    for (int i = e;; i = forward(i, count)) {
        second[n2++] = list[i];
        if (i == apex) break;
    }
    if (level + 1 < 6) {
        splitAt(n1, first, level + 1);
        splitAt(n2, second, level + 1);
    } else {
        dev.flatSetup(n1, first);
        dev.flatSetup(n2, second);
    }
}

}  // namespace

// ---- polygon routines ----

namespace {

// What the polygon routines work out from a projected triangle or quad in vector lanes, each
// value by the float operations the routines apply to the vertex records.

// Lane i's neighbour i + 1, the last lane's the first.
__m128 nextLanes(int count, __m128 v) {
    return count == 4 ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 3, 2, 1)) : _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1));
}

// degenerate: the edges' cross products in lanes, summed in order.
bool degenerateInLanes(int count, __m128 x, __m128 y) {
    alignas(16) float cross[4];
    _mm_store_ps(cross, _mm_sub_ps(_mm_mul_ps(x, nextLanes(count, y)), _mm_mul_ps(nextLanes(count, x), y)));
    float twiceArea = 0;
    for (int i = 0; i < count; ++i) twiceArea += cross[i];
    return !(twiceArea != 0);
}

// findRows for finite y: the first lane of the least y and the first of the greatest.
PolygonRows rowsInLanes(int count, __m128 y) {
    // A fourth lane of a triangle repeats the first: it is neither less nor greater.
    const __m128 ys = count == 4 ? y : _mm_shuffle_ps(y, y, _MM_SHUFFLE(0, 2, 1, 0));
    const auto across = [ys](auto pick) {
        const __m128 pairs = pick(ys, _mm_shuffle_ps(ys, ys, _MM_SHUFFLE(2, 3, 0, 1)));
        return pick(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 0, 3, 2)));
    };
    const __m128 least = across([](__m128 a, __m128 b) { return _mm_min_ps(a, b); });
    const __m128 greatest = across([](__m128 a, __m128 b) { return _mm_max_ps(a, b); });
    const int top = std::countr_zero(unsigned(_mm_movemask_ps(_mm_cmpeq_ps(ys, least))));
    const int bottom = std::countr_zero(unsigned(_mm_movemask_ps(_mm_cmpeq_ps(ys, greatest))));
    return rowsBetween(top, bottom, _mm_cvtss_f32(least), _mm_cvtss_f32(greatest));
}

// Each record of a triangle or quad takes its lane of z, u and v, the records in order (a record
// listed twice keeps its later lanes, as one at a time would leave it).
void storeRecords(int count, Vertex* const* list, __m128 z, __m128 u, __m128 v) {
    static_assert(offsetof(Vertex, v) == offsetof(Vertex, u) + 4);
    const __m128 uvLow = _mm_unpacklo_ps(u, v), uvHigh = _mm_unpackhi_ps(u, v);
    const auto uv = [&](int i) { return reinterpret_cast<__m64*>(&list[i]->u); };
    _mm_storel_pi(uv(0), uvLow), _mm_storeh_pi(uv(1), uvLow), _mm_storel_pi(uv(2), uvHigh);
    _mm_store_ss(&list[0]->z, z), _mm_store_ss(&list[1]->z, _mm_shuffle_ps(z, z, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(&list[2]->z, _mm_movehl_ps(z, z));
    if (count > 3) {
        _mm_storeh_pi(uv(3), uvHigh);
        _mm_store_ss(&list[3]->z, _mm_shuffle_ps(z, z, _MM_SHUFFLE(3, 3, 3, 3)));
    }
}

// The textured scan of a triangle or quad whose rows are found, from its lanes: z := 1/z,
// u := u·(1/z), v := v·(1/z) give the values linear on the screen the scan walks, and the same
// step again is what the records are left with. Those are stored before the scan, which does not
// read the records: so their division runs beside the scan's own instead of after it.
void scanTexturedLanes(ScreenPolygon& polygon, Vertex* const* list, __m128 x, __m128 y, __m128 z, __m128 u,
                       __m128 v) {
    const __m128 iz = _mm_div_ps(_mm_set1_ps(1), z);
    const __m128 uz = _mm_mul_ps(u, iz), vz = _mm_mul_ps(v, iz);
    __m128 at0 = x, at1 = uz, at2 = vz, at3 = iz;
    _MM_TRANSPOSE4_PS(at0, at1, at2, at3);
    _mm_store_ps(polygon.at[0], at0), _mm_store_ps(polygon.at[1], at1);
    _mm_store_ps(polygon.at[2], at2), _mm_store_ps(polygon.at[3], at3);
    _mm_storeu_ps(polygon.screenY, y);
    const __m128 back = _mm_div_ps(_mm_set1_ps(1), iz);
    storeRecords(polygon.count, list, back, _mm_mul_ps(uz, back), _mm_mul_ps(vz, back));
    dev.routing.texturedScanner(polygon);
}

// The same for any number of vertices, one by one.
void scanTexturedOneByOne(ScreenPolygon& polygon, Vertex* const* list) {
    for (int i = 0; i < polygon.count; ++i) {
        const Vertex& r = *list[i];
        const float t = 1 / r.z;
        float* at = polygon.at[i];
        at[0] = r.x, at[1] = r.u * t, at[2] = r.v * t, at[3] = t;
        polygon.screenY[i] = r.y;
    }
    dev.routing.texturedScanner(polygon);
    for (int i = 0; i < polygon.count; ++i) {
        Vertex& r = *list[i];
        const float* at = polygon.at[i];
        const float t = 1 / at[3];
        r.u = at[1] * t, r.v = at[2] * t, r.z = t;
    }
}

// What the flat set-up does with a polygon that is not degenerate, whose rows are known.
void flatRows(const VertexPolygon& polygon) {
    if (polygon.rows.first < polygon.rows.end) dev.flatScanner(polygon);
}

void flatDepthRows(const VertexPolygon& polygon) {
    if (polygon.rows.first < polygon.rows.end && flatDepthPlane(polygon.count, polygon.list)) dev.flatScanner(polygon);
}

}  // namespace

int texturedPolygon(int count, Vertex** list) {
    if (count > ScreenPolygon::Capacity || degenerate(count, list)) return 0;
    ScreenPolygon polygon;
    polygon.count = count;
    polygon.rows = findRows(count, list);
    if (polygon.rows.first >= polygon.rows.end) return 0;
    if (count <= 4)
        scanTexturedLanes(polygon, list, fieldLanes(count, list, &Vertex::x, 0), fieldLanes(count, list, &Vertex::y, 0),
                          fieldLanes(count, list, &Vertex::z, 1), fieldLanes(count, list, &Vertex::u, 0),
                          fieldLanes(count, list, &Vertex::v, 0));
    else
        scanTexturedOneByOne(polygon, list);
    return 0;
}

void texturedPolygonInLanes(int count, Vertex** list, const ProjectedLanes& lanes) {
    if (degenerateInLanes(count, lanes.x, lanes.y)) return;
    ScreenPolygon polygon;
    polygon.count = count;
    polygon.rows = rowsInLanes(count, lanes.y);
    if (polygon.rows.first >= polygon.rows.end) return;
    scanTexturedLanes(polygon, list, lanes.x, lanes.y, lanes.z, lanes.u, lanes.v);
}

void texturedSpans(const ScreenPolygon& polygon) { texturedScan<false>(polygon); }
void texturedDepthSpans(const ScreenPolygon& polygon) { texturedScan<true>(polygon); }

int flatPolygonSplit(int count, Vertex** list) {
    if (degenerate(count, list)) return 0;
    splitAt(count, list, 0);
    return 0;
}

void flatPolygonInLanes(int count, Vertex** list, const ProjectedLanes& lanes) {
    if (degenerateInLanes(count, lanes.x, lanes.y)) return;
    // Edges of more than 64 pixels (or a hooked set-up) take the split.
    const __m128 dx = _mm_sub_ps(nextLanes(count, lanes.x), lanes.x);
    const __m128 dy = _mm_sub_ps(nextLanes(count, lanes.y), lanes.y);
    const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
    const bool longEdge = (_mm_movemask_ps(_mm_cmpgt_ps(d2, _mm_set1_ps(4096))) & ((1 << count) - 1)) != 0;
    const bool depth = dev.flatSetup == flatDepthPolygon;
    if (longEdge || (!depth && dev.flatSetup != flatPolygon)) {
        splitAt(count, list, 0);
        return;
    }
    const VertexPolygon polygon{count, list, rowsInLanes(count, lanes.y)};
    if (polygon.rows.first >= polygon.rows.end) return;
    // The device's own scan converters walk the edges set up from the lanes.
    if (dev.flatScanner == (depth ? flatDepthSpans : flatSpans))
        (depth ? flatScanInLanes<true> : flatScanInLanes<false>)(count, list, polygon.rows, lanes, dx, dy);
    else if (!depth || flatDepthPlane(count, list))
        dev.flatScanner(polygon);
}

int flatPolygon(int count, Vertex** list) {
    if (degenerate(count, list)) return 0;
    flatRows({count, list, findRows(count, list)});
    return 0;
}

int flatDepthPolygon(int count, Vertex** list) {
    if (degenerate(count, list)) return 0;
    flatDepthRows({count, list, findRows(count, list)});
    return 0;
}

void flatSpans(const VertexPolygon& polygon) { flatScan<false>(RecordEdges<false>{polygon}, polygon.rows); }
void flatDepthSpans(const VertexPolygon& polygon) { flatScan<true>(RecordEdges<true>{polygon}, polygon.rows); }

int outlinePolygon(int count, Vertex** list) {
    for (int i = 0; i < count; ++i) {
        const Vertex& a = *list[i];
        const Vertex& b = *list[forward(i, count)];
        if (a.edge) line2D(a.x, a.y, b.x, b.y);
    }
    return 0;
}

int outlineLines3D(int count, Vertex** list) {
    for (int i = 0; i < count; ++i) {
        const Vertex& a = *list[i];
        const Vertex& b = *list[forward(i, count)];
        if (a.edge) line3D(a.x, a.y, a.z, b.x, b.y, b.z);
    }
    return 0;
}

// ---- lines ----

void line3D(float x0, float y0, float z0, float x1, float y1, float z1) {
    // Near: Z = 1, x and y linear in Z.
    if (z0 < 1 && z1 < 1) return;
    if (z0 < 1) {
        const float t = (1 - z0) / (z1 - z0);
        x0 += t * (x1 - x0), y0 += t * (y1 - y0), z0 = 1;
    } else if (z1 < 1) {
        const float t = (1 - z1) / (z0 - z1);
        x1 += t * (x0 - x1), y1 += t * (y0 - y1), z1 = 1;
    }
    // Far: Z = 65535, the largest 16-bit depth.
    constexpr float farZ = 65535;
    if (z0 > farZ && z1 > farZ) return;
    if (z0 > farZ) {
        const float t = (farZ - z0) / (z1 - z0);
        x0 += t * (x1 - x0), y0 += t * (y1 - y0), z0 = farZ;
    } else if (z1 > farZ) {
        const float t = (farZ - z1) / (z0 - z1);
        x1 += t * (x0 - x1), y1 += t * (y0 - y1), z1 = farZ;
    }
    Vertex a, b;
    a.x = x0, a.y = y0, a.z = z0;
    b.x = x1, b.y = y1, b.z = z1;
    projectVertex(a);
    projectVertex(b);
    line2D(a.x, a.y, b.x, b.y);
}

void line2D(float fx0, float fy0, float fx1, float fy1) {
    if (!std::isfinite(fx0) || !std::isfinite(fy0) || !std::isfinite(fx1) || !std::isfinite(fy1)) return;
    // The inner rectangle keeps the filler's neighbour pixel inside the viewport, and the
    // viewport may reach past the right and bottom of the target (viewport clamps each
    // argument, not x + w): the rectangle is cut to the target as well.
    const double left = double(std::max(dev.viewLeft, 0.0f)) + 1;
    const double right = double(std::min(dev.viewRight, float(dev.targetWidth))) - 2;
    const double top = double(std::max(dev.viewTop, 0.0f)) + 1;
    const double bottom = double(std::min(dev.viewBottom, float(dev.targetHeight))) - 2;
    const auto code = [&](double x, double y) {
        return (x < left ? 8 : 0) | (x > right ? 4 : 0) | (y < top ? 2 : 0) | (y > bottom ? 1 : 0);
    };
    // In double the products of two float-sized differences cannot overflow (in float ends
    // around 1e19 pixels away give inf, then inf / inf = NaN, which no outcode bit catches).
    double x0 = fx0, y0 = fy0, x1 = fx1, y1 = fy1;
    int c0 = code(x0, y0), c1 = code(x1, y1);
    // Each move clears the highest bit of one end; eight moves cover both ends.
    for (int moves = 0; moves <= 8; ++moves) {
        if (c0 & c1) return;
        if ((c0 | c1) == 0) {
            const float ex0 = float(x0), ey0 = float(y0), ex1 = float(x1), ey1 = float(y1);
            if (std::isfinite(ex0) && std::isfinite(ey0) && std::isfinite(ex1) && std::isfinite(ey1))
                lineScan(ex0, ey0, ex1, ey1);
            return;
        }
        const bool firstEnd = c0 != 0;
        double& x = firstEnd ? x0 : x1;
        double& y = firstEnd ? y0 : y1;
        const double ox = firstEnd ? x1 : x0, oy = firstEnd ? y1 : y0;
        const int c = firstEnd ? c0 : c1;
        if (c & 8) y += (oy - y) * (left - x) / (ox - x), x = left;
        else if (c & 4) y += (oy - y) * (right - x) / (ox - x), x = right;
        else if (c & 2) x += (ox - x) * (top - y) / (oy - y), y = top;
        else x += (ox - x) * (bottom - y) / (oy - y), y = bottom;
        (firstEnd ? c0 : c1) = code(x, y);
    }
}

void lineScan(float x0, float y0, float x1, float y1) {
    const float s = (y1 - y0) / (x1 - x0);
    const int bpp = dev.targetBytesPerPixel, pitch = dev.targetPitch;
    if (std::fabs(s) <= 1) {
        if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
        const float slope = (y1 - y0) / (x1 - x0);
        const int cs = rowRound(x0), ce = rowRound(x1);
        const int count = ce - cs;
        if (count <= 0) return;
        const float yy = y0 + (float(cs) - x0) * slope;
        const int row = int(yy);
        const uint32_t fraction = stepRound((yy - float(row)) * 65536);
        const uint32_t step = stepRound(slope * 65536);
        const bool down = slope >= 0;
        uint8_t* dst = dev.targetPixels + ptrdiff_t(row) * pitch + ptrdiff_t(cs) * bpp;
        dev.routing.lineFillerShallow(dst, count, fraction, step, down ? bpp + pitch : bpp - pitch,
                                      down ? uint32_t(-0x10000) : 0x10000u);
    } else {
        if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
        const int rs = rowRound(y0), re = rowRound(y1);
        const int count = re - rs;
        if (count <= 0) return;
        const float slope = (x1 - x0) / (y1 - y0);
        const float xx = x0 + (float(rs) - y0) * slope;
        const int column = int(xx);
        const uint32_t fraction = stepRound((xx - float(column)) * 65536);
        const uint32_t step = stepRound(slope * 65536);
        const bool right = int32_t(step) >= 0;
        uint8_t* dst = dev.targetPixels + ptrdiff_t(rs) * pitch + ptrdiff_t(column) * bpp;
        dev.routing.lineFillerSteep(dst, count, fraction, step, right ? pitch + bpp : pitch - bpp,
                                    right ? uint32_t(-0x10000) : 0x10000u);
    }
}

}  // namespace Manta
