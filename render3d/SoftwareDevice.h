// The software render device: its one process-wide state record and the installation that fills
// a render table with it and binds it to the frame bitmap it draws into.
//
// Screen::open installs it for software rendering; installSoftwareDevice on a bitmap of one's
// own draws 3D into that bitmap instead (one device state per process: reinstall to switch).
#pragma once

#include <cstdint>
#include <memory>

#include "app/GrowArray.h"
#include "bitmap/Bitmap.h"
#include "render3d/Math.h"
#include "render3d/RenderDevice.h"

namespace Manta {

// Fills the 32 slots of `table` with the software device and (re)initialises the device for
// `frame`: a fresh depth buffer of the frame's size, epoch, clip mask, matrix stacks, the whole
// frame as viewport. The device keeps drawing into `frame`'s pixel memory from then on.
void installSoftwareDevice(RenderDevice& table, Bitmap& frame);

// Stage routines take (count, vertex pointers); callers ignore the result.
using StageRoutine = int (*)(int count, Vertex** list);
// A new vertex on the edge from `outside` towards `inside`, where the clipped quantity is k.
using IntersectRoutine = void (*)(const Vertex& outside, const Vertex& inside, float k, Vertex& out);
using Line3DRoutine = void (*)(float x0, float y0, float z0, float x1, float y1, float z1);

// Span fillers (the call shapes the scan converters use; see SpanFillers.h).
using TexturedFiller = void (*)(uint8_t* dst, int count, uint32_t u, uint32_t v);
using TexturedDepthFiller = void (*)(uint8_t* dst, uint32_t* depth, int count, uint32_t u, uint32_t v, uint32_t z);
using FlatFiller = void (*)(uint8_t* dst, int count);
using FlatDepthFiller = void (*)(uint8_t* dst, uint32_t* depth, int count, uint32_t z);
using LineFiller = void (*)(uint8_t* dst, int count, uint32_t fraction, uint32_t step, int diagonalStride,
                            uint32_t correction);
struct TexturedSpans;
struct ScreenPolygon;
struct VertexPolygon;
using TexturedScanner = void (*)(const ScreenPolygon& polygon);
using FlatScanner = void (*)(const VertexPolygon& polygon);
using TexturedSpanKernel = void (*)(const TexturedSpans& spans);
// The flat depth-tested span of `colour` where `key` is below the stored word.
using FlatDepthKernel = void (*)(uint32_t* destination, uint32_t* depth, int count, uint32_t key, uint32_t colour);

// What begin routes on the textured path: the stage chain, the scan converter, the fillers and
// the bound texture's parameters. One record, so that begin keeps a copy of it and writes it
// back in one assignment when a primitive batch is begun as the one before (a sprite is one).
struct TexturedRouting {
    StageRoutine entryStage = nullptr;
    StageRoutine nextAfterEntry = nullptr;
    StageRoutine nextAfterTop = nullptr;
    StageRoutine nextAfterBottom = nullptr;
    StageRoutine nextAfterLeft = nullptr;
    StageRoutine nextAfterRight = nullptr;
    StageRoutine polygonRoutine = nullptr;
    TexturedScanner texturedScanner = nullptr;
    IntersectRoutine nearIntersect = nullptr;
    IntersectRoutine edgeIntersectY = nullptr;
    IntersectRoutine edgeIntersectX = nullptr;
    Line3DRoutine lineRoutine3D = nullptr;
    // Span fillers and their parameters.
    TexturedFiller textureFiller = nullptr;
    TexturedDepthFiller textureDepthFiller = nullptr;
    const char* textureFillerName = nullptr;
    // The vector kernel the textured filler hands its longer spans to, when it is a
    // light-multiply filler onto 32 bits and the processor has the kernel (else null): the scan
    // converter hands it those spans straight away, a batch of rows a call.
    TexturedSpanKernel lightKernel = nullptr;
    // The same for the direct-texel fillers onto 32 bits that copy or add (with or without the
    // depth test), else null.
    TexturedSpanKernel directKernel = nullptr;
    FlatFiller flatFiller = nullptr;
    FlatDepthFiller flatDepthFiller = nullptr;
    // The flat depth-tested filler's kernel for its longer spans, where it has one (else null).
    FlatDepthKernel flatDepthKernel = nullptr;
    LineFiller lineFillerShallow = nullptr;
    LineFiller lineFillerSteep = nullptr;
    const uint32_t* texels32 = nullptr;
    const uint8_t* indices32 = nullptr;
    const uint32_t* texPalette32 = nullptr;
    float texScaleU = 0, texScaleV = 0;
    uint32_t uMask = 0, vMask = 0;
    int vShift = 0;
    int attributes = 0;  // the word begin routed; vertices are prepared by it
    int clipMask = 0;    // the clip mask begin built the chain with
};

struct SoftwareDevice {
    static constexpr int TextureCapacity = 1000;
    static constexpr int ClipBufferSize = 50;
    static constexpr int ListSize = 52;
    static constexpr uint32_t FreshDepthWord = 0x7FFFFFFF;
    static constexpr uint32_t FirstEpoch = 0x7FFF0000;
    // Texel columns and rows are the integer parts of 16.16 coordinates.
    static constexpr uint32_t LargestTextureSide = 65536;
    static bool textureSidesFit(const Bitmap& t) { return t.width <= LargestTextureSide && t.height <= LargestTextureSide; }

