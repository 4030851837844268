// The show's effect objects: particle cloud and sprites, camera, metaballs and their tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "app/Camera.h"
#include "app/MarchingCubesTables.h"
#include "app/Metaballs.h"
#include "app/ParticleCloud.h"
#include "app/Tables.h"
#include "display/Screen.h"
#include "platform/Runtime.h"
#include "render3d/Texture.h"

using namespace Manta;

namespace {

// A render device that records what reaches it. Like the software device it holds on to the
// submitted records and reads them only when their quad is complete (or the primitive ends).
struct Recorder {
    std::vector<Vertex*> pending;
    std::vector<Vertex> vertices;
    std::vector<int> attributes;
    std::vector<int> bound;
    std::vector<std::vector<float>> perspectives;
    int begins = 0, ends = 0, identities = 0, matrixModes = 0;
    // Once a record is taken, write into every field the software device writes as it draws.
    bool overwriteTaken = false;

    void takePending() {
        for (Vertex* v : pending) {
            vertices.push_back(*v);
            if (overwriteTaken) v->x = v->y = v->z = v->w = v->u = v->v = 12345.0f;
        }
        pending.clear();
    }
};
Recorder* recorder = nullptr;

void installRecorder(Screen& screen) {
    screen.device.fillEmpty();
    screen.device.vertex = [](Vertex* v) {
        recorder->pending.push_back(v);
        if (recorder->pending.size() == 4) recorder->takePending();
    };
    screen.device.setRenderAttributes = [](int a) { recorder->attributes.push_back(a); };
    screen.device.bindTexture = [](int name) { recorder->bound.push_back(name); };
    screen.device.begin = [](int) { ++recorder->begins; };
    screen.device.end = [] {
        ++recorder->ends;
        recorder->takePending();
    };
    screen.device.loadIdentity = [] { ++recorder->identities; };
    screen.device.matrixMode = [](int) { ++recorder->matrixModes; };
    screen.device.perspective = [](float a, float n, float f) { recorder->perspectives.push_back({a, n, f}); };
}

struct ShowObjects : ::testing::Test {
    void SetUp() override {
        initTables();
        recorder = &log;
        installRecorder(screen);
        texture.textureName = 7;
    }
    void TearDown() override { recorder = nullptr; }

    // The sprite's texture set, and one ball of weight 1.9 at the grid's centre.
    void oneBall(Metaballs& blobs) {
        blobs.sprite.texture = &texture;
        blobs.sprite.width = blobs.sprite.height = 0.7f;
        Particle ball;
        ball.position.set(7.5f, 7.5f, 7.5f);
        ball.weight = 1.9f;
        blobs.balls.append(ball);
    }

    Recorder log;
    Screen screen;
    Texture texture;
};

}  // namespace

TEST_F(ShowObjects, EmissionFillsTheCloudReproducibly) {
    Platform::seedRandom(1);
    ParticleCloud cloud;
    cloud.emit(400, 1.0f);
    EXPECT_EQ(cloud.particles.count, 400);
    EXPECT_EQ(cloud.particles.capacity, 1000);
    for (const Particle& p : cloud.particles) {
        EXPECT_NEAR(p.direction.length(), 1.0f, 1e-5f);
        EXPECT_LE(p.position.length(), 1.0f + 1e-5f);
        EXPECT_GE(p.period, 0.1f);
        EXPECT_LE(p.period, 1.1f);
        EXPECT_EQ(p.state, 0);
        EXPECT_EQ(p.owner, &cloud.sprites);
    }
    // The first particle comes from the generator's first eight draws.
    Platform::seedRandom(1);
    const float s = randomUnit(1);
    float c[3];
    for (float& v : c) {
        const float t = randomUnit(1);
        v = t > 0.5f ? randomUnit(1) : -randomUnit(1);
    }
    const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    EXPECT_FLOAT_EQ(cloud.particles[0].direction.x, c[0] * (1 / length));
    EXPECT_FLOAT_EQ(cloud.particles[0].position.z, c[2] * (1 / length) * s);
}

