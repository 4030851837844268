// The metaball field, its marching-cubes surface and the sprite swarm drawn on it.
//
// Only the samples near the surface matter: a cell whose eight corners all lie on one side of
// the iso level makes nothing. So draw() first bounds or estimates every sample in single
// precision, with a bound on the error, and computes the field exactly only where the marching
// cubes may read its value. The surface is then the one the whole exact field makes.
#include "app/Metaballs.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "app/MarchingCubesTables.h"
#include "display/Screen.h"
#include "render3d/Texture.h"

namespace Manta {

namespace {

constexpr int n = Metaballs::gridSize;

// One bit per sample along z: bit z of rows[x][y] stands for the sample (x, y, z).
using RowMasks = uint16_t[n][n];

int at(int x, int y, int z) { return 256 * x + 16 * y + z; }

// A sample as the field defines it: the differences in single precision, the squares, their
// sum and the quotient in double, summed over the balls in array order.
float exactSample(const GrowArray<Particle>& balls, int x, int y, int z) {
    double sum = 0;
    for (int32_t i = 0; i < balls.count; ++i) {
        const Particle& ball = balls[i];
        const double dx = x - ball.position.x, dy = y - ball.position.y, dz = z - ball.position.z;
        sum += ball.weight / (dx * dx + dy * dy + dz * dz);
    }
    return float(sum);
}

// The balls as the estimates read them. Beyond these limits the estimates' error bound is not
// worth proving: such fields are sampled exactly everywhere.
struct EstimatedBalls {
    static constexpr int maxCount = 16;
    static constexpr float maxMagnitude = 1e6f;
    int count = 0;
    float x[maxCount], y[maxCount], z[maxCount], weight[maxCount];

