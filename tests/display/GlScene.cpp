// The shared scene of the device comparison.
#include "GlScene.h"

#include <cmath>

namespace DisplayTest {

using namespace Manta;

// Fine texels keep the cell edges sharp in both devices: OpenGL filters linearly across a texel
// and the software device takes the nearest one, scaled by 255/256 rather than 1.
void makeCheckerTexture(Bitmap& texture) {
    texture.create(256, 256, Argb8888);
    for (uint32_t y = 0; y < 256; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(texture.row(y));
        for (uint32_t x = 0; x < 256; ++x) row[x] = ((x / 64 + y / 64) & 1) ? 0xFF20A0A0u : 0xFFF08020u;
    }
}

namespace {

// The scene is laid out in units of 1/40 and drawn 40 times as large, 120 to 320 from the eye.
// The software device divides by the projection's third row (distance − 1 with the far plane at
// 65000) where OpenGL divides by the distance, and keeps the integer part of that divisor as the
// depth: so far out the two pictures differ by less than a pixel at the edges of the frame and
// the crossing of the two quads falls on the same column.
constexpr float sceneScale = 40;

// The software device keeps pointers to the submitted records until their primitive is
// complete (and writes its results into them), so every corner of a primitive needs a record
// of its own that outlives the primitive.
void corner(RenderDevice& d, Vertex& vertex, float x, float y, float z, float u, float v) {
    vertex = Vertex();
    vertex.x = x * sceneScale, vertex.y = y * sceneScale, vertex.z = z * sceneScale, vertex.w = 1;
    vertex.u = u, vertex.v = v;
    vertex.nz = 1;
    vertex.edge = 1;
    d.vertex(&vertex);
}

constexpr float wholeTexture[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

void texturedQuad(RenderDevice& d, const float (&p)[4][3], const float (&uv)[4][2] = wholeTexture) {
    Vertex corners[4];
    d.begin(PrimQuads);
    for (int i = 0; i < 4; ++i) corner(d, corners[i], p[i][0], p[i][1], p[i][2], uv[i][0], uv[i][1]);
    d.end();
}

}  // namespace

void drawScene(RenderDevice& d, Bitmap& texture) {
    int name = 0;
    d.genTexture(&name);
    d.uploadTexture(name, &texture);

    const float background[3] = {0.1f, 0.1f, 0.25f};
    d.setClearColor(background);
    d.viewport(0, 0, 1, 1);
    d.matrixMode(MatrixProjection);
    d.loadIdentity();
    d.perspective(60, 1, 65000);
    d.matrixMode(MatrixModelView);
    d.loadIdentity();
    d.clear(ClearColorFlag | ClearDepthFlag);

    const float white[3] = {1, 1, 1};
    d.setColor(white);
    d.bindTexture(name);
    d.setRenderAttributes(AttrTexture | AttrDepth);
    const float back[4][3] = {{-3, -2, -6}, {2, -2, -6}, {2, 2, -6}, {-3, 2, -6}};
    texturedQuad(d, back);
    // Tilted so that it passes through the first quad at x = 1, from (−1, z −4) to (3, z −8). The
    // software device steps depth linearly across a span, where the true depth is linear in its
    // reciprocal; in 16 strips the two stay within a pixel of each other at the crossing.
    constexpr int strips = 16;
    for (int k = 0; k < strips; ++k) {
        const float t0 = float(k) / strips, t1 = float(k + 1) / strips;
        const float x0 = -1 + 4 * t0, x1 = -1 + 4 * t1, z0 = -4 - 4 * t0, z1 = -4 - 4 * t1;
        const float strip[4][3] = {{x0, -1.5f, z0}, {x1, -1.5f, z1}, {x1, 1.5f, z1}, {x0, 1.5f, z0}};
        const float uv[4][2] = {{t0, 1}, {t1, 1}, {t1, 0}, {t0, 0}};
        texturedQuad(d, strip, uv);
    }

    // A fan of sprites along an arc below the quads.
    d.translate(0, -0.4f * sceneScale, -3 * sceneScale);
    for (int i = 0; i < 7; ++i) {
        float angle = (float(i) - 3) * 0.35f;
        float cx = 1.1f * std::sin(angle), cy = -0.5f + 0.4f * std::cos(angle);
        const float sprite[4][3] = {{cx - 0.12f, cy - 0.12f, 0},
                                    {cx + 0.12f, cy - 0.12f, 0},
                                    {cx + 0.12f, cy + 0.12f, 0},
                                    {cx - 0.12f, cy + 0.12f, 0}};
        texturedQuad(d, sprite);
    }
    d.loadIdentity();

    const float yellow[3] = {1, 1, 0};
    d.setColor(yellow);
    d.setRenderAttributes(AttrWire | AttrDepth);
    Vertex outline[3];
    d.begin(PrimTriangles);
    corner(d, outline[0], -1.2f, 0.2f, -3, 0, 0);
    corner(d, outline[1], -0.2f, 0.2f, -3, 0, 0);
    corner(d, outline[2], -0.7f, 1.0f, -3, 0, 0);
    d.end();
}

}  // namespace DisplayTest
