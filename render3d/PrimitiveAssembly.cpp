// Primitive assembly: begin routes the attribute word to a chain of stages and picks the span
// fillers; vertex collects and transforms primitives; the chain clips at the near plane in
// transformed space, projects, clips at the viewport edges and hands convex screen polygons on.
#include <algorithm>
#include <bit>
#include <cmath>

#include "app/Exception.h"
#include "render3d/Rasteriser.h"
#include "render3d/SoftwareDevice.h"
#include "render3d/SpanFillers.h"

namespace Manta {

namespace {

SoftwareDevice& dev = softwareDevice;

enum class Path { Outline, Flat, Textured };

// The eighteen attribute words the device draws; every other word is refused at begin.
struct AttributeRoute {
    int word;
    Path path;
    bool depth;
};

// clang-format off
constexpr AttributeRoute attributeRoutes[] = {
    {AttrWire,                                Path::Outline,  false},
    {AttrWire | AttrDepth,                    Path::Outline,  false},  // outlines do not test depth
    {AttrFlat,                                Path::Flat,     false},
    {AttrFlat | AttrDepth,                    Path::Flat,     true},
    {AttrTexture,                             Path::Textured, false},
    {AttrEnvMap,                              Path::Textured, false},
    {AttrTexture | AttrColorKey,              Path::Textured, false},
    {AttrEnvMap | AttrColorKey,               Path::Textured, false},
    {AttrTexture | AttrAdd,                   Path::Textured, false},
    {AttrTexture | AttrLightMul,              Path::Textured, false},
    {AttrTexture | AttrMul,                   Path::Textured, false},
    {AttrTexture | AttrDepth,                 Path::Textured, true},
    {AttrEnvMap | AttrDepth,                  Path::Textured, true},
    {AttrTexture | AttrDepth | AttrColorKey,  Path::Textured, true},
    {AttrEnvMap | AttrDepth | AttrColorKey,   Path::Textured, true},
    {AttrTexture | AttrDepth | AttrAdd,       Path::Textured, true},
    {AttrTexture | AttrDepth | AttrLightMul,  Path::Textured, true},
    {AttrTexture | AttrDepth | AttrMul,       Path::Textured, true},
};
// clang-format on

const AttributeRoute* findRoute(int word) {
    // begin runs for every sprite, mostly with the word of the one before.
    static const AttributeRoute* last = nullptr;
    if (last && last->word == word) return last;
    for (const AttributeRoute& route : attributeRoutes)
        if (route.word == word) return last = &route;
    return nullptr;
}

[[noreturn]] void throwTexture(const Bitmap* texture) {
    throw Exception(Exception::ModuleNone, texture ? texture->name : "");
}

// Largest power of two not above n, as a log2: addressing never leaves the texel block, even
// for a 1-texel side or a size that is not a power of two.
int floorLog2(uint32_t n) { return n == 0 ? 0 : int(std::bit_width(n)) - 1; }

struct TextureParameters {
    float scaleU = 0, scaleV = 0;
    bool paletted = false, exactly256 = false;
    uint32_t uMask = 0, vMask = 0;
    int vShift = 0;
    const uint8_t* pixels = nullptr;
    const uint8_t* palette = nullptr;
};

// Everything of a texture (and the target) that its parameters come from.
struct TextureIdentity {
    const Bitmap* bitmap = nullptr;
    const uint8_t* pixels = nullptr;
    const uint8_t* palette = nullptr;
    uint32_t width = 0, height = 0, config = 0, bytesPerPixel = 0, paletteEntryBytes = 0;
    int targetBits = 0;
    bool operator==(const TextureIdentity&) const = default;
};

TextureIdentity identityOf(const Bitmap* t, int targetBits) {
    return {t, t->pixels(), t->palette(), t->width, t->height, t->format.config, t->format.bytesPerPixel,
            t->format.paletteEntryBytes, targetBits};
}

TextureParameters readTextureParameters(const Bitmap* t, int targetBits);

// Reads the bound texture; a texture that lacks the memory the target's fillers read (or has
// it in another layout than uploading for this target produces) is refused by its name.
// Sprites bind the same texture for every begin: the parameters of the last texture read are
// kept with what they were read from.
TextureParameters readTexture(int targetBits) {
    static TextureIdentity lastIdentity;
    static TextureParameters lastParameters;
    const Bitmap* t = dev.currentTexture;
    if (!t) throwTexture(t);
    const TextureIdentity identity = identityOf(t, targetBits);
    if (identity == lastIdentity) return lastParameters;
    lastParameters = readTextureParameters(t, targetBits);
    lastIdentity = identity;
    return lastParameters;
}

TextureParameters readTextureParameters(const Bitmap* t, int targetBits) {
    TextureParameters p;
    p.scaleU = float(t->width) - 1;
    p.scaleV = float(t->height) - 1;
    p.exactly256 = t->width == 256 && t->height == 256;
    const int wLog = floorLog2(t->width), hLog = floorLog2(t->height);
    p.uMask = ((uint32_t(1) << wLog) - 1) << 16;
    p.vMask = ((uint32_t(1) << hLog) - 1) << 16;
    p.vShift = 16 - wLog;
    p.paletted = (t->format.config & FamilyIndexed) != 0;
    p.pixels = t->pixels();
    p.palette = t->palette();
    const uint32_t texelBytes = uint32_t(targetBits / 8);
    bool layoutFits;
    if (p.paletted)
        layoutFits = p.pixels && p.palette && t->format.bytesPerPixel == 1 && t->format.paletteEntryBytes == texelBytes;
    else
        layoutFits = p.pixels && t->format.bytesPerPixel == texelBytes;
    const bool sizeFits = t->width > 0 && t->height > 0 && SoftwareDevice::textureSidesFit(*t);
    if (!layoutFits || !sizeFits) throwTexture(t);
    return p;
}

Blend blendFor(int word, int targetBits) {
    if (word & AttrColorKey) return Blend::Key;
    if (targetBits == 16) return Blend::Plain;  // 16-bit targets draw the blends as plain texturing
    if (word & AttrAdd) return Blend::Add;
    if (word & AttrLightMul) return Blend::Light;
    if (word & AttrMul) return Blend::Mul;
    return Blend::Plain;
}

// The kernel the row's filler hands its spans of three pixels and more to, when the filler does
// nothing else with them (the light-multiply fillers onto 32 bits without depth).
TexturedSpanKernel lightKernelFor(const TexturedFillerRow& row) {
    if (row.targetBits != 32 || row.blend != Blend::Light || row.depth || vectorLevel() < VectorLevel::avx512)
        return nullptr;
    return Avx512::lightKernel(row.source == TexelSource::Paletted, row.size == TextureSize::Exactly256);
}

void useTexture(const TextureParameters& p, int targetBits, bool depth, int word) {
    TexturedRouting& r = dev.routing;
    r.texScaleU = p.scaleU;
    r.texScaleV = p.scaleV;
    r.uMask = p.uMask;
    r.vMask = p.vMask;
    r.vShift = p.vShift;
    if (targetBits == 16) {
        dev.texels16 = reinterpret_cast<const uint16_t*>(p.pixels);
        dev.indices16 = p.pixels;
        dev.texPalette16 = reinterpret_cast<const uint16_t*>(p.palette);
    } else {
        r.texels32 = reinterpret_cast<const uint32_t*>(p.pixels);
        r.indices32 = p.pixels;
        r.texPalette32 = reinterpret_cast<const uint32_t*>(p.palette);
    }
    const TexturedFillerRow& row =
        *findTexturedFiller(targetBits, p.paletted ? TexelSource::Paletted : TexelSource::Direct,
                            p.exactly256 ? TextureSize::Exactly256 : TextureSize::Any, blendFor(word, targetBits), depth);
    r.textureFiller = row.filler;
    r.textureDepthFiller = row.depthFiller;
    r.textureFillerName = row.name;
    r.lightKernel = lightKernelFor(row);
    r.directKernel = directKernelOf(row);
}

// The clip chain behind the entry stage: the enabled edge stages in order, then the polygon
// routine (behind a bounds guard when any edge stage is off). Each enabled stage is written
// into the link the previous one calls through.
void buildChain(StageRoutine polygon) {
    TexturedRouting& r = dev.routing;
    StageRoutine* const nextOf[4] = {&r.nextAfterTop, &r.nextAfterBottom, &r.nextAfterLeft, &r.nextAfterRight};
    const StageRoutine edges[4] = {clipTop, clipBottom, clipLeft, clipRight};
    const int bits[4] = {0x04, 0x08, 0x10, 0x20};
    StageRoutine* link = &r.nextAfterEntry;
    bool allEdges = true;
    for (int i = 0; i < 4; ++i) {
        if (dev.clipMask & bits[i]) {
            *link = edges[i];
            link = nextOf[i];
        } else {
            allEdges = false;
        }
    }
    *link = allEdges ? polygon : targetGuard;
    r.clipMask = dev.clipMask;
    clampSpansToViewport();
    r.entryStage = (dev.clipMask & 0x03) ? nearClipProject : projectOnly;
    r.polygonRoutine = polygon;
}

// Sprites begin every quad with the word, texture and clip mask of the one before. On a 32-bit
// target with all four edge stages, what begin writes for a textured word follows from these,
// the texture's identity and the vector level alone: it is kept with them and written again
// from there.
struct TexturedRoutingKey {
    TextureIdentity texture;
    int word = 0, clipMask = 0;
    VectorLevel level{};
    bool operator==(const TexturedRoutingKey&) const = default;
};

struct KeptTexturedRouting {
    bool valid = false;
    TexturedRoutingKey key;
    TexturedRouting routing;
};
KeptTexturedRouting keptTexturedRouting;

bool texturedRoutingKeepable(const AttributeRoute& route, int targetBits) {
    return route.path == Path::Textured && targetBits == 32 && (dev.clipMask & 0x3C) == 0x3C && dev.currentTexture;
}

TexturedRoutingKey texturedRoutingKey(int word) {
    // The level first: read after the texture's fields, the call would have them kept on the stack.
    const VectorLevel level = vectorLevel();
    return {identityOf(dev.currentTexture, 32), word, dev.clipMask, level};
}

// Writes the kept routing when it was made from what begin has now; false when it was not.
bool reuseTexturedRouting(int word) {
    KeptTexturedRouting& kept = keptTexturedRouting;
    if (!kept.valid || !(kept.key == texturedRoutingKey(word))) return false;
    // The viewport keeps the span limits for the edge stages last routed: only other ones
    // need them anew.
    const bool sameEdgeStages = dev.routing.clipMask == kept.routing.clipMask;
    dev.routing = kept.routing;
    if (!sameEdgeStages) clampSpansToViewport();
    return true;
}

void keepTexturedRouting(int word) {
    KeptTexturedRouting& kept = keptTexturedRouting;
    kept.routing = dev.routing;
    kept.key = texturedRoutingKey(word);
    kept.valid = true;
}

}  // namespace

void clampSpansToViewport() {
    // Every begin asks again, mostly for the limits it had: they are kept with what they came from.
    struct Inputs {
        float left, top, right, bottom;
        int width, height, mask;
        bool operator==(const Inputs&) const = default;
    };
    static Inputs last{};
    static bool computed = false;
    const Inputs now{dev.viewLeft, dev.viewTop, dev.viewRight, dev.viewBottom, dev.targetWidth, dev.targetHeight,
                     dev.routing.clipMask};
    if (computed && now == last) return;
    computed = true, last = now;
    const auto pixelOf = [](float view, int size) { return std::clamp(rowRound(view), 0, size); };
    const int w = dev.targetWidth, h = dev.targetHeight, mask = dev.routing.clipMask;
    dev.spanTop = (mask & 0x04) ? pixelOf(dev.viewTop, h) : 0;
    dev.spanBottom = (mask & 0x08) ? pixelOf(dev.viewBottom, h) : h;
    dev.spanLeft = (mask & 0x10) ? pixelOf(dev.viewLeft, w) : 0;
    dev.spanRight = (mask & 0x20) ? pixelOf(dev.viewRight, w) : w;
}

namespace {

int verticesPerPrimitive(int kind) {
    return kind == PrimLines ? 2 : kind == PrimTriangles ? 3 : kind == PrimQuads ? 4 : 0;
}

// Everything begin routes for the word, worked out anew.
[[gnu::noinline]] void route(int kind, int word, const AttributeRoute* route) {
    if (!route) throw Exception(Exception::ModuleNone, "Non implemented render attribute");
    TexturedRouting& routed = dev.routing;

    // Only 16- and 32-bit targets have fillers; on any other layout nothing is drawn.
    const int targetBits = dev.targetBytesPerPixel == 2 ? 16 : dev.targetBytesPerPixel == 4 ? 32 : 0;
    const bool keepable = texturedRoutingKeepable(*route, targetBits);
    TextureParameters texture;
    if (route->path == Path::Textured) texture = readTexture(targetBits ? targetBits : 32);

    routed.attributes = word;
    routed.lineRoutine3D = nullptr;
    if (targetBits == 0) {
        routed.entryStage = nullptr;
        return;
    }

    routed.flatDepthKernel = flatDepthKernelFor(targetBits);
    if (targetBits == 16) {
        routed.flatFiller = spanFlat16, routed.flatDepthFiller = spanFlat16Z;
        routed.lineFillerShallow = spanLine16Shallow, routed.lineFillerSteep = spanLine16Steep;
    } else {
        routed.flatFiller = spanFlat32, routed.flatDepthFiller = spanFlat32Z;
        routed.lineFillerShallow = spanLine32Shallow, routed.lineFillerSteep = spanLine32Steep;
    }

    switch (route->path) {
    case Path::Outline:
        routed.nearIntersect = nearIntersectFlat;
        routed.edgeIntersectY = edgeIntersectYFlat;
        routed.edgeIntersectX = edgeIntersectXFlat;
        routed.polygonRoutine = outlinePolygon;
        if (kind == PrimLines) {
            routed.entryStage = outlineLines3D;
            routed.lineRoutine3D = line3D;
        } else {
            routed.entryStage = nearClipProject;
            routed.nextAfterEntry = outlinePolygon;
        }
        break;
    case Path::Flat:
        routed.nearIntersect = nearIntersectFlat;
        routed.edgeIntersectY = edgeIntersectYFlat;
        routed.edgeIntersectX = edgeIntersectXFlat;
        dev.flatSetup = route->depth ? flatDepthPolygon : flatPolygon;
        dev.flatScanner = route->depth ? flatDepthSpans : flatSpans;
        buildChain(flatPolygonSplit);
        break;
    case Path::Textured:
        routed.nearIntersect = nearIntersectTextured;
        routed.edgeIntersectY = edgeIntersectYTextured;
        routed.edgeIntersectX = edgeIntersectXTextured;
        useTexture(texture, targetBits, route->depth, word);
        routed.texturedScanner = route->depth ? texturedDepthSpans : texturedSpans;
        buildChain(texturedPolygon);
        if (keepable) keepTexturedRouting(word);
        break;
    }
}

}  // namespace

void deviceBegin(int kind) {
    dev.primKind = kind;
    dev.primVertices = verticesPerPrimitive(kind);
    dev.pendingCount = 0;
    if (!dev.combinedValid || !dev.normalValid) rebuildCaches();
    const int word = dev.attributes;
    // A kept routing was made for a keepable word, clip mask and texture: one whose key matches
    // what begin has now needs neither the route nor the test that it is keepable.
    if (dev.targetBytesPerPixel == 4 && dev.currentTexture && reuseTexturedRouting(word)) return;
    route(kind, word, findRoute(word));
}

namespace {

// Sphere map of the reflected eye vector; the v axis runs downward.
void sphereMap(Vertex& v) {
    v.w = 1;
    dev.matrixStack[dev.modelViewBase].transformVertex(v);
    Vector3 n(v.nx, v.ny, v.nz);
    dev.normalMatrix.transformDirection(n);
    Vector3 e(v.x, v.y, v.z);
    e.scale(1.0f / e.length());
    const float twiceDot = 2 * n.dot(e);
    const float rx = e.x - twiceDot * n.x, ry = e.y - twiceDot * n.y, rz = e.z - twiceDot * n.z;
    const float m = std::sqrt(rx * rx + ry * ry + (rz + 1) * (rz + 1));
    v.u = (rx / (2 * m) + 0.5f) * dev.routing.texScaleU;
    v.v = (0.5f - ry / (2 * m)) * dev.routing.texScaleV;
    dev.matrixStack[dev.projectionBase].transformVertex(v);
}

void prepareVertex(Vertex& v) {
    const int word = dev.routing.attributes;
    if (word & (AttrWire | AttrFlat)) {
        v.w = 1;
        dev.combinedMatrix.transformVertex(v);
    } else if (word & AttrTexture) {
        v.w = 1;
        dev.combinedMatrix.transformVertex(v);
        v.u *= dev.routing.texScaleU;
        v.v *= dev.routing.texScaleV;
    } else if (word & AttrEnvMap) {
        sphereMap(v);
    }
}

// Up to four vertices of a primitive, one per vector lane.
struct Lanes {
    __m128 x, y, z, w, u, v;
};

// The lanes a primitive of `count` vertices fills, as a movemask.
int filledLanes(int count) { return (1 << count) - 1; }

// prepareVertex for the three or four vertices of a primitive on the untextured and textured
// paths: each lane sums the products in transformVertex's order.
[[gnu::always_inline]] inline Lanes transformInLanes(int count, Vertex* const* list, bool textured) {
    const __m128 x = fieldLanes(count, list, &Vertex::x, 0), y = fieldLanes(count, list, &Vertex::y, 0),
                 z = fieldLanes(count, list, &Vertex::z, 0), w = _mm_set1_ps(1);
    const auto row = [&](int a, int b, int c, int d) {
        const auto times = [](int e, __m128 v) { return _mm_mul_ps(_mm_load_ps(dev.combinedLanes[e]), v); };
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(times(a, x), times(b, y)), times(c, z)), times(d, w));
    };
    Lanes p;
    p.x = row(0, 1, 2, 9), p.y = row(3, 4, 5, 10), p.z = row(6, 7, 8, 11), p.w = row(12, 13, 14, 15);
    if (textured) {
        p.u = _mm_mul_ps(fieldLanes(count, list, &Vertex::u, 0), _mm_set1_ps(dev.routing.texScaleU));
        p.v = _mm_mul_ps(fieldLanes(count, list, &Vertex::v, 0), _mm_set1_ps(dev.routing.texScaleV));
    } else {
        p.u = p.v = _mm_setzero_ps();
    }
    return p;
}

