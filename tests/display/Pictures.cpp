// PNG output, screenshot read-back and picture comparison for the display tests.
#include "Pictures.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace DisplayTest {

std::string pictureDirectory() {
    std::string dir = std::string(BRISAS_BINARY_DIR) + "/tests/display/pictures";
    std::filesystem::create_directories(dir);
    return dir;
}

namespace {

// Binary PPM (P6, maxval 255) as ImageMagick writes it.
Image readPpm(const std::string& path) {
    Image image;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return image;
    // The header's fields may be separated by comment lines, which ImageMagick writes.
    auto field = [&]() {
        int c = std::fgetc(file);
        while (c == '#' || std::isspace(c)) {
            if (c == '#')
                while (c != '\n' && c != EOF) c = std::fgetc(file);
            c = std::fgetc(file);
        }
        int value = 0;
        while (std::isdigit(c)) {
            value = value * 10 + (c - '0');
            c = std::fgetc(file);
        }
        return value;  // the one whitespace byte after the field is consumed
    };
    if (std::fgetc(file) != 'P' || std::fgetc(file) != '6') {
        std::fclose(file);
        return Image{};
    }
    image.width = field();
    image.height = field();
    if (field() != 255 || image.width <= 0 || image.height <= 0) {
        std::fclose(file);
        return Image{};
    }
    std::vector<uint8_t> bytes(size_t(image.width) * image.height * 3);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    std::fclose(file);
    if (bytes.empty()) return Image{};
    image.pixels.resize(size_t(image.width) * image.height);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
    return image;
}

}  // namespace

Image screenshot(const std::string& pngPath) {
    std::string base = pngPath.substr(0, pngPath.size() - 4);
    std::string command = "xwd -root -silent > '" + base + ".xwd' && convert '" + base + ".xwd' '" + base +
                          ".ppm' && convert '" + base + ".xwd' '" + pngPath + "'";
    if (std::system(command.c_str()) != 0) return Image{};
    Image image = readPpm(base + ".ppm");
    std::filesystem::remove(base + ".xwd");
    std::filesystem::remove(base + ".ppm");
    return image;
}

namespace {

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
            if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
            if (channelDistance(image.at(nx, ny), centre) > tolerance) return true;
        }
    return false;
}

}  // namespace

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
