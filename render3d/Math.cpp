// Vector, matrix, plane and bounds operations.
#include "render3d/Math.h"

#include <cmath>

#include "platform/Runtime.h"
#include "render3d/RenderDevice.h"

namespace Manta {

// Does the arithmetic for vectors, matrices, planes and bounding boxes. Matrices act on column
// vectors and are combined on the right, so the transform multiplied in last is the first to reach
// a vertex. A box starts at one point with initFromPoint and grows through extend, which resets
// just the face planes whose limit moved.
const float degToRad = (Pi + Pi) * 0.0027777778f;
const float radToDeg = 360.0f / (Pi + Pi);

void Vector3::cross(const Vector3& v) {
    // The result replaces this vector, so all three components are computed before any is written.
    // (1,0,0) crossed with (0,1,0) becomes (0,0,1).
    const float cx = y * v.z - z * v.y;
    const float cy = z * v.x - x * v.z;
    const float cz = x * v.y - y * v.x;
    set(cx, cy, cz);
}

float Vector3::length() const { return std::sqrt(x * x + y * y + z * z); }

void Matrix::setRotationIdentity() {
    // Touches the 3×3 block alone; translation and bottom row keep their values.
    m[0] = m[4] = m[8] = 1;
    m[1] = m[2] = m[3] = m[5] = m[6] = m[7] = 0;
}

void Matrix::setAffineIdentity() {
    // The bottom row m12–m15 is left as it was, so it must already be valid.
    setRotationIdentity();
    m[9] = m[10] = m[11] = 0;
}

void Matrix::setIdentity() {
    for (float& e : m) e = 0;
    m[0] = m[4] = m[8] = m[15] = 1;
}

// Leaves out the translation and does not renormalise: a scale in the matrix also scales the
// result.
void Matrix::transformDirection(Vector3& v) const {
    const float x = m[0] * v.x + m[1] * v.y + m[2] * v.z;
    const float y = m[3] * v.x + m[4] * v.y + m[5] * v.z;
    const float z = m[6] * v.x + m[7] * v.y + m[8] * v.z;
    v.set(x, y, z);
}

void Matrix::transformVertex(Vertex& v) const {
    // The translation is weighted by w, so callers set w to 1 for positions. No division by w
    // follows.
    const float x = m[0] * v.x + m[1] * v.y + m[2] * v.z + m[9] * v.w;
    const float y = m[3] * v.x + m[4] * v.y + m[5] * v.z + m[10] * v.w;
    const float z = m[6] * v.x + m[7] * v.y + m[8] * v.z + m[11] * v.w;
    const float w = m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w;
    v.x = x, v.y = y, v.z = z, v.w = w;
}

namespace {

// Element (row r, column c) of the 4×4 in the engine's order.
constexpr int index(int r, int c) {
    // The bottom row must be tested first: (3,3) is element 15, but the column rule would give 12.
    // (1,3) gives 10 and (1,2) gives 5.
    if (r == 3) return 12 + c;
    if (c == 3) return 9 + r;
    return 3 * r + c;
}

}  // namespace

void Matrix::multiply(const Matrix& b) {
    float out[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += m[index(r, k)] * b.m[index(k, c)];
            out[index(r, c)] = sum;
        }
    for (int i = 0; i < 16; ++i) m[i] = out[i];
}

void Matrix::scaleBy(float sx, float sy, float sz) {
    // A new Matrix is the identity, so the diagonal is enough. After translateBy(5,0,0),
    // scaleBy(2,2,2) sends x = 1 to 7, not 12.
    Matrix s;
    s.m[0] = sx, s.m[4] = sy, s.m[8] = sz;
    multiply(s);
}

void Matrix::translateBy(float tx, float ty, float tz) {
    Matrix t;
    // The offset runs along the matrix's current axes: with a scale of 2 already in place, tx = 3
    // moves by 6.
    t.m[9] = tx, t.m[10] = ty, t.m[11] = tz;
    multiply(t);
}

void Matrix::setFromColumnMajor(const float* o) {
    // In column-major order o[4] is row 0, column 1, and so lands in m1.
    float out[16] = {o[0], o[4], o[8], o[1], o[5], o[9], o[2], o[6], o[10],
                     o[3], o[7], o[11], o[12], o[13], o[14], o[15]};
    for (int i = 0; i < 16; ++i) m[i] = out[i];
}

void Plane::setPlane(const Vector3& n, const Vector3& p) {
    normal = n;
    point = p;
    // Makes signedDistance 0 at p and positive on the side n points to. Normal (0,1,0) through y =
    // 3 gives d = -3, so y = 5 is at distance 2. A true distance needs a unit normal.
    d = -normal.dot(point);
}

namespace {
// Outward normals in the order of Bounds::Face, which indexes both this table and planes.
const Vector3 faceNormals[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
}

// Planes, centre and radius keep their old values. Calling extend after this grows the box from
// the origin; use initFromPoint to start at a real point.
void Bounds::clear() {
    min.set(0, 0, 0);
    max.set(0, 0, 0);
}

void Bounds::initFromPoint(const Vector3& p) {
    min = max = p;
    for (int f = 0; f < 6; ++f) planes[f].setPlane(faceNormals[f], p);
}

void Bounds::extend(const Vector3& p) {
    unsigned changed = 0;
    if (p.x > max.x) max.x = p.x, changed |= 0x01;
    if (p.x < min.x) min.x = p.x, changed |= 0x02;
    if (p.y > max.y) max.y = p.y, changed |= 0x04;
    if (p.y < min.y) min.y = p.y, changed |= 0x08;
    if (p.z > max.z) max.z = p.z, changed |= 0x10;
    if (p.z < min.z) min.z = p.z, changed |= 0x20;
    // Planes are set after all six tests, from the final corner. An untouched plane may hold an
    // older corner, but that differs only along its face, so its d still holds.
    if (changed & 0x01) planes[PlusX].setPlane(faceNormals[PlusX], max);
    if (changed & 0x02) planes[MinusX].setPlane(faceNormals[MinusX], min);
    if (changed & 0x04) planes[PlusY].setPlane(faceNormals[PlusY], max);
    if (changed & 0x08) planes[MinusY].setPlane(faceNormals[MinusY], min);
    if (changed & 0x10) planes[PlusZ].setPlane(faceNormals[PlusZ], max);
    if (changed & 0x20) planes[MinusZ].setPlane(faceNormals[MinusZ], min);
}

void Bounds::corner(int i, Vector3& out) const {
    switch (i) {
    // Corners 1–4 go round the min z face and 5–8 repeat that order at max z, so i and i + 4 share
    // an edge.
    case 1: out.set(min.x, min.y, min.z); break;
    case 2: out.set(max.x, min.y, min.z); break;
    case 3: out.set(max.x, max.y, min.z); break;
    case 4: out.set(min.x, max.y, min.z); break;
    case 5: out.set(min.x, min.y, max.z); break;
    case 6: out.set(max.x, min.y, max.z); break;
    case 7: out.set(max.x, max.y, max.z); break;
    case 8: out.set(min.x, max.y, max.z); break;
    default: break;
    }
}

// The factor is about 1/32767, so the largest draw gives about a. Each call advances the shared
// generator, so the order of calls affects repeatable runs.
float randomUnit(float a) { return float(Platform::nextRandom()) * 3.0518509e-05f * a; }

}  // namespace Manta