TEST_F(ShowObjects, ParticlesSwingWithTheirPeriod) {
    ParticleCloud cloud;
    cloud.addSprite(&texture, 1, 1);
    Particle p;
    p.direction.set(0, 1, 0);
    p.period = 0.1f;  // 2000 ms
    cloud.particles.append(p);
    p.period = 1.1f;  // 22000 ms
    cloud.particles.append(p);

    cloud.animate(22000, screen);  // a whole multiple of both periods: sin 0
    EXPECT_FLOAT_EQ(cloud.particles[0].position.y, 0);
    EXPECT_FLOAT_EQ(cloud.particles[1].position.y, 0);
    cloud.animate(500, screen);  // a quarter of 2000 ms
    EXPECT_FLOAT_EQ(cloud.particles[0].position.y, 1);
    EXPECT_NEAR(cloud.particles[1].position.y, std::sin(500.0f / 22000 * 3.141592f * 2), 1e-6f);
    EXPECT_EQ(log.bound.size(), 4u);
    EXPECT_EQ(log.bound[0], 7);
}

TEST_F(ShowObjects, BlendModesChooseTheirAttributes) {
    const std::map<int, int> expected = {{2, 0x41000}, {5, 0x1001000}, {12, 0x401000}, {3, 0x1000}, {0, 0x1000}};
    for (auto [mode, word] : expected) EXPECT_EQ(ParticleCloud::attributesFor(mode), word) << mode;
}

TEST_F(ShowObjects, SpriteIsASquareAroundItsViewPosition) {
    Sprite sprite;
    sprite.texture = &texture;
    sprite.width = sprite.height = 1;
    sprite.position.set(0, 0, -10);
    sprite.draw(screen, Matrix());
    ASSERT_EQ(log.vertices.size(), 4u);
    const float expected[4][4] = {{-0.5f, -0.5f, 0, 0}, {0.5f, -0.5f, 1, 0}, {0.5f, 0.5f, 1, 1}, {-0.5f, 0.5f, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        const Vertex& v = log.vertices[i];
        EXPECT_EQ(v.x, expected[i][0]);
        EXPECT_EQ(v.y, expected[i][1]);
        EXPECT_EQ(v.u, expected[i][2]);
        EXPECT_EQ(v.v, expected[i][3]);
        EXPECT_EQ(v.z, -10);
        EXPECT_EQ(v.w, 1);
        EXPECT_EQ(v.edge, 1);
    }
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.ends, 1);
}

// The cloud and the metaballs draw their sprites through records they keep for all of them: each
// quad still meets its records as fresh ones with the square's fields, after a device wrote into
// the last quad's, and the cloud's are byte for byte those sprite.draw submits.
TEST_F(ShowObjects, SpritesMeetFreshRecordsEveryQuad) {
    const auto freshButTheSquare = [](const Vertex& v, int corner) {
        Vertex rest = v;
        rest.x = rest.y = rest.z = rest.u = rest.v = 0, rest.w = 1, rest.edge = 0;
        const float u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
        const Vertex fresh;
        return std::memcmp(&rest, &fresh, sizeof(Vertex)) == 0 && v.w == 1 && v.edge == 1 && v.u == u[corner] &&
               v.v == w[corner];
    };
    log.overwriteTaken = true;
    ParticleCloud cloud;
    cloud.addSprite(&texture, 0.75f, 1.5f);
    cloud.setOffset(1, 2, 3);
    Matrix view;
    view.translateBy(0.5f, -1, -20);
    cloud.setTransform(view);
    for (float x : {0.0f, 2.5f, -7.25f}) {
        Particle p;
        p.position.set(x, x / 3, -x);
        cloud.particles.append(p);
    }
    cloud.draw(screen);
    Recorder alone;
    recorder = &alone;
    for (const Particle& p : cloud.particles) {
        Sprite sprite = cloud.sprites[0];
        sprite.position.set(p.position.x + 1, p.position.y + 2, p.position.z + 3);
        sprite.draw(screen, view);
    }
    recorder = &log;
    ASSERT_EQ(log.vertices.size(), 12u);
    ASSERT_EQ(alone.vertices.size(), 12u);
    EXPECT_EQ(0, std::memcmp(log.vertices.data(), alone.vertices.data(), 12 * sizeof(Vertex)));
    EXPECT_EQ(log.begins, 3);
    EXPECT_EQ(log.ends, 3);

    log.vertices.clear();
    Metaballs blobs;
    oneBall(blobs);
    blobs.draw(0.306f, screen, view);
    ASSERT_GT(blobs.triangleCount, 100);
    ASSERT_EQ(log.vertices.size(), size_t(4 * blobs.triangleCount));
    for (size_t i = 0; i < log.vertices.size(); ++i)
        EXPECT_TRUE(freshButTheSquare(log.vertices[i], int(i % 4))) << i;
}