    // False when the balls or `iso` lie outside the limits.
    bool take(const GrowArray<Particle>& balls, float iso) {
        if (balls.count > maxCount || !(std::fabs(iso) <= maxMagnitude)) return false;
        for (int32_t i = 0; i < balls.count; ++i) {
            const Particle& ball = balls[i];
            const float values[4] = {ball.position.x, ball.position.y, ball.position.z, ball.weight};
            for (float v : values)
                if (!(std::fabs(v) <= maxMagnitude)) return false;
            x[count] = values[0], y[count] = values[1], z[count] = values[2], weight[count] = values[3];
            ++count;
        }
        return true;
    }
};

// The exact samples of row (x, y) wherever `wanted` has a bit, two at a time: each pair (z, z + 1)
// from an even z that holds a wanted bit, with exactSample's operations in each lane.
void exactPairs(const GrowArray<Particle>& balls, int x, int y, uint32_t wanted, float* row) {
    double across[EstimatedBalls::maxCount];  // (dx² + dy²) to each ball
    for (int32_t i = 0; i < balls.count; ++i) {
        const double dx = x - balls[i].position.x, dy = y - balls[i].position.y;
        across[i] = dx * dx + dy * dy;
    }
    for (int z = 0; z < n; z += 2) {
        if (!((wanted >> z) & 3)) continue;
        const __m128 zs = _mm_setr_ps(float(z), float(z + 1), 0, 0);
        __m128d sum = _mm_setzero_pd();
        for (int32_t i = 0; i < balls.count; ++i) {
            const Particle& ball = balls[i];
            const __m128d dz = _mm_cvtps_pd(_mm_sub_ps(zs, _mm_set1_ps(ball.position.z)));
            const __m128d d2 = _mm_add_pd(_mm_set1_pd(across[i]), _mm_mul_pd(dz, dz));
            sum = _mm_add_pd(sum, _mm_div_pd(_mm_set1_pd(ball.weight), d2));
        }
        _mm_storel_pi(reinterpret_cast<__m64*>(row + z), _mm_cvtpd_ps(sum));
    }
}

// The error bound of the estimates: 2^-9 of the sum of the terms' magnitudes (an approximate
// reciprocal errs by under 2^-11 with the float rounding), plus a little for results near the
// denormals. An infinite or undefined term makes the bound undefined, and no comparison with it
// holds.
constexpr float relativeBound = 1.0f / 512, absoluteBound = 1e-30f;

// Samples are estimated in blocks of 4 × 4 × 4; one SSE vector holds the four along z.
constexpr int block = 4;

// The estimates of a block go into the field and its sides into these masks.
struct Estimates {
    float* field;
    RowMasks& above;  // samples surely above the level
    RowMasks& below;  // samples surely below it
};

// The field's bounds over the block with lowest corner (x, y, z), from each ball's nearest and
// farthest points of the block. When they settle the block on one side of the level, its samples
// take the bound on that side and true is returned.
bool boundBlock(const EstimatedBalls& balls, int x, int y, int z, float iso, Estimates& out) {
    const float lowest[3] = {float(x), float(y), float(z)};
    float low = 0, high = 0, size = 0;
    for (int i = 0; i < balls.count; ++i) {
        const float centre[3] = {balls.x[i], balls.y[i], balls.z[i]};
        float near2 = 0, far2 = 0;
        for (int k = 0; k < 3; ++k) {
            const float from = lowest[k], to = lowest[k] + (block - 1), c = centre[k];
            const float nearest = c < from ? from - c : c > to ? c - to : 0;
            const float farthest = std::max(std::fabs(c - from), std::fabs(c - to));
            near2 += nearest * nearest;
            far2 += farthest * farthest;
        }
        const float w = balls.weight[i], nearTerm = w / near2, farTerm = w / far2;
        low += std::min(nearTerm, farTerm);
        high += std::max(nearTerm, farTerm);
        size += std::fabs(nearTerm);
    }
    const float margin = size * relativeBound + absoluteBound;
    const bool above = low - margin > iso, below = high + margin < iso;
    if (!above && !below) return false;
    const uint16_t bits = uint16_t(0xF << z);
    for (int i = x; i < x + block; ++i)
        for (int j = y; j < y + block; ++j) {
            std::fill_n(&out.field[at(i, j, z)], block, above ? low : high);
            (above ? out.above : out.below)[i][j] |= bits;
        }
    return true;
}

// Estimates each sample of the block with lowest corner (x, y, z), with an approximate
// reciprocal per term.
void estimateBlock(const EstimatedBalls& balls, int x, int y, int z, float iso, Estimates& out) {
    const __m128 level = _mm_set1_ps(iso), sign = _mm_set1_ps(-0.0f);
    const __m128 relative = _mm_set1_ps(relativeBound), absolute = _mm_set1_ps(absoluteBound);
    const __m128 zs = _mm_setr_ps(float(z), float(z + 1), float(z + 2), float(z + 3));
    __m128 dz2[EstimatedBalls::maxCount];  // squared distances in z to each ball
    for (int i = 0; i < balls.count; ++i) {
        const __m128 dz = _mm_sub_ps(zs, _mm_set1_ps(balls.z[i]));
        dz2[i] = _mm_mul_ps(dz, dz);
    }
    for (int r = x; r < x + block; ++r)
        for (int s = y; s < y + block; ++s) {
            __m128 sum = _mm_setzero_ps(), magnitude = _mm_setzero_ps();
            for (int i = 0; i < balls.count; ++i) {
                const float dx = float(r) - balls.x[i], dy = float(s) - balls.y[i];
                const __m128 d2 = _mm_add_ps(_mm_set1_ps(dx * dx + dy * dy), dz2[i]);
                const __m128 term = _mm_mul_ps(_mm_set1_ps(balls.weight[i]), _mm_rcp_ps(d2));
                sum = _mm_add_ps(sum, term);
                magnitude = _mm_add_ps(magnitude, _mm_andnot_ps(sign, term));
            }
            const __m128 margin = _mm_add_ps(_mm_mul_ps(magnitude, relative), absolute);
            out.above[r][s] |= uint16_t(_mm_movemask_ps(_mm_cmpgt_ps(_mm_sub_ps(sum, margin), level)) << z);
            out.below[r][s] |= uint16_t(_mm_movemask_ps(_mm_cmplt_ps(_mm_add_ps(sum, margin), level)) << z);
            _mm_storeu_ps(&out.field[at(r, s, z)], sum);
        }
}

// The samples of row (x, y) whose exact value the surface can read: those on neither side
// surely, and those with a neighbour along a grid edge that is not surely on their side (the
// edge may cross the level, and its vertex is placed from both samples).
uint16_t samplesToCompute(const RowMasks& above, const RowMasks& below, int x, int y) {
    // Bits of the samples next to each of the row's samples that are not surely on `side`.
    const auto neighboursOff = [x, y](const RowMasks& side) {
        const uint32_t off = ~uint32_t(side[x][y]) & 0xFFFF;
        uint32_t bits = off << 1 | off >> 1;
        if (x > 0) bits |= ~uint32_t(side[x - 1][y]);
        if (x < n - 1) bits |= ~uint32_t(side[x + 1][y]);
        if (y > 0) bits |= ~uint32_t(side[x][y - 1]);
        if (y < n - 1) bits |= ~uint32_t(side[x][y + 1]);
        return bits;
    };
    const uint32_t a = above[x][y], b = below[x][y];
    return uint16_t(~(a | b) | (a & neighboursOff(above)) | (b & neighboursOff(below)));
}

// Bit z set where field[z] > iso, for the 16 samples of a row.
uint16_t insideMask(const float* row, float iso) {
    const __m128 level = _mm_set1_ps(iso);
    uint16_t mask = 0;
    for (int k = 0; k < n; k += 4) mask |= uint16_t(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(row + k), level)) << k);
    return mask;
}

}  // namespace