// Lane `Lane` of v in the lowest lane.
template <int Lane>
__m128 laneOf(__m128 v) {
    return Lane == 0 ? v : _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

// Vertex `Lane` of the lanes into its record. A vertex's x and y lie side by side in the record,
// as do its u and v: `xy` and `uv` hold them so for this vertex and its neighbour, and each pair
// goes in with one store.
template <int Lane>
[[gnu::always_inline]] inline void storeVertex(Vertex& r, const Lanes& p, __m128 xy, __m128 uv, bool textured) {
    const auto storePair = [](float* to, __m128 pairs) {
        if constexpr (Lane % 2 == 0) _mm_storel_pi(reinterpret_cast<__m64*>(to), pairs);
        else _mm_storeh_pi(reinterpret_cast<__m64*>(to), pairs);
    };
    storePair(&r.x, xy);
    _mm_store_ss(&r.z, laneOf<Lane>(p.z));
    _mm_store_ss(&r.w, laneOf<Lane>(p.w));
    if (textured) storePair(&r.u, uv);
}

// Writes the lanes back into the vertices; u and v only when textured.
[[gnu::always_inline]] inline void storeLanes(const Lanes& p, int count, Vertex* const* list, bool textured) {
    const __m128 xyLow = _mm_unpacklo_ps(p.x, p.y), xyHigh = _mm_unpackhi_ps(p.x, p.y);
    const __m128 uvLow = _mm_unpacklo_ps(p.u, p.v), uvHigh = _mm_unpackhi_ps(p.u, p.v);
    // The records first: read after a vector store, each would be read again.
    Vertex* const r[4] = {count > 0 ? list[0] : nullptr, count > 1 ? list[1] : nullptr, count > 2 ? list[2] : nullptr,
                          count > 3 ? list[3] : nullptr};
    if (count > 0) storeVertex<0>(*r[0], p, xyLow, uvLow, textured);
    if (count > 1) storeVertex<1>(*r[1], p, xyLow, uvLow, textured);
    if (count > 2) storeVertex<2>(*r[2], p, xyHigh, uvHigh, textured);
    if (count > 3) storeVertex<3>(*r[3], p, xyHigh, uvHigh, textured);
}

// Words whose vertices are transformed in lanes, and whether they carry texture coordinates.
bool transformsInLanes(int word) { return (word & (AttrWire | AttrFlat | AttrTexture)) != 0; }
bool texturedInLanes(int word) { return !(word & (AttrWire | AttrFlat)); }

}  // namespace

