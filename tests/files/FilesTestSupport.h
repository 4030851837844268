// Helpers of the file tests: a temporary directory, files written from bytes, PPM pictures and
// the RGB value of any bitmap pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "files/Stream.h"

namespace FilesTest {

using Bytes = std::vector<uint8_t>;

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/brisas-files-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // The path of a file inside, with a trailing name.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Little-endian builders for headers made in the tests.
inline void put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
inline void put16(Bytes& b, uint32_t v) {
    put8(b, v);
    put8(b, v >> 8);
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v);
    put16(b, v >> 16);
}
inline void append(Bytes& b, std::initializer_list<uint8_t> more) { b.insert(b.end(), more); }

struct Picture {
    uint32_t width = 0, height = 0;
    Bytes rgb;
    uint32_t at(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Binary PPM (P6, maxval 255), comments allowed.
inline Picture readPpm(const std::string& path) {
    Bytes data = readFile(path);
    Picture picture;
    size_t at = 2;
    uint32_t fields[3];
    for (uint32_t& field : fields) {
        while (at < data.size() && (std::isspace(data[at]) || data[at] == '#')) {
            if (data[at] == '#')
                while (at < data.size() && data[at] != '\n') ++at;
            else
                ++at;
        }
        field = 0;
        while (at < data.size() && std::isdigit(data[at])) field = field * 10 + (data[at++] - '0');
    }
    ++at;
    picture.width = fields[0];
    picture.height = fields[1];
    picture.rgb.assign(data.begin() + long(at), data.end());
    EXPECT_EQ(picture.rgb.size(), size_t(picture.width) * picture.height * 3) << path;
    return picture;
}

// The pixel at (x, y) as 0xRRGGBB, through the palette for indexed bitmaps.
inline uint32_t rgbAt(const Manta::Bitmap& bitmap, uint32_t x, uint32_t y) {
    const uint8_t* p = bitmap.row(y) + size_t(x) * bitmap.format.bytesPerPixel;
    switch (bitmap.format.config) {
    case Manta::Indexed24: {
        const uint8_t* e = bitmap.palette() + 3 * p[0];
        return uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
    case Manta::Rgb888:
    case Manta::Argb8888: return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    case Manta::Bgr888: return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    default: ADD_FAILURE() << "no RGB view of code " << bitmap.format.config; return 0;
    }
}

// Every channel of every pixel within `tolerance` of the expected picture.
inline ::testing::AssertionResult samePicture(const Manta::Bitmap& bitmap, const Picture& expected, int tolerance = 0) {
    if (bitmap.width != expected.width || bitmap.height != expected.height)
        return ::testing::AssertionFailure() << "size " << bitmap.width << "x" << bitmap.height << ", expected "
                                             << expected.width << "x" << expected.height;
    const auto close = [tolerance](uint32_t a, uint32_t b) {
        for (int shift = 0; shift <= 16; shift += 8)
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
        return true;
    };
    for (uint32_t y = 0; y < expected.height; ++y)
        for (uint32_t x = 0; x < expected.width; ++x)
            if (!close(rgbAt(bitmap, x, y), expected.at(x, y)))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                     << rgbAt(bitmap, x, y) << ", expected " << expected.at(x, y);
    return ::testing::AssertionSuccess();
}

inline std::string message(Manta::Exception& e) {
    e.composeMessage();
    return e.message;
}

// Runs `body`, which must throw a Manta::Exception, and gives its composed message.
template <class Body>
std::string thrownMessage(Body body) {
    try {
        body();
    } catch (Manta::Exception& e) {
        return message(e);
    }
    return "(nothing thrown)";
}

// Reads `bytes` from a file with a reader taking a Stream.
template <class Reader>
void readBytes(Reader reader, const Bytes& bytes, Manta::Bitmap& bitmap, const char* name = "picture") {
    TempDir dir;
    writeFile(dir / name, bytes);
    Manta::FileStream stream;
    stream.open((dir / name).c_str(), Manta::StreamRead);
    reader(stream, bitmap);
}

// Runs `body`, failing the test with the composed message if it throws a Manta::Exception.
template <class Body>
void noThrow(Body body) {
    try {
        body();
    } catch (Manta::Exception& e) {
        ADD_FAILURE() << "threw: " << message(e);
    }
}

}  // namespace FilesTest