Metaballs::Metaballs() {
    for (Vertex& v : vertices) v.edge = 1;
}

void Metaballs::sampleField() {
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) field[at(x, y, z)] = exactSample(balls, x, y, z);
}

void Metaballs::sampleField(float iso) {
    EstimatedBalls estimated;
    if (!estimated.take(balls, iso)) return sampleField();
    RowMasks above = {}, below = {};
    Estimates estimates{field, above, below};
    for (int x = 0; x < n; x += block)
        for (int y = 0; y < n; y += block)
            for (int z = 0; z < n; z += block)
                if (!boundBlock(estimated, x, y, z, iso, estimates)) estimateBlock(estimated, x, y, z, iso, estimates);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            const uint16_t wanted = samplesToCompute(above, below, x, y);
            if (wanted) exactPairs(balls, x, y, wanted, &field[at(x, y, 0)]);
        }
}

void Metaballs::polygonise(float iso) {
    vertexCount = 0;
    triangleCount = 0;
    RowMasks inside;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) inside[x][y] = insideMask(&field[at(x, y, 0)], iso);
    for (int x = 0; x < n - 1; ++x)
        for (int y = 0; y < n - 1; ++y) {
            // rows[dx][dy]: the inside bits of the row through corner offset (dx, dy, 0).
            const uint16_t rows[2][2] = {{inside[x][y], inside[x][y + 1]}, {inside[x + 1][y], inside[x + 1][y + 1]}};
            const uint16_t any = rows[0][0] | rows[0][1] | rows[1][0] | rows[1][1];
            const uint16_t all = rows[0][0] & rows[0][1] & rows[1][0] & rows[1][1];
            // Cube indices 0 and 255 make nothing: only cells with corners on both sides.
            for (uint32_t cells = (any | any >> 1) & ~(all & all >> 1) & 0x7FFF; cells; cells &= cells - 1) {
                if (vertexCount > vertexLimit) return;
                const int z = std::countr_zero(cells);
                int index = 0;
                for (int c = 0; c < 8; ++c)
                    index |= ((rows[cubeCorners[c][0]][cubeCorners[c][1]] >> (z + cubeCorners[c][2])) & 1) << c;
                polygoniseCell(x, y, z, index, iso);
            }
        }
}