namespace {

// Indices outside the recorded array are ignored: the vertex is not taken.
bool takeIndexed(Vertex* v, int i, const GrowArray<float>& array, int recorded) {
    if (i < 0 || i >= recorded) return false;
    v->x = array[3 * i];
    v->y = array[3 * i + 1];
    v->z = array[3 * i + 2];
    return true;
}

void appendIndexed(Vertex* v) {
    if (dev.pendingCount >= 3) dev.pendingCount = 0;
    dev.pending[dev.pendingCount++] = v;
    if (dev.pendingCount < 3) return;
    dev.pendingCount = 0;
    if (dev.routing.entryStage) dev.routing.entryStage(3, dev.pending);
}

}  // namespace

void deviceIndexedVertex(Vertex* v, int i) {
    if (takeIndexed(v, i, dev.positions, dev.positionCount)) appendIndexed(v);
}

void deviceIndexedVertexNormal(Vertex* v, int i, int j) {
    if (j < 0 || j >= dev.normalCount) return;
    if (!takeIndexed(v, i, dev.positions, dev.positionCount)) return;
    v->nx = dev.normals[3 * j];
    v->ny = dev.normals[3 * j + 1];
    v->nz = dev.normals[3 * j + 2];
    appendIndexed(v);
}

// ---- projection and clipping ----

