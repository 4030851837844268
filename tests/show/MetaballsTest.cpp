// The metaballs' fast steps against the plain ones: the field sampled only near the surface and
// the marching cubes over bit masks must make exactly the surface the straightforward loops make.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "app/MarchingCubesTables.h"
#include "app/Metaballs.h"

using namespace Manta;

namespace {

// There are n samples along each axis and so n - 1 cells. The strides 256 and 16 written out in
// plainPolygonise fit only a grid of 16 samples a side.
constexpr int n = Metaballs::gridSize;

// The surface as bit patterns: vertex coordinates and triangle corners, in order.
struct Surface {
    std::vector<uint32_t> coordinates;
    std::vector<int32_t> corners;
    bool operator==(const Surface&) const = default;
};

// Comparing bit patterns is stricter than comparing floats: 0 and -0 differ, while an undefined
// coordinate equals itself if its bits agree.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Only the first vertexCount vertices and triangleCount triangles are taken, so entries left over
// in the arrays from a larger surface do not count.
Surface surfaceOf(const Metaballs& blobs) {
    Surface s;
    for (int i = 0; i < blobs.vertexCount; ++i) {
        const Vertex& v = blobs.vertices[i];
        s.coordinates.insert(s.coordinates.end(), {bits(v.x), bits(v.y), bits(v.z)});
    }
    for (int i = 0; i < blobs.triangleCount; ++i)
        s.corners.insert(s.corners.end(), blobs.triangles[i], blobs.triangles[i] + 3);
    return s;
}

// The marching cubes written out cell by cell, corner by corner.
Surface plainPolygonise(const float* field, float iso) {
    Surface s;
    int vertices = 0;
    for (int x = 0; x < n - 1; ++x)
        for (int y = 0; y < n - 1; ++y)
            for (int z = 0; z < n - 1; ++z) {
                int corner[8][3], index = 0;
                float value[8];
                for (int c = 0; c < 8; ++c) {
                    corner[c][0] = x + cubeCorners[c][0];
                    corner[c][1] = y + cubeCorners[c][1];
                    corner[c][2] = z + cubeCorners[c][2];
                    value[c] = field[256 * corner[c][0] + 16 * corner[c][1] + corner[c][2]];
                    // The comparison is strict: a sample equal to iso is outside, and so is an
                    // undefined one, since a comparison with NaN is false.
                    if (value[c] > iso) index |= 1 << c;
                }
                const uint16_t edges = edgeTable[index];
                if (edges == 0) continue;
                // The limit is looked at only before a cell begins. A cell that starts with
                // exactly vertexLimit vertices is still done whole, so the count can end up to 12
                // above the limit.
                if (vertices > Metaballs::vertexLimit) return s;
                int edgeVertex[12];
                for (int e = 0; e < 12; ++e) {
                    if (!(edges & (1 << e))) continue;
                    const int a = cubeEdges[e][0], b = cubeEdges[e][1];
                    // An infinite or undefined end would spoil the interpolation below. Such an
                    // edge gets -1 and uses up no vertex number, so the numbers stay without gaps.
                    if (!std::isfinite(value[a]) || !std::isfinite(value[b])) {
                        edgeVertex[e] = -1;
                        continue;
                    }
                    // The ends hold, say, 1 and 0 at iso 0.5: t = (0.5 - 1) / (0 - 1) = 0.5, the
                    // middle of the edge. Since results are compared bit for bit, even a
                    // rearrangement that rounds differently would break the match.
                    const float t = (iso - value[a]) / (value[b] - value[a]);
                    for (int k = 0; k < 3; ++k)
                        s.coordinates.push_back(bits(corner[a][k] + t * float(corner[b][k] - corner[a][k])));
                    edgeVertex[e] = vertices++;
                }
                // A row holds triples of edge numbers, one triple per triangle, and ends with -1.
                for (const int8_t* row = triangleTable[index]; *row != -1; row += 3) {
                    const int p = edgeVertex[row[0]], q = edgeVertex[row[1]], r = edgeVertex[row[2]];
                    // A triangle with a missing corner is dropped whole; the cell's other
                    // triangles stay.
                    if (p >= 0 && q >= 0 && r >= 0) s.corners.insert(s.corners.end(), {p, q, r});
                }
            }
    return s;
}

struct Ball {
    float x, y, z, weight;
};

std::unique_ptr<Metaballs> withBalls(const std::vector<Ball>& balls) {
    auto blobs = std::make_unique<Metaballs>();
    for (const Ball& b : balls) {
        Particle p;
        p.position.set(b.x, b.y, b.z);
        p.weight = b.weight;
        blobs->balls.append(p);
    }
    return blobs;
}

// The surface from the whole field and from the field sampled for `iso`; the field is spoilt in
// between so that nothing of the first sampling can help the second.
void expectSameSurface(const std::vector<Ball>& balls, float iso) {
    auto blobs = withBalls(balls);
    blobs->sampleField();
    blobs->polygonise(iso);
    const Surface whole = surfaceOf(*blobs);
    // The plain loops check the whole field's surface first, so it can serve as the reference
    // below. A failed ASSERT leaves only this helper; the calling test goes on with its next case.
    ASSERT_EQ(whole, plainPolygonise(blobs->field, iso));
    // NaN counts as outside and gives no vertex on its edges, so a sample the surface needs but
    // the second sampling leaves unwritten would show as a difference.
    for (float& f : blobs->field) f = std::numeric_limits<float>::quiet_NaN();
    blobs->sampleField(iso);
    blobs->polygonise(iso);
    EXPECT_EQ(surfaceOf(*blobs), whole) << balls.size() << " balls, iso " << iso;
}

}  // namespace

