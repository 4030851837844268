// Pictures for the display tests: 0x00RRGGBB pixels saved as PNG, screenshots read back, and a
// comparison that tolerates rasterisation differences along edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/PngFile.h"

namespace DisplayTest {

extern bool openGLKeptOpen;  // see LeakSuppressions.cpp

using Image = Manta::RgbPicture;  // 0x00RRGGBB, rows top to bottom

// Where the tests leave their pictures for a look: <build>/tests/display/pictures.
std::string pictureDirectory();

inline bool savePng(const std::string& path, const Image& image) { return Manta::writePng(path, image); }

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