TEST_F(ShowObjects, CameraLooksAtItsTarget) {
    struct Case {
        Vector3 eye;
        float rows[9];
        float translation[3];
    };
    const Case cases[] = {
        {{0, 0, 60}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, -60}},
        {{-60, 0, 0}, {0, 0, 1, 0, 1, 0, -1, 0, 0}, {0, 0, -60}},
    };
    for (const Case& c : cases) {
        Camera camera;
        camera.lookAt(c.eye, Vector3(0, 0, 0));
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(camera.view[i], c.rows[i], 1e-6f) << i;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(camera.view[9 + i], c.translation[i], 1e-5f) << i;
        EXPECT_EQ(camera.view[15], 1);
    }
    Camera camera;
    camera.apply(screen);
    ASSERT_EQ(log.perspectives.size(), 1u);
    EXPECT_EQ(log.perspectives[0], (std::vector<float>{45, 1, 65000}));
    EXPECT_EQ(log.identities, 1);
}

TEST(MarchingCubes, TriangleTableDescribesClosedSurfaces) {
    for (int index = 0; index < 256; ++index) {
        std::set<int> used;
        std::map<std::pair<int, int>, int> segments;  // directed segment → uses
        const int8_t* row = triangleTable[index];
        int k = 0;
        for (; row[k] != -1; k += 3) {
            ASSERT_LT(k, 15) << index;
            for (int j = 0; j < 3; ++j) {
                used.insert(row[k + j]);
                ++segments[{row[k + j], row[k + (j + 1) % 3]}];
            }
        }
        std::set<int> active;
        for (int e = 0; e < 12; ++e)
            if (edgeTable[index] & (1 << e)) active.insert(e);
        EXPECT_EQ(used, active) << "row " << index;
        // A segment used once lies on a cube face; one used twice is met once each way.
        auto faceOf = [](int e) {
            std::set<std::pair<int, int>> faces;  // (axis, side) of the faces edge e lies on
            for (int axis = 0; axis < 3; ++axis) {
                const int a = cubeEdges[e][0], b = cubeEdges[e][1];
                if (cubeCorners[a][axis] == cubeCorners[b][axis]) faces.insert({axis, cubeCorners[a][axis]});
            }
            return faces;
        };
        for (auto [segment, uses] : segments) {
            const auto reverse = segments.find({segment.second, segment.first});
            EXPECT_EQ(uses, 1) << "row " << index;
            if (reverse != segments.end()) continue;
            std::set<std::pair<int, int>> common;
            for (auto f : faceOf(segment.first))
                if (faceOf(segment.second).count(f)) common.insert(f);
            EXPECT_FALSE(common.empty()) << "row " << index << " segment " << segment.first << "-" << segment.second;
        }
    }
    EXPECT_EQ(triangleTable[1][0], 0);
    EXPECT_EQ(triangleTable[1][1], 8);
    EXPECT_EQ(triangleTable[1][2], 3);
    EXPECT_EQ(triangleTable[1][3], -1);
}

