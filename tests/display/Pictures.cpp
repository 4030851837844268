// Screenshot read-back and picture comparison for the display tests.
#include "Pictures.h"

#include <cstdlib>
#include <filesystem>

namespace DisplayTest {

std::string pictureDirectory() {
    std::string dir = std::string(BRISAS_BINARY_DIR) + "/tests/display/pictures";
    std::filesystem::create_directories(dir);
    return dir;
}

// The last four characters of pngPath are cut off whatever they are, so the path must end in an
// extension like ".png": "a/b.png" is captured to "a/b.xwd", which is deleted again below.
Image screenshot(const std::string& pngPath) {
    std::string xwd = pngPath.substr(0, pngPath.size() - 4) + ".xwd";
    std::string command = "xwd -root -silent > '" + xwd + "' && convert '" + xwd + "' '" + pngPath + "'";
    Image image;
    // A failed command skips readPng, so a PNG left by an earlier run is not taken for the new
    // screenshot.
    if (std::system(command.c_str()) != 0 || !Manta::readPng(pngPath, image)) image = Image{};
    std::filesystem::remove(xwd);
    return image;
}

namespace {

// The largest difference among the three colour channels; the top byte is ignored. 0x102030
// against 0x112530 differs by 1, 5 and 0, so the result is 5.
int channelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
        if (d > worst) worst = d;
    }
    return worst;
}

// A pixel on an edge of the expected picture: some neighbour differs clearly from it.
bool nearEdge(const Image& image, int x, int y, int tolerance) {
    uint32_t centre = image.at(x, y);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx, ny = y + dy;
            // Neighbours outside the picture are skipped, so its border alone does not count as an
            // edge.
            if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
            if (channelDistance(image.at(nx, ny), centre) > tolerance) return true;
        }
    return false;
}

}  // namespace

// Walks the expected picture's size, so the actual one must be at least as large. An edge in
// either picture is enough to count a differing pixel as edgeOnly.
Difference compare(const Image& expected, const Image& actual, int channelTolerance) {
    Difference result;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            if (channelDistance(expected.at(x, y), actual.at(x, y)) <= channelTolerance) continue;
            if (nearEdge(expected, x, y, channelTolerance) || nearEdge(actual, x, y, channelTolerance))
                ++result.edgeOnly;
            else
                ++result.differing;
        }
    return result;
}

// Both pictures need the same size, since b is read at a's indices.
Image differenceImage(const Image& a, const Image& b) {
    Image d{a.width, a.height, std::vector<uint32_t>(a.pixels.size())};
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            out |= uint32_t(std::abs(int(a.pixels[i] >> shift & 0xFF) - int(b.pixels[i] >> shift & 0xFF))) << shift;
        d.pixels[i] = out;
    }
    return d;
}

}  // namespace DisplayTest
