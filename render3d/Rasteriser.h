// The software device's drawing stages, shared between primitive assembly (transform, clipping,
// projection) and triangle set-up (polygon routines, scan converters and the line path).
#pragma once

#include <cstdint>

#include <emmintrin.h>

#include "bitmap/PixelLayout.h"
#include "render3d/RenderDevice.h"

namespace Manta {

// The device's colours and line blends work on 8-bit channels; a target layout L with narrower
// fields keeps their high bits and reads them back with zero low bits.
template <class L>
inline uint32_t packChannels(uint32_t r, uint32_t g, uint32_t b) {
    const auto field = [](ChannelField f, uint32_t c) { return ((c >> (8 - f.bits)) & f.max()) << f.shift; };
    return field(L::red, r) | field(L::green, g) | field(L::blue, b);
}

template <class L>
inline void unpackChannels(uint32_t p, uint32_t c[3]) {
    c[0] = L::red.get(p) << (8 - L::red.bits);
    c[1] = L::green.get(p) << (8 - L::green.bits);
    c[2] = L::blue.get(p) << (8 - L::blue.bits);
}

// The bits of L's three colour channels (an alpha field stays out).
template <class L>
inline constexpr uint32_t colourBits = L::red.max() << L::red.shift | L::green.max() << L::green.shift |
                                       L::blue.max() << L::blue.shift;

// Both roundings add their constant in double, the precision the engine was designed for: in single
// precision k + 0.99999988 already rounds up to k + 1 from k = 2 on, and 2.5 + 0.49999991 to 3.

// First pixel row or column a float position covers: the ceiling for the non-negative values
// clipping produces, except that an exact integer k stays k. 0.99999988 is the float below 1.
inline int rowRound(float value) {
    const double biased = double(value) + double(0.99999988f);
    return biased > -2147483648.0 && biased < 2147483647.0 ? int(biased) : 0;
}

// Start values and steps to 16.16 (or any integer): trunc(value + 0.49999991). Values beyond
// the 64-bit range (or NaN, from degenerate input) become 0 instead of undefined behaviour;
// the result keeps the low 32 bits, so large unsigned depths and negative steps both survive.
inline uint32_t stepRound(float value) {
    const double biased = double(value) + double(0.49999991f);
    if (!(biased > -9.0e18 && biased < 9.0e18)) return 0;
    return uint32_t(int64_t(biased));
}

// One field of up to four vertices in vector lanes, `pad` in the lanes past `count`. Built from
// the fields one by one: four stores read back as one vector would wait for the stores to land.
inline __m128 fieldLanes(int count, Vertex* const* list, float Vertex::*field, float pad) {
    const auto at = [&](int i) { return i < count ? list[i]->*field : pad; };
    return _mm_setr_ps(at(0), at(1), at(2), at(3));
}

// The vertex at the top of a polygon (the first of the least y), the one at the bottom (the
// first of the greatest) and the rows the polygon covers, first to end, within the span limits.
struct PolygonRows {
    int top = 0, bottom = 0, first = 0, end = 0;
};

// A polygon as the flat scan converters walk it: its vertex records.
struct VertexPolygon {
    int count;
    Vertex* const* list;
    PolygonRows rows;
    float y(int i) const { return list[i]->y; }
};

// A polygon as the textured scan converters walk it: each vertex's x, u/Z, v/Z and 1/Z in one
// vector, its y apart.
struct ScreenPolygon {
    static constexpr int Capacity = 64;
    int count = 0;
    PolygonRows rows;
    alignas(16) float at[Capacity][4];
    float screenY[Capacity];
    float y(int i) const { return screenY[i]; }
};

// A projected triangle or quad in vector lanes, one vertex a lane: x and y on the screen, Z and
// the scaled u and v as the transform left them.
struct ProjectedLanes {
    __m128 x, y, z, u, v;
};

// Slots of primitive assembly, and the cache rebuild begin performs.
void deviceBegin(int kind);
void deviceVertex(Vertex* v);
void deviceIndexedVertex(Vertex* v, int i);
void deviceIndexedVertexNormal(Vertex* v, int i, int j);
void rebuildCaches();
// Span limits from the viewport, on the sides whose edge stage begin routed.
void clampSpansToViewport();

// Entry stages (after the combined transform) and screen-edge stages.
int projectOnly(int count, Vertex** list);
int nearClipProject(int count, Vertex** list);
int clipTop(int count, Vertex** list);
int clipBottom(int count, Vertex** list);
int clipLeft(int count, Vertex** list);
int clipRight(int count, Vertex** list);
// Without the four edge stages the caller promises polygons inside the viewport; this drops
// the ones that would reach outside the target instead of writing past it.
int targetGuard(int count, Vertex** list);

void projectVertex(Vertex& v);

// Intersection routines, with and without texture coordinates.
void nearIntersectFlat(const Vertex& a, const Vertex& b, float k, Vertex& out);
void nearIntersectTextured(const Vertex& a, const Vertex& b, float k, Vertex& out);
void edgeIntersectYFlat(const Vertex& a, const Vertex& b, float k, Vertex& out);
void edgeIntersectYTextured(const Vertex& a, const Vertex& b, float k, Vertex& out);
void edgeIntersectXFlat(const Vertex& a, const Vertex& b, float k, Vertex& out);
void edgeIntersectXTextured(const Vertex& a, const Vertex& b, float k, Vertex& out);

// Polygon routines and scan converters.
int texturedPolygon(int count, Vertex** list);
void texturedSpans(const ScreenPolygon& polygon);
void texturedDepthSpans(const ScreenPolygon& polygon);
int flatPolygonSplit(int count, Vertex** list);
int flatPolygon(int count, Vertex** list);
int flatDepthPolygon(int count, Vertex** list);
void flatSpans(const VertexPolygon& polygon);
void flatDepthSpans(const VertexPolygon& polygon);
// texturedPolygon and flatPolygonSplit for a triangle or quad whose records hold `lanes` (x and
// y projected), from the lanes: what they work out from the records comes out the same.
void texturedPolygonInLanes(int count, Vertex** list, const ProjectedLanes& lanes);
void flatPolygonInLanes(int count, Vertex** list, const ProjectedLanes& lanes);
int outlinePolygon(int count, Vertex** list);
int outlineLines3D(int count, Vertex** list);

// The line path.
void line3D(float x0, float y0, float z0, float x1, float y1, float z1);
void line2D(float x0, float y0, float x1, float y1);
void lineScan(float x0, float y0, float x1, float y1);

}  // namespace Manta