void projectVertex(Vertex& v) {
    v.x = (v.x / v.z) * dev.projectHalfX + dev.projectCentreX;
    v.y = -(v.y / v.z) * dev.projectHalfY + dev.projectCentreY;
}

namespace {

// Positions of up to four vertices projected in vector lanes, each rounding as projectVertex does.
[[gnu::always_inline]] inline void projectLanes(__m128 x, __m128 y, __m128 z, __m128& px, __m128& py) {
    const __m128 halfX = _mm_load_ps(dev.projectionLanes[0]), halfY = _mm_load_ps(dev.projectionLanes[1]);
    const __m128 centreX = _mm_load_ps(dev.projectionLanes[2]), centreY = _mm_load_ps(dev.projectionLanes[3]);
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u)));
    px = _mm_add_ps(_mm_mul_ps(_mm_div_ps(x, z), halfX), centreX);
    py = _mm_add_ps(_mm_mul_ps(_mm_xor_ps(_mm_div_ps(y, z), sign), halfY), centreY);
}

// The lanes where all three hold a finite value: v − v is 0 exactly for finite v, NaN for
// infinities and NaN, so the sum of the three differences is 0 just where all three are finite.
int allFiniteLanes(__m128 a, __m128 b, __m128 c) {
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_sub_ps(a, a), _mm_sub_ps(b, b)), _mm_sub_ps(c, c));
    return _mm_movemask_ps(_mm_cmpeq_ps(sum, _mm_setzero_ps()));
}