TEST(Metaballs, TheFieldNearTheSurfaceMakesTheWholeFieldsSurface) {
    std::mt19937 random(7);
    // Centres reach 3 units beyond the grid's 0 to 15 on either side, and weights and levels may
    // be negative.
    std::uniform_real_distribution<float> position(-3, 18), weight(-0.5f, 3), level(-0.2f, 1.5f);
    for (int round = 0; round < 300; ++round) {
        // Gives 1 to 7 balls: round 6 has 7, round 7 starts again at 1.
        std::vector<Ball> balls(1 + round % 7);
        for (Ball& b : balls) b = {position(random), position(random), position(random), weight(random)};
        expectSameSurface(balls, round % 5 == 0 ? 0.306f : level(random));
    }
}

TEST(Metaballs, UnusualFieldsMakeTheSameSurfaceToo) {
    const float infinity = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<Ball> balls;
        // A ball adds its weight over the squared distance, so the one at (7, 7, 5) with weight 1
        // gives 1 / 4 = 0.25 at (7, 7, 7), exactly the level of its case. The faint ball's weight
        // and level are both subnormal floats.
        float iso;
    } cases[] = {
        {"the show's balls", {{7.5f, 7.5f, 7.5f, 1.9f}, {8.5f, 8.5f, 7.5f, 0.8f}, {7.5f, 6.5f, 8.5f, 0.3f}, {7.5f, 9.5f, 8.5f, 0.5f}}, 0.306f},
        {"a ball on a grid point", {{7, 7, 7, 1.9f}}, 0.306f},
        {"a ball of no strength on a grid point", {{7, 7, 7, 0}, {7.5f, 7.5f, 7.5f, 1.9f}}, 0.306f},
        {"a sample exactly at the level", {{7, 7, 5, 1}}, 0.25f},
        {"a ball far away", {{7.5f, 7.5f, 7.5f, 1.9f}, {5e6f, 0, 0, 1}}, 0.306f},
        {"a very strong ball", {{7.5f, 7.5f, 7.5f, 3e7f}}, 1e6f},
        {"a faint ball", {{7.5f, 7.5f, 7.5f, 1e-40f}}, 1e-42f},
        {"an infinite strength", {{7.5f, 7.5f, 7.5f, infinity}}, 0.306f},
        {"an undefined centre", {{nan, 7.5f, 7.5f, 1.9f}, {8.5f, 8.5f, 7.5f, 0.8f}}, 0.306f},
        {"an undefined level", {{7.5f, 7.5f, 7.5f, 1.9f}}, nan},
        {"a level of 0", {{7.5f, 7.5f, 7.5f, 1.9f}, {3, 3, 3, -1.5f}}, 0},
        {"a level below every sample", {{7.5f, 7.5f, 7.5f, 1.9f}}, -1},
        {"no balls", {}, 0},
        {"a surface everywhere, beyond the vertex limit", {{7.5f, 7.5f, 7.5f, 1.9f}}, 0.0188f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameSurface(c.balls, c.iso);
    }
    // More balls than the estimates take.
    std::vector<Ball> many;
    // The three remainders repeat together only after 60 steps, so the 20 centres all differ, and
    // their fractions keep them off the grid points.
    for (int i = 0; i < 20; ++i) many.push_back({float(i % 5) + 5.3f, float(i % 3) + 6.1f, float(i % 4) + 5.7f, 0.1f});
    expectSameSurface(many, 0.4f);
}

TEST(Metaballs, TheMarchingCubesMatchThePlainLoops) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(0, 1);
    const float specials[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 0.5f};
    // One object serves all rounds, so polygonise has to start its counts afresh on each call; a
    // sparse field after a dense one would show leftovers.
    Metaballs blobs;
    // Dense fields cross the level in nearly every cell and stop at the vertex limit; sparse ones
    // hold a few cells; some samples are infinite, undefined or exactly at the level.
    for (const float insideShare : {0.5f, 0.05f, 0.002f})
        for (int round = 0; round < 20; ++round) {
            // Inside samples lie between 1 and 2, outside ones between 0 and 0.5. A share of 0.002
            // leaves about 8 of the 4096 samples inside.
            for (float& f : blobs.field) f = value(random) < insideShare ? 1 + value(random) : value(random) * 0.5f;
            // Round 0 stays free of special values and round 19 places 19, taking the four kinds
            // in turn; a position drawn twice keeps the later one.
            for (int k = 0; k < round; ++k) blobs.field[random() % (n * n * n)] = specials[k % 4];
            blobs.polygonise(0.5f);
            ASSERT_EQ(surfaceOf(blobs), plainPolygonise(blobs.field, 0.5f)) << insideShare << " " << round;
        }
}