    // Target.
    Bitmap* target = nullptr;
    uint8_t* targetPixels = nullptr;
    int targetPitch = 0;
    int targetBytesPerPixel = 0;
    int targetWidth = 0, targetHeight = 0;
    std::unique_ptr<uint32_t[]> depthBuffer;  // one word per target pixel, rows of targetWidth
    uint32_t depthEpoch = FirstEpoch;
    int clipMask = 0xFFFF;
    int attributes = 0;

    // Matrices: model-view 0 … 31, projection 32 … 33, texture 34 … 35.
    Matrix matrixStack[36];
    int currentIndex = 0;
    int modelViewBase = 0;
    int projectionBase = 32;
    int textureBase = 34;
    int matrixModeValue = 0;
    Matrix combinedMatrix;
    bool combinedValid = false;
    // The combined matrix's sixteen elements, each over the four lanes of a vector; rebuilt with it.
    alignas(16) float combinedLanes[16][4] = {};
    Matrix normalMatrix;
    bool normalValid = false;
    float maxScale = 0;
    bool maxScaleValid = false;

    // Textures.
    Bitmap* textureTable[TextureCapacity] = {};
    int lastTextureName = -1;
    Bitmap* currentTexture = nullptr;
    Bitmap* secondTexture = nullptr;

    // Viewport.
    int scaleX = 0, scaleY = 0;
    int centreX = 0, centreY = 0;
    // What the projection multiplies by and adds, as viewport leaves them: float(scaleX / 2),
    // float(scaleY / 2), float(centreX), float(centreY).
    float projectHalfX = 0, projectHalfY = 0, projectCentreX = 0, projectCentreY = 0;
    float viewLeft = 0, viewTop = 0, viewRight = 0, viewBottom = 0;
    // Set with the above, each value over the four lanes of a vector: what the projection
    // multiplies by and adds (half x, half y, centre x, centre y), and the limits the edge stages
    // test (top, bottom − 1, left, right − 1).
    alignas(16) float projectionLanes[4][4] = {};
    alignas(16) float edgeLanes[4][4] = {};

    // Colours.
    float clearColour[3] = {0, 0, 0};
    int colorR = 0, colorG = 0, colorB = 0;
    uint32_t color32 = 0;
    uint16_t color16 = 0;
    int secondR = 0, secondG = 0, secondB = 0;
    uint32_t secondColor32 = 0;
    uint16_t secondColor16 = 0;

    // Frustum in eye space; normals point out of it.
    Plane nearPlane, farPlane, topPlane, bottomPlane, leftPlane, rightPlane;
    float depthRangeNear = 0, depthRangeFar = 1;

    // Transformed points for the indexed vertex slots, three floats each; each array slot
    // call refills its array from the start.
    GrowArray<float> positions, normals;
    int positionCount = 0, normalCount = 0;  // points recorded by the array slots
    void* spanHook = nullptr;

    // Primitive assembly, fixed by begin.
    int primKind = 0;
    int primVertices = 0;  // the vertices of one primitive of primKind; 0 for kinds that draw nothing
    int pendingCount = 0;
    Vertex* pending[4] = {};
    // What begin routes on the textured path, kept with what it was routed from and written back
    // whole.
    TexturedRouting routing;
    // The rest of what begin routes.
    StageRoutine flatSetup = nullptr;  // what flatPolygonSplit hands its pieces to
    FlatScanner flatScanner = nullptr;
    const uint16_t* texels16 = nullptr;
    const uint8_t* indices16 = nullptr;
    const uint16_t* texPalette16 = nullptr;
    // Pixels spans may cover (right and bottom exclusive): the viewport's on the sides whose
    // edge stage is on, else the target's. Keeps the walkers' rounding drift off the edges.
    // Follows the viewport as the edge stages and the projection do, also between begin and
    // the vertices.
    int spanLeft = 0, spanRight = 0, spanTop = 0, spanBottom = 0;
    // Per-span steps, 16.16.
    int32_t duDx = 0, dvDx = 0, dzDx = 0;

    // Clipping storage: new vertices and the two vertex lists the stages pass on.
    Vertex clipBuffer[ClipBufferSize];
    int clipBufferUsed = 0;
    Vertex* clipOutput[ListSize] = {};
    Vertex* clipInput[ListSize] = {};
};

extern SoftwareDevice softwareDevice;

}  // namespace Manta