// Up to four vertices projected in vector lanes. When one of them comes out not finite nothing
// is written: the caller projects one by one instead.
bool projectFour(int count, Vertex** list) {
    const __m128 zs = fieldLanes(count, list, &Vertex::z, 1);
    __m128 px, py;
    projectLanes(fieldLanes(count, list, &Vertex::x, 0), fieldLanes(count, list, &Vertex::y, 0), zs, px, py);
    if (allFiniteLanes(px, py, zs) != 0xF) return false;
    alignas(16) float x[4], y[4];
    _mm_store_ps(x, px), _mm_store_ps(y, py);
    for (int i = 0; i < count; ++i) list[i]->x = x[i], list[i]->y = y[i];
    return true;
}

// Positions that are not finite (a vertex on the eye plane without near clipping, or NaN
// input) would make every later row and column computation meaningless.
bool projectAll(int count, Vertex** list) {
    if (count <= 4 && projectFour(count, list)) return true;
    for (int i = 0; i < count; ++i) {
        projectVertex(*list[i]);
        if (!std::isfinite(list[i]->x) || !std::isfinite(list[i]->y) || !std::isfinite(list[i]->z)) return false;
    }
    return true;
}

// The edge rule shared by every clip stage. Returns the output count, or −1 when the clip
// buffer has no room left (possible only for non-convex input), in which case the polygon
// is dropped.
template <class Inside>
int clipPolygon(int count, Vertex** in, Inside inside, float k, IntersectRoutine intersect) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        Vertex* cur = in[i];
        Vertex* next = in[i + 1 < count ? i + 1 : 0];
        const bool curIn = inside(*cur), nextIn = inside(*next);
        if (curIn) {
            if (n >= SoftwareDevice::ListSize) return -1;
            dev.clipOutput[n++] = cur;
        }
        if (curIn != nextIn) {
            if (dev.clipBufferUsed >= SoftwareDevice::ClipBufferSize || n >= SoftwareDevice::ListSize) return -1;
            Vertex* made = &dev.clipBuffer[dev.clipBufferUsed++];
            // Always from the outside vertex towards the inside one.
            if (curIn) intersect(*next, *cur, k, *made);
            else intersect(*cur, *next, k, *made);
            made->edge = cur->edge;  // a shortened outline edge keeps its visibility
            dev.clipOutput[n++] = made;
        }
    }
    return n;
}

