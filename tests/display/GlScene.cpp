// The shared scene of the device comparison.
#include "GlScene.h"

#include <cmath>

namespace DisplayTest {

using namespace Manta;

void makeCheckerTexture(Bitmap& texture) {
    texture.create(64, 64, Argb8888);
    for (uint32_t y = 0; y < 64; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(texture.row(y));
        for (uint32_t x = 0; x < 64; ++x) row[x] = ((x / 16 + y / 16) & 1) ? 0xFF20A0A0u : 0xFFF08020u;
    }
}

namespace {

void corner(RenderDevice& d, float x, float y, float z, float u, float v) {
    Vertex vertex;
    vertex.x = x, vertex.y = y, vertex.z = z, vertex.w = 1;
    vertex.u = u, vertex.v = v;
    vertex.nz = 1;
    vertex.edge = 1;
    d.vertex(&vertex);
}

void texturedQuad(RenderDevice& d, const float (&p)[4][3]) {
    static const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    d.begin(PrimQuads);
    for (int i = 0; i < 4; ++i) corner(d, p[i][0], p[i][1], p[i][2], uv[i][0], uv[i][1]);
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
    d.perspective(60, 1, 100);
    d.matrixMode(MatrixModelView);
    d.loadIdentity();
    d.clear(ClearColorFlag | ClearDepthFlag);

    const float white[3] = {1, 1, 1};
    d.setColor(white);
    d.bindTexture(name);
    d.setRenderAttributes(AttrTexture | AttrDepth);
    const float back[4][3] = {{-3, -2, -6}, {2, -2, -6}, {2, 2, -6}, {-3, 2, -6}};
    texturedQuad(d, back);
    // Tilted so that it passes through the first quad at x = 1.
    const float tilted[4][3] = {{-1, -1.5f, -4}, {3, -1.5f, -8}, {3, 1.5f, -8}, {-1, 1.5f, -4}};
    texturedQuad(d, tilted);

    // A fan of sprites along an arc below the quads.
    d.translate(0, -0.4f, -3);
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
    d.begin(PrimTriangles);
    corner(d, -1.2f, 0.2f, -3, 0, 0);
    corner(d, -0.2f, 0.2f, -3, 0, 0);
    corner(d, -0.7f, 1.0f, -3, 0, 0);
    d.end();
}

}  // namespace DisplayTest
