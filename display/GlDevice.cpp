// The OpenGL render device. OpenGL's own matrices cannot be read back cheaply, so the transform
// slots keep a CPU copy of the stacks beside the GL calls; culling and sphere mapping use it.
#include "display/GlDevice.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "bitmap/Bitmap.h"
#include "render3d/Math.h"

#ifndef GL_BGRA
// Headers that stop at OpenGL 1.1 lack this token, and uploadTexture needs it to name its pixel
// order.
#define GL_BGRA 0x80E1
#endif

namespace Manta {

namespace {

// Stacks laid out as in the software device: model-view 0–31, projection 32–33, texture 34–35.
constexpr int modelViewBase = 0, projectionBase = 32, textureBase = 34;

// Holds the CPU side of the device. The transform calls write the matrix slots and clear the two
// valid flags; begin and classifySphere refill the cached values, and perspective sets the planes
// that the classify calls test against.
struct GlDeviceState {
    Matrix matrixStack[36];
    int currentIndex = 0;
    Matrix normalMatrix;
    bool normalValid = false;
    float maxScale = 1;
    bool maxScaleValid = false;
    Plane nearPlane, farPlane, topPlane, bottomPlane, leftPlane, rightPlane;
    // The order fixes the bit numbers in classification results: near 1, far 2, top 4, bottom 8,
    // left 16, right 32. The entries point into this same object, so a copied struct would still
    // refer to the original's planes.
    const Plane* frustum[6] = {&nearPlane, &farPlane, &topPlane, &bottomPlane, &leftPlane, &rightPlane};
    int attributes = 0;
    float clearColour[3] = {0, 0, 0};
};

GlDeviceState gl;

Matrix& current() { return gl.matrixStack[gl.currentIndex]; }
// Reads slot 0 whichever matrix mode is selected, so culling also works while the projection is
// current.
const Matrix& modelView() { return gl.matrixStack[modelViewBase]; }

// The scale a transform's 3×3 block applies along axis j (column) or to output i (row).
float columnLength(const Matrix& m, int j) {
    return std::sqrt(m[j] * m[j] + m[3 + j] * m[3 + j] + m[6 + j] * m[6 + j]);
}
float rowLength(const Matrix& m, int i) {
    return std::sqrt(m[3 * i] * m[3 * i] + m[3 * i + 1] * m[3 * i + 1] + m[3 * i + 2] * m[3 * i + 2]);
}

// Called after changes to any stack, not just the model-view. That costs at most a needless
// rebuild, while a missed call would leave stale values marked valid.
void invalidateCaches() {
    gl.normalValid = false;
    gl.maxScaleValid = false;
}

void rebuildNormalMatrix() {
    if (gl.normalValid) return;
    gl.normalMatrix = modelView();
    const Matrix& m = gl.normalMatrix;
    // m refers to the matrix being scaled, but all three reciprocals are computed before scaleBy
    // runs, so each comes from the unscaled copy. A column of length 2 gets the factor 0.5.
    gl.normalMatrix.scaleBy(1 / columnLength(m, 0), 1 / columnLength(m, 1), 1 / columnLength(m, 2));
    gl.normalValid = true;
}

// Scaled by the reciprocal of the length, as the software device builds its planes: dividing
// each component rounds differently, and culling would then disagree at the frustum's edges.
Vector3 normalised(float x, float y, float z) {
    Vector3 v(x, y, z);
    v.scale(1.0f / v.length());
    return v;
}

void genTexture(int* name) {
    // If OpenGL generates nothing, the caller receives 0, the name of the default texture.
    GLuint id = 0;
    glGenTextures(1, &id);
    *name = int(id);
}

void uploadTexture(int name, Bitmap* bitmap) {
    // Converts the caller's bitmap in place, so that its bytes match the four-byte BGRA layout
    // declared to glTexImage2D.
    bitmap->convert(uint32_t(Argb8888));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, GLuint(name));
    // Only level 0 is uploaded. The default minifying filter expects mipmaps, and without this
    // line the texture would be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, GLsizei(bitmap->width), GLsizei(bitmap->height), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, bitmap->pixels());
}

void bindTexture(int name) { glBindTexture(GL_TEXTURE_2D, GLuint(name)); }

// Moves the CPU index and OpenGL's mode together, so that later transform calls change the same
// stack on both sides. An unknown mode changes neither.
void matrixMode(int mode) {
    switch (mode) {
    case MatrixModelView:
        gl.currentIndex = modelViewBase;
        glMatrixMode(GL_MODELVIEW);
        break;
    case MatrixProjection:
        gl.currentIndex = projectionBase;
        glMatrixMode(GL_PROJECTION);
        break;
    case MatrixTexture:
        gl.currentIndex = textureBase;
        glMatrixMode(GL_TEXTURE);
        break;
    default: break;
    }
}

// Beyond the ends of the 36 entries the CPU copy stops moving; OpenGL reports its own
// overflow and underflow and changes nothing either.
void pushMatrix() {
    if (gl.currentIndex < 35) ++gl.currentIndex;
    glPushMatrix();
}

void popMatrix() {
    if (gl.currentIndex > 0) --gl.currentIndex;
    glPopMatrix();
}

void loadIdentity() {
    glLoadIdentity();
    current().setIdentity();
    invalidateCaches();
}

void loadMatrix(const Matrix* m) {
    current() = *m;
    invalidateCaches();
    // OpenGL reads sixteen floats while Matrix keeps twelve in another order, so its storage
    // cannot be passed directly.
    float form[16];
    glFormOf(*m, form);
    glLoadMatrixf(form);
}

void multMatrix(const Matrix* m) {
    current().multiply(*m);
    invalidateCaches();
    float form[16];
    glFormOf(*m, form);
    glMultMatrixf(form);
}

void translate(float x, float y, float z) {
    current().translateBy(x, y, z);
    invalidateCaches();
    glTranslatef(x, y, z);
}

void begin(int kind) {
    // Must come before vertices are sent: vertex uses the normal matrix for sphere mapping without
    // checking its valid flag.
    rebuildNormalMatrix();
    switch (kind) {
    case PrimLines:
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glBegin(GL_LINES);
        break;
    case PrimTriangles:
        glPolygonMode(GL_FRONT_AND_BACK, (gl.attributes & AttrWire) ? GL_LINE : GL_FILL);
        glBegin(GL_TRIANGLES);
        break;
    case PrimQuads: glBegin(GL_QUADS); break;
    default: break;
    }
}

// Multiplies OpenGL's current matrix, so select the projection and load the identity first. The
// planes are in view space, with the eye at the origin looking down negative z and normals
// pointing out of the frustum.
void perspective(float angle, float nearZ, float farZ) {
    glDepthRange(0, 1);
    float f = std::tan(angle * 0.5f * degToRad);
    // Gives a 4:3 window on the near plane: an angle of 90 degrees makes f 1 and h 0.75.
    float h = 0.75f * f;
    glFrustum(-f, f, -h, h, nearZ, farZ);
    gl.nearPlane.setPlane(Vector3(0, 0, 1), Vector3(0, 0, -nearZ));
    gl.farPlane.setPlane(Vector3(0, 0, -1), Vector3(0, 0, -farZ));
    gl.topPlane.setPlane(normalised(0, nearZ, h), Vector3(0, h, -nearZ));
    gl.bottomPlane.setPlane(normalised(0, -nearZ, h), Vector3(0, -h, -nearZ));
    gl.leftPlane.setPlane(normalised(-nearZ, 0, f), Vector3(-f, 0, -nearZ));
    gl.rightPlane.setPlane(normalised(nearZ, 0, f), Vector3(f, 0, -nearZ));
}

void ortho(float l, float r, float b, float t, float n, float f) { glOrtho(l, r, b, t, n, f); }

void clear(int flags) {
    GLbitfield mask = 0;
    if (flags & ClearColorFlag) {
        glClearColor(gl.clearColour[0], gl.clearColour[1], gl.clearColour[2], 1);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & ClearDepthFlag) {
        glClearDepth(1);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    glClear(mask);
}

void setClearColor(const float* rgb) {
    for (int i = 0; i < 3; ++i) gl.clearColour[i] = rgb[i];
}

// Overwrites both arguments with their view-space values. The eye is at the origin, so a normal
// (0, 0, 1) at point (0, 0, -5) gives 5 and faces it; an edge-on surface gives 0 and also counts.
bool isFacing(Vector3* normal, Vector3* point) {
    gl.normalMatrix.transformDirection(*normal);
    modelView().transformPoint(*point);
    return -normal->dot(*point) >= 0;
}

// Call between begin and end. Each branch sends its own glVertex3f, so with none of these
// attributes set nothing is emitted.
void vertex(Vertex* v) {
    const int attributes = gl.attributes;
    if (attributes & AttrTexture) {
        glTexCoord2f(v->u, v->v);
        glNormal3f(v->nx, v->ny, v->nz);
        glVertex3f(v->x, v->y, v->z);
    }
    if (attributes & AttrEnvMap) {
        glNormal3f(v->nx, v->ny, v->nz);
        // transformVertex overwrites the position in place, but OpenGL applies its own model-view,
        // so the untransformed position is kept for glVertex3f.
        const float x = v->x, y = v->y, z = v->z;
        modelView().transformVertex(*v);
        Vector3 n(v->nx, v->ny, v->nz);
        gl.normalMatrix.transformDirection(n);
        // Each step is stored as a float, so the coordinates round as single precision.
        float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
        Vector3 e(v->x / length, v->y / length, v->z / length);
        float r = 2 * n.dot(e);
        Vector3 rn(r * n.x, r * n.y, r * n.z);
        Vector3 reflected(e.x - rn.x, e.y - rn.y, e.z - rn.z);
        float m = std::sqrt(reflected.x * reflected.x + reflected.y * reflected.y +
                            (reflected.z + 1) * (reflected.z + 1));
        // Sphere-map lookup with the vertical axis flipped. A surface seen head-on, with e (0, 0,
        // -1) and n (0, 0, 1), reflects to (0, 0, 1); m is then 2 and the result is the centre,
        // (0.5, 0.5).
        glTexCoord2f(reflected.x / (2 * m) + 0.5f, 0.5f - reflected.y / (2 * m));
        glVertex3f(x, y, z);
    }
    if (attributes & AttrWire) {
        glEdgeFlag(v->edge ? GL_TRUE : GL_FALSE);
        glVertex3f(v->x, v->y, v->z);
    }
    if (attributes & AttrFlat) {
        glNormal3f(v->nx, v->ny, v->nz);
        glVertex3f(v->x, v->y, v->z);
    }
}

int transformBounds(Bounds* b) {
    const Matrix& m = modelView();
    Vector3 corner;
    b->corner(1, corner);
    m.transformPoint(corner);
    Bounds fresh;
    // Corners count from 1, and the first seeds the box so that it encloses nothing but the
    // corners. Results gather in fresh because the remaining corners are still read from b.
    fresh.initFromPoint(corner);
    for (int i = 2; i <= 8; ++i) {
        b->corner(i, corner);
        m.transformPoint(corner);
        fresh.extend(corner);
    }
    b->min = fresh.min;
    b->max = fresh.max;
    for (int f = 0; f < 6; ++f) b->planes[f] = fresh.planes[f];
    m.transformPoint(b->centre);
    float largest = 0;
    // The largest axis scale keeps the sphere big enough under uneven scaling: with scales 1, 2
    // and 3, a radius of 4 becomes 12.
    for (int j = 0; j < 3; ++j) largest = std::max(largest, columnLength(m, j));
    b->radius *= largest;
    // Sets all six plane bits; no frustum test is made here.
    return 63;
}

// Leaves the point in view space and sets a bit for each plane it lies on or outside, so 0 means
// strictly inside.
int classifyPoint(Vector3* p) {
    modelView().transformPoint(*p);
    int bits = 0;
    for (int i = 0; i < 6; ++i)
        if (gl.frustum[i]->signedDistance(*p) >= 0) bits |= 1 << i;
    return bits;
}

int classifySphere(Vector3* c, float r) {
    modelView().transformPoint(*c);
    if (!gl.maxScaleValid) {
        gl.maxScale = 0;
        for (int i = 0; i < 3; ++i) gl.maxScale = std::max(gl.maxScale, rowLength(gl.normalMatrix, i));
        gl.maxScaleValid = true;
    }
    const float radius = gl.maxScale * r;
    int bits = 0;
    for (int i = 0; i < 6; ++i) {
        float distance = gl.frustum[i]->signedDistance(*c);
        // With radius 2, a distance of 3 is wholly outside and ends the test with -1, 1 sets the
        // plane's bit as a crossing, and -5 sets nothing. A result of 0 means the sphere is
        // entirely inside.
        if (distance > radius) return -1;
        if (distance >= -radius) bits |= 1 << i;
    }
    return bits;
}

void setColor(const float* rgb) { glColor3f(rgb[0], rgb[1], rgb[2]); }

void end() { glEnd(); }

// Call before begin, which reads the wire flag; OpenGL also rejects these state changes between
// glBegin and glEnd.
void setRenderAttributes(int attributes) {
    gl.attributes = attributes;
    if (attributes & (AttrTexture | AttrEnvMap))
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    // Lets a later pass at equal depth draw over an earlier one.
    glDepthFunc(GL_LEQUAL);
}

}  // namespace

void glFormOf(const Matrix& matrix, float out[16]) {
    const float* m = matrix.m;
    for (int j = 0; j < 3; ++j) {
        // Matrix stores its 3×3 block by rows, so m[1], row 0 and column 1, lands in out[4].
        out[4 * j] = m[j];
        out[4 * j + 1] = m[3 + j];
        out[4 * j + 2] = m[6 + j];
        out[4 * j + 3] = 0;
    }
    out[12] = m[9], out[13] = m[10], out[14] = m[11], out[15] = 1;
}

void installOpenGLDevice(RenderDevice& table) {
    // Has to run first, since it would overwrite the slots assigned below; those not assigned keep
    // the empty function.
    table.fillEmpty();
    table.genTexture = genTexture;
    table.uploadTexture = uploadTexture;
    table.bindTexture = bindTexture;
    table.bindSecondTexture = bindTexture;
    table.matrixMode = matrixMode;
    table.pushMatrix = pushMatrix;
    table.popMatrix = popMatrix;
    table.loadIdentity = loadIdentity;
    table.loadMatrix = loadMatrix;
    table.multMatrix = multMatrix;
    table.translate = translate;
    table.begin = begin;
    table.perspective = perspective;
    table.ortho = ortho;
    table.clear = clear;
    table.setClearColor = setClearColor;
    table.isFacing = isFacing;
    table.vertex = vertex;
    table.transformBounds = transformBounds;
    table.classifyPoint = classifyPoint;
    table.classifySphere = classifySphere;
    table.setColor = setColor;
    table.end = end;
    table.setRenderAttributes = setRenderAttributes;

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gl.currentIndex = modelViewBase;
    gl.matrixStack[modelViewBase].setIdentity();
    gl.matrixStack[projectionBase].setIdentity();
    gl.matrixStack[textureBase].setIdentity();
    gl.attributes = 0;
    gl.clearColour[0] = gl.clearColour[1] = gl.clearColour[2] = 0;
}

}  // namespace Manta