void passOn(int n) {
    for (int i = 0; i < n; ++i) dev.clipInput[i] = dev.clipOutput[i];
}

// Which of the polygon's vertices are inside: none, all, or some.
enum class Sides { None, All, Some };

template <class Inside>
Sides sidesOf(int count, Vertex** list, Inside inside) {
    int in = 0;
    for (int i = 0; i < count; ++i) in += inside(*list[i]) ? 1 : 0;
    return in == 0 ? Sides::None : in == count ? Sides::All : Sides::Some;
}

template <class Inside>
int edgeStage(int count, Vertex** list, Inside inside, float k, IntersectRoutine intersect, StageRoutine next) {
    // Most polygons lie wholly on one side of an edge: clipping would give no polygon, or the
    // same vertices in the same order, so those skip it.
    const Sides sides = sidesOf(count, list, inside);
    if (sides == Sides::All) {
        next(count, list);
    } else if (sides == Sides::Some) {
        const int n = clipPolygon(count, list, inside, k, intersect);
        if (n > 0) {
            passOn(n);
            next(n, dev.clipInput);
        }
    }
    dev.clipBufferUsed = 0;
    return 0;
}

// The four screen edges as the edge stages test them: inside is top <= y <= bottom and
// left <= x <= right.
struct EdgeLimits {
    float top, bottom, left, right;
};

EdgeLimits edgeLimits() { return {dev.viewTop, dev.viewBottom - 1, dev.viewLeft, dev.viewRight - 1}; }

// Inside every one of the four screen edges, by the tests the edge stages make.
bool insideAllEdges(int count, Vertex** list) {
    const EdgeLimits e = edgeLimits();
    bool inside = true;
    for (int i = 0; i < count; ++i) {
        const Vertex& v = *list[i];
        inside &= v.y >= e.top && v.y <= e.bottom && v.x >= e.left && v.x <= e.right;
    }
    return inside;
}

bool fourEdgesRouted() {
    const TexturedRouting& r = dev.routing;
    return r.nextAfterEntry == clipTop && r.nextAfterTop == clipBottom && r.nextAfterBottom == clipLeft &&
           r.nextAfterLeft == clipRight;
}

// Most polygons lie inside the viewport: with all four edge stages routed in their order they
// would hand the same vertices on, one to the next, so such polygons go straight to what
// follows the last, which leaves the clip buffer empty as the stages do.
int toEdgeStages(int count, Vertex** list) {
    if (!fourEdgesRouted() || !insideAllEdges(count, list)) return dev.routing.nextAfterEntry(count, list);
    dev.routing.nextAfterRight(count, list);
    dev.clipBufferUsed = 0;
    return 0;
}

