// Metaballs: a summed field of soft balls on a 16³ grid, polygonised by marching cubes and shown
// as one sprite at the centre of every surface triangle.
//
// Append a few balls to `balls` (and move them as you like), give `sprite` a prepared texture
// and a size, set the projection (Camera::apply), then draw(iso, screen, camera.view) once a
// frame: it sets its own attributes (texture, light multiply) and model-view matrix.
#pragma once

#include <cstdint>

#include "app/GrowArray.h"
#include "app/ParticleCloud.h"
#include "render3d/RenderDevice.h"

namespace Manta {

class Screen;

class Metaballs {
public:
    static constexpr int gridSize = 16;
    static constexpr int maxVertices = 4000;
    // Once more vertices than this exist, no further cell is polygonised this frame; a cell
    // makes at most 12, so at most vertexLimit + 12 vertices are made.
    static constexpr int vertexLimit = 2900;
    // A cell makes at most 5 triangles for every 7 of its vertices (a cell cutting 7 edges
    // makes 5), so the triangles of vertexLimit + 12 vertices, rounded up, always fit.
    static constexpr int maxTriangles = ((vertexLimit + 12) * 5 + 6) / 7;

    Metaballs();

    // Samples the field, extracts the surface at `iso` and draws a sprite per triangle through
    // `view` (the camera's view matrix).
    void draw(float iso, Screen& screen, const Matrix& view);

    // The field at every grid point.
    void sampleField();
    // The field as draw needs it for the surface at `iso`: exact wherever polygonise(iso) can
    // read a value (samples whose side of `iso` is unsure, both ends of every grid edge the level
    // may cut), elsewhere a bound or estimate on the same side of `iso` as the sample. The
    // surface is then the one the whole field makes.
    void sampleField(float iso);
    // The marching cubes over the field: vertices and triangles.
    void polygonise(float iso);
    // The render state, then a sprite at the centre of every triangle.
    void drawSprites(Screen& screen, const Matrix& view);

    // A ball: position = centre (grid units), period = orbit radius, weight = strength,
    // phase = orbit period (ms).
    GrowArray<Particle> balls;
    float field[gridSize * gridSize * gridSize];
    Vertex vertices[maxVertices];
    int32_t triangles[maxTriangles][3];
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    Sprite sprite;

private:
    // The vertices and triangles of the cell with lowest corner (x, y, z) and cube index `index`.
    void polygoniseCell(int x, int y, int z, int index, float iso);
    // The sprite at `sprite.position` (transformed in place by `view`) as the next quad of an
    // open PrimQuads primitive.
    void submitSprite(RenderDevice& device, const Matrix& view);
};

}  // namespace Manta
