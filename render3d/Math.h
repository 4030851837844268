// The 3D math kit: Vector3, Matrix (in the engine's own element order), Plane and Bounds.
//
// The render device takes Matrix and Vertex pointers; Camera builds its view as a Matrix.
#pragma once

#include <cstdint>

namespace Manta {

struct Vertex;

struct Vector3 {
    float x = 0, y = 0, z = 0;

    Vector3() = default;
    Vector3(float x, float y, float z) : x(x), y(y), z(z) {}

    void set(float nx, float ny, float nz) { x = nx, y = ny, z = nz; }
    void cross(const Vector3& v);
    void scale(float s) { x *= s, y *= s, z *= s; }
    float length() const;
    float dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
};

// Sixteen floats: m0–m8 the 3×3 block by rows, m9–m11 the translation column, m12–m15 the
// bottom row. As a 4×4 on column vectors the rows are (m0 m1 m2 m9), (m3 m4 m5 m10),
// (m6 m7 m8 m11), (m12 m13 m14 m15). Every operation reads all its inputs before writing,
// so each works in place and multiply accepts the matrix itself.
struct Matrix {
    float m[16];

    Matrix() { setIdentity(); }

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }

    void setRotationIdentity();
    void setAffineIdentity();
    void setIdentity();
    void transformPoint(Vector3& p) const {
        const float x = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[9];
        const float y = m[3] * p.x + m[4] * p.y + m[5] * p.z + m[10];
        const float z = m[6] * p.x + m[7] * p.y + m[8] * p.z + m[11];
        p.set(x, y, z);
    }
    void transformDirection(Vector3& v) const;
    void transformVertex(Vertex& v) const;
    void multiply(const Matrix& b);  // this := this × b
    void scaleBy(float sx, float sy, float sz);
    void translateBy(float tx, float ty, float tz);
    // The 3×3 block is read as it should be; the translation takes o3, o7, o11 and the bottom
    // row o12…o15, the mapping the software device's perspective relies on.
    void setFromColumnMajor(const float* o);
};
static_assert(sizeof(Matrix) == 64);

struct Plane {
    Vector3 normal;
    float d = 0;
    Vector3 point;

    void setPlane(const Vector3& n, const Vector3& p);
    float signedDistance(const Vector3& p) const { return normal.dot(p) + d; }
};

struct Bounds {
    enum Face { PlusY, MinusY, PlusX, MinusX, PlusZ, MinusZ };

    Vector3 min, max;
    Plane planes[6];
    Vector3 centre;
    float radius = 0;

    void clear();
    void initFromPoint(const Vector3& p);
    void extend(const Vector3& p);
    void corner(int i, Vector3& out) const;  // 1–8; any other number leaves out unchanged
};

// π as the program's single-precision 3.141592 (not the float nearest to π).
constexpr float Pi = 3.141592f;
extern const float degToRad;
extern const float radToDeg;

// Uniform on [0, a] from the runtime's 15-bit generator.
float randomUnit(float a);

}  // namespace Manta