// A projected polygon in lanes through the four edge stages routed in their order. A stage
// hands a polygon wholly inside its edge on unchanged and ends one wholly outside it, so only
// the first edge that does not hold the whole polygon matters: when the polygon lies wholly
// outside it nothing is drawn, when the edge cuts it that edge's stage takes the polygon on.
// Either way the clip buffer is left empty, as the stages leave it. A polygon inside all four
// edges goes on to the polygon routine in lanes when that is one of the device's own.
[[gnu::always_inline]] inline void passEdgeStagesInLanes(int count, Vertex** list, const Lanes& p) {
    const __m128 x = p.x, y = p.y;
    const int filled = filledLanes(count);
    const auto limit = [](int i) { return _mm_load_ps(dev.edgeLanes[i]); };  // the values of edgeLimits
    const __m128 inTop = _mm_cmpge_ps(y, limit(0)), inBottom = _mm_cmple_ps(y, limit(1));
    const __m128 inLeft = _mm_cmpge_ps(x, limit(2)), inRight = _mm_cmple_ps(x, limit(3));
    const auto held = [filled](__m128 inside) { return _mm_movemask_ps(inside) & filled; };
    StageRoutine stage = dev.routing.nextAfterRight;
    int inside = held(_mm_and_ps(_mm_and_ps(inTop, inBottom), _mm_and_ps(inLeft, inRight)));
    if (inside == filled && stage == texturedPolygon) {
        texturedPolygonInLanes(count, list, {x, y, p.z, p.u, p.v});
    } else if (inside == filled && stage == flatPolygonSplit) {
        flatPolygonInLanes(count, list, {x, y, p.z, p.u, p.v});
    } else if (inside != filled) {
        stage = dev.routing.nextAfterEntry, inside = held(inTop);
        if (inside == filled) stage = dev.routing.nextAfterTop, inside = held(inBottom);
        if (inside == filled) stage = dev.routing.nextAfterBottom, inside = held(inLeft);
        if (inside == filled) stage = dev.routing.nextAfterLeft, inside = held(inRight);
        if (inside != 0) stage(count, list);
    } else {
        stage(count, list);
    }
    dev.clipBufferUsed = 0;
}

}  // namespace

int projectOnly(int count, Vertex** list) {
    if (!projectAll(count, list)) return 0;
    return toEdgeStages(count, list);
}

int nearClipProject(int count, Vertex** list) {
    dev.clipBufferUsed = 0;
    const auto inFront = [](const Vertex& v) { return v.z >= 1.0f; };
    const Sides sides = sidesOf(count, list, inFront);
    if (sides == Sides::None) return 0;
    if (sides == Sides::All) {
        if (!projectAll(count, list)) return 0;
        return toEdgeStages(count, list);
    }
    const int n = clipPolygon(count, list, inFront, 1.0f, dev.routing.nearIntersect);
    if (n <= 0) return 0;
    passOn(n);
    if (!projectAll(n, dev.clipInput)) return 0;
    return toEdgeStages(n, dev.clipInput);
}

namespace {

// The usual primitive the whole way from the transform to the edge stages in lanes: with no
// near clip or wholly in front of the near plane, and finite once projected. Its vertices end
// as transforming them and then the entry stage would leave them; any other primitive goes to
// the entry stage transformed.
[[gnu::always_inline]] inline void drawInLanes(int count, Vertex** list, bool textured) {
    Lanes p = transformInLanes(count, list, textured);
    const int filled = filledLanes(count);
    const bool nearClip = dev.routing.entryStage == nearClipProject;
    const bool inFront = !nearClip || (_mm_movemask_ps(_mm_cmpge_ps(p.z, _mm_set1_ps(1))) & filled) == filled;
    __m128 px = p.x, py = p.y;
    if (inFront) projectLanes(p.x, p.y, p.z, px, py);
    if (!inFront || (allFiniteLanes(px, py, p.z) & filled) != filled) {
        storeLanes(p, count, list, textured);
        dev.routing.entryStage(count, list);
        return;
    }
    p.x = px, p.y = py;
    storeLanes(p, count, list, textured);
    if (nearClip) dev.clipBufferUsed = 0;
    if (fourEdgesRouted())
        passEdgeStagesInLanes(count, list, p);
    else
        dev.routing.nextAfterEntry(count, list);
}

// The pending quad or triangle through drawInLanes, in code of its own for each count and
// texturing: the gathers, stores and their branches unrolled.
template <int Count, bool Textured>
void drawPendingInLanes() {
    drawInLanes(Count, dev.pending, Textured);
}

// The pending line: both ends transformed, then drawn when begin routed lines.
[[gnu::noinline]] void drawPendingLine() {
    Vertex& a = *dev.pending[0];
    Vertex& b = *dev.pending[1];
    a.w = 1, b.w = 1;
    dev.combinedMatrix.transformVertex(a);
    dev.combinedMatrix.transformVertex(b);
    if (dev.routing.lineRoutine3D) dev.routing.lineRoutine3D(a.x, a.y, a.z, b.x, b.y, b.z);
}

// The pending polygon prepared vertex by vertex, or in lanes for an entry stage of its own.
[[gnu::noinline]] void drawPendingToEntry(int count) {
    const int word = dev.routing.attributes;
    if (transformsInLanes(word)) {
        const bool textured = texturedInLanes(word);
        storeLanes(transformInLanes(count, dev.pending, textured), count, dev.pending, textured);
    } else {
        for (int i = 0; i < count; ++i) prepareVertex(*dev.pending[i]);
    }
    dev.routing.entryStage(count, dev.pending);
}

// A complete primitive from the pending vertices.
void drawPending(int count) {
    if (dev.primKind == PrimLines) return drawPendingLine();
    const StageRoutine entry = dev.routing.entryStage;
    if (!entry) return;
    const int word = dev.routing.attributes;
    if (!transformsInLanes(word) || (entry != nearClipProject && entry != projectOnly))
        return drawPendingToEntry(count);
    const bool textured = texturedInLanes(word);
    if (count == 4)
        (textured ? drawPendingInLanes<4, true> : drawPendingInLanes<4, false>)();
    else
        (textured ? drawPendingInLanes<3, true> : drawPendingInLanes<3, false>)();
}

}  // namespace

