// Vectors, matrices in the engine's element order, planes, bounds and the render interface's records.
#include <gtest/gtest.h>

#include "platform/Runtime.h"
#include "render3d/Math.h"
#include "render3d/RenderDevice.h"

using Manta::Bounds;
using Manta::Matrix;
using Manta::Vector3;

namespace {

// All sixteen elements differ, so a swapped index changes a result, and multiples of one half are
// exact in float.
Matrix sample() {
    Matrix m;
    for (int i = 0; i < 16; ++i) m[i] = float(i + 1) * 0.5f;
    return m;
}

// Reference product in plain row/column terms.
float at(const Matrix& m, int r, int c) {
    // Elements 0 to 8 are the 3x3 part by rows, 9 to 11 the translation column and 12 to 15 the
    // bottom row. The row test must come first: for (3, 3) the column test would give m[12]
    // instead of m[15].
    if (r == 3) return m[12 + c];
    if (c == 3) return m[9 + r];
    return m[3 * r + c];
}

}  // namespace

TEST(Matrix, IdentityAndTranslation) {
    // A default-constructed matrix is the identity, which other tests here rely on as their
    // starting point.
    Matrix m;
    Vector3 p(1, -2, 3);
    m.transformPoint(p);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, -2);
    EXPECT_EQ(p.z, 3);

    m.translateBy(1, 2, 3);
    EXPECT_EQ(m[9], 1);
    EXPECT_EQ(m[10], 2);
    EXPECT_EQ(m[11], 3);
    EXPECT_EQ(m[12], 0);
    EXPECT_EQ(m[13], 0);
    EXPECT_EQ(m[14], 0);
    EXPECT_EQ(m[15], 1);
    Vector3 origin;
    m.transformPoint(origin);
    EXPECT_EQ(origin.x, 1);
    EXPECT_EQ(origin.y, 2);
    EXPECT_EQ(origin.z, 3);
}

TEST(Matrix, MultiplyInPlaceSquaresCorrectly) {
    Matrix a = sample();
    Matrix b = sample();
    Matrix squared = a;
    // The argument is the object itself, so multiply must finish reading its input before it
    // overwrites any element. The untouched a and b supply the expected sums.
    squared.multiply(squared);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += at(a, r, k) * at(b, k, c);
            EXPECT_FLOAT_EQ(at(squared, r, c), sum) << r << "," << c;
        }
}

TEST(Matrix, TransformsReadAllInputsFirst) {
    Matrix m = sample();
    Vector3 v(1, 2, 3);
    m.transformDirection(v);
    EXPECT_FLOAT_EQ(v.x, 0.5f * 1 + 1.0f * 2 + 1.5f * 3);
    // z needs the original x and y, here 1 and 2; using components already overwritten would give
    // another value. The translation, m[9] to m[11], plays no part for a direction.
    EXPECT_FLOAT_EQ(v.z, 3.5f * 1 + 4.0f * 2 + 4.5f * 3);

    Manta::Vertex vertex;
    vertex.x = 1, vertex.y = 2, vertex.z = 3, vertex.w = 1;
    m.transformVertex(vertex);
    // With w = 1 the translation m[9] = 5 is added in full. The new w comes from the bottom row,
    // 6.5 * 1 + 7 * 2 + 7.5 * 3 + 8 * 1, and also needs the old x, y and z.
    EXPECT_FLOAT_EQ(vertex.x, 0.5f + 2 + 4.5f + 5);
    EXPECT_FLOAT_EQ(vertex.w, 6.5f + 14 + 22.5f + 8);
}

TEST(Matrix, ScaleAndPartialIdentities) {
    Matrix m = sample();
    m.setRotationIdentity();
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[1], 0);
    EXPECT_EQ(m[9], 5);  // translation untouched
    // This resets the 3x3 part and the translation but not elements 12 to 15, so m[12] keeps 13 *
    // 0.5 = 6.5.
    m.setAffineIdentity();
    EXPECT_EQ(m[9], 0);
    EXPECT_EQ(m[12], 6.5f);  // bottom row untouched

    Matrix s;
    s.scaleBy(2, 3, 4);
    Vector3 p(1, 1, 1);
    s.transformPoint(p);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, 3);
    EXPECT_EQ(p.z, 4);
}

