// Pictures for the display tests: 0x00RRGGBB pixels saved as PNG, screenshots read back, and a
// comparison that tolerates rasterisation differences along edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DisplayTest {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Where the tests leave their pictures for a look: <build>/tests/display/pictures.
std::string pictureDirectory();

bool savePng(const std::string& path, const Image& image);

// The whole X screen, through xwd and ImageMagick; empty when they are missing.
Image screenshot(const std::string& pngPath);

// Pixels whose channels differ by more than `channelTolerance` and that are not within one pixel
// of an edge in the expected picture (where the two rasterisers may round differently).
struct Difference {
    int differing = 0;
    int edgeOnly = 0;
};
Difference compare(const Image& expected, const Image& actual, int channelTolerance);
Image differenceImage(const Image& a, const Image& b);

}  // namespace DisplayTest