// Only the last vertex of a primitive does more than take its place.
void deviceVertex(Vertex* v) {
    const int needed = dev.primVertices;
    int taken = dev.pendingCount;
    if (taken >= needed) {
        if (needed == 0) return;
        taken = 0;  // a group left over from the indexed slots is dropped rather than overrun
    }
    dev.pending[taken++] = v;
    if (taken < needed) {
        dev.pendingCount = taken;
        return;
    }
    dev.pendingCount = 0;
    drawPending(needed);
}

int clipTop(int count, Vertex** list) {
    const float k = dev.viewTop;
    return edgeStage(count, list, [k](const Vertex& v) { return v.y >= k; }, k, dev.routing.edgeIntersectY,
                     dev.routing.nextAfterTop);
}

int clipBottom(int count, Vertex** list) {
    const float k = dev.viewBottom - 1;
    return edgeStage(count, list, [k](const Vertex& v) { return v.y <= k; }, k, dev.routing.edgeIntersectY,
                     dev.routing.nextAfterBottom);
}

int clipLeft(int count, Vertex** list) {
    const float k = dev.viewLeft;
    return edgeStage(count, list, [k](const Vertex& v) { return v.x >= k; }, k, dev.routing.edgeIntersectX,
                     dev.routing.nextAfterLeft);
}

int clipRight(int count, Vertex** list) {
    const float k = dev.viewRight - 1;
    return edgeStage(count, list, [k](const Vertex& v) { return v.x <= k; }, k, dev.routing.edgeIntersectX,
                     dev.routing.nextAfterRight);
}

int targetGuard(int count, Vertex** list) {
    const float right = float(dev.targetWidth - 1), bottom = float(dev.targetHeight - 1);
    for (int i = 0; i < count; ++i) {
        const Vertex& v = *list[i];
        if (!(v.x >= 0 && v.x <= right && v.y >= 0 && v.y <= bottom)) return 0;
    }
    return dev.routing.polygonRoutine(count, list);
}

// ---- intersections (a outside, b inside) ----

namespace {

template <bool Textured>
void nearIntersect(const Vertex& a, const Vertex& b, float k, Vertex& out) {
    const float t = (k - a.z) / (b.z - a.z);
    out.x = a.x + t * (b.x - a.x);
    out.y = a.y + t * (b.y - a.y);
    if constexpr (Textured) {
        out.u = a.u + t * (b.u - a.u);
        out.v = a.v + t * (b.v - a.v);
    }
    out.z = k;
    out.w = 1;
}

// After projection 1/Z is linear on the screen, so depth and texture coordinates are
// interpolated through it.
template <bool Textured, bool AlongY>
void edgeIntersect(const Vertex& a, const Vertex& b, float k, Vertex& out) {
    const float ac = AlongY ? a.y : a.x, bc = AlongY ? b.y : b.x;
    const float t = (k - ac) / (bc - ac);
    if constexpr (AlongY) {
        out.y = k;
        out.x = a.x + t * (b.x - a.x);
    } else {
        out.x = k;
        out.y = a.y + t * (b.y - a.y);
    }
    const float iza = 1 / a.z, izb = 1 / b.z;
    out.z = 1 / (iza + t * (izb - iza));
    if constexpr (Textured) {
        const float ua = a.u / a.z, ub = b.u / b.z, va = a.v / a.z, vb = b.v / b.z;
        out.u = out.z * (ua + t * (ub - ua));
        out.v = out.z * (va + t * (vb - va));
    }
    out.w = 1;
}

}  // namespace

void nearIntersectFlat(const Vertex& a, const Vertex& b, float k, Vertex& out) { nearIntersect<false>(a, b, k, out); }
void nearIntersectTextured(const Vertex& a, const Vertex& b, float k, Vertex& out) { nearIntersect<true>(a, b, k, out); }
void edgeIntersectYFlat(const Vertex& a, const Vertex& b, float k, Vertex& out) {
    edgeIntersect<false, true>(a, b, k, out);
}
void edgeIntersectYTextured(const Vertex& a, const Vertex& b, float k, Vertex& out) {
    edgeIntersect<true, true>(a, b, k, out);
}
void edgeIntersectXFlat(const Vertex& a, const Vertex& b, float k, Vertex& out) {
    edgeIntersect<false, false>(a, b, k, out);
}
void edgeIntersectXTextured(const Vertex& a, const Vertex& b, float k, Vertex& out) {
    edgeIntersect<true, false>(a, b, k, out);
}

}  // namespace Manta
