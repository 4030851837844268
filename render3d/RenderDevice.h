// The immediate-mode 3D interface: a table of 32 plain functions that a screen fills with the
// software or the OpenGL device, and the Vertex record handed to it.
//
// Reach it as screen.device once the screen is open: set the projection (matrixMode,
// loadIdentity, perspective), the model-view matrix, setRenderAttributes and bindTexture, then
// begin(PrimQuads), vertex() per corner, end().
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "render3d/Math.h"

namespace Manta {

class Bitmap;

// 64 bytes in a fixed layout; the devices overwrite the caller's record while drawing.
struct Vertex {
    float x = 0, y = 0;
    float nx = 0, ny = 0;
    float u = 0, v = 0;
    uint32_t reserved0[5] = {};
    uint8_t edge = 0;
    uint8_t reserved1[3] = {};
    float z = 0;
    uint32_t reserved2 = 0;
    float w = 1;
    float nz = 0;
};
static_assert(sizeof(Vertex) == 64);
static_assert(offsetof(Vertex, u) == 16 && offsetof(Vertex, edge) == 44 && offsetof(Vertex, z) == 48 &&
              offsetof(Vertex, w) == 56 && offsetof(Vertex, nz) == 60);

enum PrimitiveKind : int { PrimLines = 4, PrimTriangles = 7, PrimQuads = 10 };

enum RenderAttribute : int {
    AttrWire = 0x100,
    AttrFlat = 0x200,
    AttrTexture = 0x1000,
    AttrEnvMap = 0x2000,
    AttrDepth = 0xC000,
    AttrColorKey = 0x10000,
    AttrAdd = 0x40000,
    AttrLightMul = 0x400000,
    AttrMul = 0x1000000,
};

enum ClearFlag : int { ClearColorFlag = 0x100000, ClearDepthFlag = 0x200000 };

enum MatrixModeKind : int { MatrixModelView = 0, MatrixProjection = 1, MatrixTexture = 2 };

// Slot order 0 … 31 is part of the interface.
struct RenderDevice {
    void (*genTexture)(int* name);                                       // 0
    void (*uploadTexture)(int name, Bitmap* bitmap);                     // 1
    void (*bindTexture)(int name);                                       // 2
    void (*bindSecondTexture)(int name);                                 // 3
    void (*matrixMode)(int mode);                                        // 4
    void (*pushMatrix)();                                                // 5
    void (*popMatrix)();                                                 // 6
    void (*loadIdentity)();                                              // 7
    void (*loadMatrix)(const Matrix* m);                                 // 8
    void (*multMatrix)(const Matrix* m);                                 // 9
    void (*translate)(float x, float y, float z);                        // 10
    void (*begin)(int kind);                                             // 11
    void (*perspective)(float angle, float nearZ, float farZ);           // 12
    void (*ortho)(float l, float r, float b, float t, float n, float f); // 13
    void (*viewport)(float x, float y, float w, float h);                // 14
    void (*clear)(int flags);                                            // 15
    void (*setClearColor)(const float* rgb);                             // 16
    void (*setSpanHook)(void* hook);                                     // 17
    void (*setPositionArray)(int count, const float* xyz);               // 18
    void (*setNormalArray)(int count, const float* xyz);                 // 19
    bool (*isFacing)(Vector3* normal, Vector3* point);                   // 20
    void (*vertex)(Vertex* v);                                           // 21
    void (*indexedVertex)(Vertex* v, int i);                             // 22
    void (*indexedVertexNormal)(Vertex* v, int i, int j);                // 23
    int (*transformBounds)(Bounds* b);                                   // 24
    int (*classifyPoint)(Vector3* p);                                    // 25
    int (*classifySphere)(Vector3* c, float r);                          // 26
    void (*setClipPlanes)(int mask);                                     // 27
    void (*setColor)(const float* rgb);                                  // 28
    void (*setSecondColor)(const float* rgb);                            // 29
    void (*end)();                                                       // 30
    void (*setRenderAttributes)(int attributes);                         // 31

    // Every slot to the empty function: it takes the slot's arguments and does nothing.
    void fillEmpty();
};
static_assert(sizeof(RenderDevice) == 32 * sizeof(void (*)()));

// The shared empty function, one instance per slot signature.
template <class R, class... Args>
R emptySlot(Args...) {
    if constexpr (!std::is_void_v<R>) return R{};
}

template <class R, class... Args>
constexpr bool isEmptySlot(R (*slot)(Args...)) {
    return slot == &emptySlot<R, Args...>;
}

}  // namespace Manta
