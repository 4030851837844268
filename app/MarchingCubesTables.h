// Marching-cubes tables: corner positions, the corners of each edge, the edge masks and the
// triangle table.
#pragma once

#include <array>
#include <cstdint>

namespace Manta {

// Corner n of the cell whose lowest corner is (x, y, z), as offsets.
constexpr int8_t cubeCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                       {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};

// Edge e runs from corner cubeEdges[e][0] to cubeEdges[e][1].
constexpr int8_t cubeEdges[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                                     {7, 6}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Bit e of entry i is set when edge e joins a corner inside (its bit set in i) to one outside.
constexpr std::array<uint16_t, 256> makeEdgeTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        for (int e = 0; e < 12; ++e)
            if (((i >> cubeEdges[e][0]) & 1) != ((i >> cubeEdges[e][1]) & 1)) table[i] |= uint16_t(1 << e);
    return table;
}
inline constexpr std::array<uint16_t, 256> edgeTable = makeEdgeTable();

extern const int8_t triangleTable[256][16];

}  // namespace Manta