TEST(Matrix, ColumnMajorMappingSwapsTranslationAndBottomRow) {
    const float nearZ = 1, farZ = 65000;
    float o[16] = {};
    // A perspective projection in column-major order, where o[11] is the bottom row's third
    // element and o[14] the depth translation.
    o[0] = 1, o[5] = 1, o[10] = -(farZ + nearZ) / (farZ - nearZ);
    o[11] = -1;
    o[14] = -2 * farZ * nearZ / (farZ - nearZ);
    Matrix m;
    m.setFromColumnMajor(o);
    EXPECT_EQ(m[11], -1);
    EXPECT_EQ(m[14], -2 * farZ * nearZ / (farZ - nearZ));
    EXPECT_EQ(m[8], o[10]);
    EXPECT_EQ(m[15], 0);

    float seq[16];
    for (int i = 0; i < 16; ++i) seq[i] = float(i);
    m.setFromColumnMajor(seq);
    // The 3x3 part is transposed, m[3 * r + c] = o[r + 4 * c]. The source's bottom row, o[3], o[7]
    // and o[11], goes to elements 9 to 11, and its translation, o[12] to o[14], stays at the same
    // indices, where other matrices here have their bottom row.
    const float expected[16] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << i;
}

TEST(Vector3, CrossLengthAndConstants) {
    Vector3 x(1, 0, 0);
    // The product replaces the vector it is called on, so x now holds the z axis and its own x
    // component is 0.
    x.cross(Vector3(0, 1, 0));
    EXPECT_EQ(x.z, 1);
    EXPECT_EQ(x.x, 0);
    EXPECT_FLOAT_EQ(Vector3(3, 4, 12).length(), 13);
    EXPECT_FLOAT_EQ(Manta::degToRad * 180, 3.141592f);
    EXPECT_FLOAT_EQ(Manta::radToDeg * 3.141592f, 180);
}

TEST(Bounds, ExtendMovesOnlyTheFacesThatGrow) {
    Bounds b;
    // The box starts as a single point with all six planes through it, each normal pointing
    // outwards.
    b.initFromPoint(Vector3(0, 0, 0));
    EXPECT_EQ(b.planes[Bounds::PlusX].normal.x, 1);
    EXPECT_EQ(b.planes[Bounds::MinusZ].normal.z, -1);

    b.extend(Vector3(2, -1, 0));
    EXPECT_EQ(b.max.x, 2);
    EXPECT_EQ(b.min.y, -1);
    // d is minus the dot product of normal and point: -(1 * 2) = -2 for the +x face and -(-1 * -1)
    // = -1 for the -y face. A point at x = 3 is therefore 3 - 2 = 1 outside.
    EXPECT_EQ(b.planes[Bounds::PlusX].d, -2);
    EXPECT_EQ(b.planes[Bounds::MinusY].d, -1);
    EXPECT_FLOAT_EQ(b.planes[Bounds::PlusX].signedDistance(Vector3(3, 0, 0)), 1);

    Bounds before = b;
    b.extend(Vector3(1, 0, 0));  // inside, and equal to bounds on y and z
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(b.planes[f].d, before.planes[f].d);
        EXPECT_EQ(b.planes[f].point.x, before.planes[f].point.x);
    }

    Vector3 out(9, 9, 9);
    // An index that names no corner leaves the output untouched, so the 9 stays.
    b.corner(9, out);
    EXPECT_EQ(out.x, 9);
    // The box spans x 0 to 2, y -1 to 0 and z 0 to 0, so corner 3 lies at the larger x and y, and
    // corner 5 at the smaller y.
    b.corner(3, out);
    EXPECT_EQ(out.x, 2);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 0);
    b.corner(5, out);
    EXPECT_EQ(out.y, -1);
}

TEST(RenderDevice, EmptyTableTakesAnyCallAndReturnsNothing) {
    Manta::RenderDevice device;
    // Fills the slots with functions that do nothing, so a caller can use the device without
    // testing for null; results are false or 0, and null arguments are accepted.
    device.fillEmpty();
    Manta::Vertex v;
    device.begin(Manta::PrimTriangles);
    device.vertex(&v);
    EXPECT_FALSE(device.isFacing(nullptr, nullptr));
    EXPECT_EQ(device.classifySphere(nullptr, 1), 0);
    EXPECT_TRUE(Manta::isEmptySlot(device.end));
}

TEST(Random, UnitIsUniformOnZeroToA) {
    Platform::seedRandom(1);
    // Seed 1 gives 41 first, and the factor is about 1 / 32767. The largest output therefore gives
    // the argument itself, which is why the upper bound below is inclusive.
    EXPECT_FLOAT_EQ(Manta::randomUnit(1), 41 * 3.0518509e-05f);
    // Both start inside the range of 0 to 2, on the far side from where they must go, so the draws
    // themselves have to move them outwards.
    float lo = 1, hi = 0;
    for (int i = 0; i < 100000; ++i) {
        float r = Manta::randomUnit(2);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    EXPECT_GE(lo, 0);
    EXPECT_LE(hi, 2.0f);
    EXPECT_GT(hi, 1.99f);
}
