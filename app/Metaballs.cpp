// The metaball field, its marching-cubes surface and the sprite swarm drawn on it.
#include "app/Metaballs.h"

#include <cmath>

#include "app/MarchingCubesTables.h"
#include "display/Screen.h"

namespace Manta {

Metaballs::Metaballs() {
    for (Vertex& v : vertices) v.edge = 1;
}

void Metaballs::sampleField() {
    for (int x = 0; x < gridSize; ++x)
        for (int y = 0; y < gridSize; ++y)
            for (int z = 0; z < gridSize; ++z) {
                double sum = 0;
                for (const Particle& ball : balls) {
                    const double dx = x - ball.position.x, dy = y - ball.position.y, dz = z - ball.position.z;
                    sum += ball.weight / (dx * dx + dy * dy + dz * dz);
                }
                field[256 * x + 16 * y + z] = float(sum);
            }
}

void Metaballs::polygonise(float iso) {
    vertexCount = 0;
    triangleCount = 0;
    for (int x = 0; x < gridSize - 1; ++x)
        for (int y = 0; y < gridSize - 1; ++y)
            for (int z = 0; z < gridSize - 1; ++z) {
                int index = 0;
                for (int n = 0; n < 8; ++n) {
                    int32_t* c = cornerCoordinates[n];
                    c[0] = x + cubeCorners[n][0];
                    c[1] = y + cubeCorners[n][1];
                    c[2] = z + cubeCorners[n][2];
                    cornerValues[n] = field[256 * c[0] + 16 * c[1] + c[2]];
                    if (cornerValues[n] > iso) index |= 1 << n;
                }
                const uint16_t edges = edgeTable[index];
                if (edges == 0) continue;
                if (vertexCount > vertexLimit) return;
                for (int e = 0; e < 12; ++e) {
                    if (!(edges & (1 << e))) continue;
                    const int a = cubeEdges[e][0], b = cubeEdges[e][1];
                    const float va = cornerValues[a], vb = cornerValues[b];
                    if (!std::isfinite(va) || !std::isfinite(vb)) {
                        // A ball centred on a grid point makes its sample infinite: no
                        // vertex on the edges that meet there, nor the triangles using them.
                        edgeVertices[e] = -1;
                        continue;
                    }
                    const float t = (iso - va) / (vb - va);
                    Vertex& v = vertices[vertexCount];
                    v.x = cornerCoordinates[a][0] + t * float(cornerCoordinates[b][0] - cornerCoordinates[a][0]);
                    v.y = cornerCoordinates[a][1] + t * float(cornerCoordinates[b][1] - cornerCoordinates[a][1]);
                    v.z = cornerCoordinates[a][2] + t * float(cornerCoordinates[b][2] - cornerCoordinates[a][2]);
                    edgeVertices[e] = vertexCount++;
                }
                const int8_t* row = triangleTable[index];
                for (int k = 0; row[k] != -1; k += 3) {
                    const int32_t p = edgeVertices[row[k]], q = edgeVertices[row[k + 1]], r = edgeVertices[row[k + 2]];
                    if (p < 0 || q < 0 || r < 0) continue;
                    triangles[triangleCount][0] = p;
                    triangles[triangleCount][1] = q;
                    triangles[triangleCount][2] = r;
                    ++triangleCount;
                }
            }
}

void Metaballs::draw(float iso, Screen& screen, const Matrix& view) {
    sampleField();
    polygonise(iso);
    RenderDevice& device = screen.device;
    device.setRenderAttributes(AttrTexture | AttrLightMul);
    device.matrixMode(MatrixModelView);
    device.loadIdentity();
    const float third = 0.33333334f;
    for (int32_t i = 0; i < triangleCount; ++i) {
        const Vertex& a = vertices[triangles[i][0]];
        const Vertex& b = vertices[triangles[i][1]];
        const Vertex& c = vertices[triangles[i][2]];
        sprite.position.set((a.x + b.x + c.x) * third, (a.y + b.y + c.y) * third, (a.z + b.z + c.z) * third);
        sprite.draw(screen, view);
    }
}

}  // namespace Manta