void Metaballs::polygoniseCell(int x, int y, int z, int index, float iso) {
    float values[8];
    for (int c = 0; c < 8; ++c) values[c] = field[at(x + cubeCorners[c][0], y + cubeCorners[c][1], z + cubeCorners[c][2])];
    const int32_t corner[3] = {x, y, z};
    int32_t edgeVertices[12];
    int32_t made = vertexCount;  // in a local: the vertex stores cannot change it
    // The cut edges in increasing order, found bit by bit.
    for (uint32_t edges = edgeTable[index]; edges; edges &= edges - 1) {
        const int e = std::countr_zero(edges);
        const int a = cubeEdges[e][0], b = cubeEdges[e][1];
        const float va = values[a], vb = values[b];
        if (!std::isfinite(va) || !std::isfinite(vb)) {
            // A ball centred on a grid point makes its sample infinite: no vertex on the edges
            // that meet there, nor the triangles using them.
            edgeVertices[e] = -1;
            continue;
        }
        const float t = (iso - va) / (vb - va);
        Vertex& v = vertices[made];
        float* position[3] = {&v.x, &v.y, &v.z};
        for (int k = 0; k < 3; ++k)
            *position[k] = int32_t(corner[k] + cubeCorners[a][k]) + t * float(cubeCorners[b][k] - cubeCorners[a][k]);
        edgeVertices[e] = made++;
    }
    vertexCount = made;
    int32_t count = triangleCount;
    for (const int8_t* row = triangleTable[index]; *row != -1; row += 3) {
        const int32_t p = edgeVertices[row[0]], q = edgeVertices[row[1]], r = edgeVertices[row[2]];
        if (p < 0 || q < 0 || r < 0) continue;
        triangles[count][0] = p;
        triangles[count][1] = q;
        triangles[count][2] = r;
        ++count;
    }
    triangleCount = count;
}

void Metaballs::draw(float iso, Screen& screen, const Matrix& view) {
    sampleField(iso);
    polygonise(iso);
    drawSprites(screen, view);
}

void Metaballs::drawSprites(Screen& screen, const Matrix& view) {
    RenderDevice& device = screen.device;
    device.setRenderAttributes(AttrTexture | AttrLightMul);
    device.matrixMode(MatrixModelView);
    device.loadIdentity();
    if (triangleCount == 0) return;
    // Every sprite is the same square of the same texture with nothing changed between them: one
    // primitive of quads draws them all as sprite.draw would one by one (a device takes a quad's
    // records once its fourth is in, so the quads can share four).
    device.bindTexture(sprite.texture->textureName);
    device.begin(PrimQuads);
    const float third = 0.33333334f;
    for (int32_t i = 0; i < triangleCount; ++i) {
        const Vertex& a = vertices[triangles[i][0]];
        const Vertex& b = vertices[triangles[i][1]];
        const Vertex& c = vertices[triangles[i][2]];
        sprite.position.set((a.x + b.x + c.x) * third, (a.y + b.y + c.y) * third, (a.z + b.z + c.z) * third);
        submitSprite(device, view);
    }
    device.end();
}

namespace {

// The records of the sprites' quads, shared: Sprite::fillSquare sets every field a device writes
// into a record, so each quad meets them as fresh ones.
alignas(64) Vertex quadRecords[4];  // a cache line each

}  // namespace

void Metaballs::submitSprite(RenderDevice& device, const Matrix& view) {
    // The square of Sprite::draw, its four records filled before the first goes to the device
    // (the calls keep no float in a register).
    const float hw = sprite.width * 0.5f, hh = sprite.height * 0.5f;
    view.transformPoint(sprite.position);
    Sprite::fillSquare(quadRecords, sprite.position, hw, hh);
    for (Vertex& r : quadRecords) device.vertex(&r);
}

}  // namespace Manta