TEST_F(ShowObjects, OneBallMakesASphere) {
    Metaballs blobs;
    oneBall(blobs);
    blobs.draw(0.306f, screen, Matrix());
    ASSERT_GT(blobs.triangleCount, 100);
    const float radius = std::sqrt(1.9f / 0.306f);
    for (int i = 0; i < blobs.vertexCount; ++i) {
        const Vertex& v = blobs.vertices[i];
        const float d = Vector3(v.x - 7.5f, v.y - 7.5f, v.z - 7.5f).length();
        EXPECT_NEAR(d, radius, 0.87f);  // within the cell the sphere passes through
    }
    // One square per triangle, in order, around the triangle's centre (the view is the identity).
    ASSERT_EQ(log.vertices.size(), size_t(4 * blobs.triangleCount));
    for (int i = 0; i < blobs.triangleCount; ++i) {
        float centre[3] = {};
        for (int k = 0; k < 3; ++k) {
            const Vertex& v = blobs.vertices[blobs.triangles[i][k]];
            centre[0] += v.x, centre[1] += v.y, centre[2] += v.z;
        }
        const Vertex* square = &log.vertices[size_t(4 * i)];
        EXPECT_NEAR((square[0].x + square[2].x) / 2, centre[0] / 3, 1e-4f) << i;
        EXPECT_NEAR((square[0].y + square[2].y) / 2, centre[1] / 3, 1e-4f) << i;
        EXPECT_NEAR(square[3].z, centre[2] / 3, 1e-4f) << i;
    }
    EXPECT_EQ(log.attributes.back(), 0x401000);
}

TEST_F(ShowObjects, MetaballEdgeCases) {
    Metaballs blobs;
    blobs.sprite.texture = &texture;
    // No balls: the field is 0 everywhere; above it nothing is made, still the state is set.
    blobs.draw(0.5f, screen, Matrix());
    EXPECT_EQ(blobs.triangleCount, 0);
    EXPECT_EQ(log.vertices.size(), 0u);
    EXPECT_EQ(log.attributes.size(), 1u);

    // Cube index 1: only corner 0 of the first cell inside.
    for (float& f : blobs.field) f = 0;
    blobs.field[0] = 1;
    blobs.polygonise(0.5f);
    ASSERT_EQ(blobs.triangleCount, 1);
    const Vertex* v = blobs.vertices;
    EXPECT_EQ(v[blobs.triangles[0][0]].x, 0.5f);  // edge 0
    EXPECT_EQ(v[blobs.triangles[0][1]].y, 0.5f);  // edge 8
    EXPECT_EQ(v[blobs.triangles[0][2]].z, 0.5f);  // edge 3

    // Every corner inside (index 255) or outside (0): nothing.
    for (float& f : blobs.field) f = 1;
    blobs.polygonise(0.5f);
    EXPECT_EQ(blobs.triangleCount, 0);

    // A surface in every cell (a checkerboard field cuts all twelve edges) stops just after
    // the vertex limit.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            for (int z = 0; z < 16; ++z) blobs.field[256 * x + 16 * y + z] = float((x + y + z) % 2);
    blobs.polygonise(0.5f);
    EXPECT_GT(blobs.vertexCount, Metaballs::vertexLimit);
    EXPECT_LE(blobs.vertexCount, Metaballs::vertexLimit + 12);
    EXPECT_LE(blobs.triangleCount, Metaballs::maxTriangles);

    // The most triangles per vertex: every cell cuts seven edges and makes five triangles (a
    // field of period 2 with the corners of parity 000, 010, 110, 001 and 101 inside). 415 cells
    // pass the vertex limit: 2905 vertices, 2075 triangles.
    auto inside = [](int x, int y, int z) { return (0x3D >> (x % 2 + 2 * (y % 2) + 4 * (z % 2))) & 1; };
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            for (int z = 0; z < 16; ++z) blobs.field[256 * x + 16 * y + z] = float(inside(x, y, z));
    blobs.polygonise(0.5f);
    EXPECT_EQ(blobs.vertexCount, 2905);
    ASSERT_EQ(blobs.triangleCount, 2075);
    EXPECT_LE(blobs.triangleCount, Metaballs::maxTriangles);
    for (int i = 0; i < blobs.triangleCount; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_LT(blobs.triangles[i][k], blobs.vertexCount) << i;
}

TEST_F(ShowObjects, BallOnAGridPointMakesNoBrokenVertex) {
    Metaballs blobs;
    blobs.sprite.texture = &texture;
    Particle ball;
    ball.position.set(7, 7, 7);
    ball.weight = 1.9f;
    blobs.balls.append(ball);
    blobs.draw(0.306f, screen, Matrix());
    EXPECT_GT(blobs.triangleCount, 0);
    for (const Vertex& v : log.vertices) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
}
