// PNG writing and reading over libpng.
#include "files/PngFile.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "files/ReaderSupport.h"
#include "platform/ReplacingFile.h"

namespace Manta {

namespace {

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng reports failures by jumping out of these functions, so they hold no objects with
// destructors between setjmp and the last libpng call.
bool encode(FILE* file, int width, int height, const uint32_t* pixels, int stride, int level, png_byte* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns 0 at first; a later libpng error jumps back here with a non-zero value and
    // takes the same cleanup path. The null tests come first because png_jmpbuf needs a valid
    // `png`.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* p = pixels + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            // PNG wants the bytes in the order red, green, blue: 0x00123456 becomes 12, 34, 56 in
            // hex. The casts drop the higher bits.
            row[3 * x] = png_byte(p[x] >> 16);
            row[3 * x + 1] = png_byte(p[x] >> 8);
            row[3 * x + 2] = png_byte(p[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool decode(FILE* file, RgbPicture& picture, std::vector<png_byte>& bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Together these four bring every colour type to 8-bit RGB: expand unpacks palettes, low-bit
    // grey and transparency, and the alpha that may result is stripped again.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Needed before the row size is queried, which otherwise would still describe the
    // untransformed image.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // Checked before anything is allocated. The row size must match because the row pointers below
    // are spaced width * 3 bytes apart.
    if (width == 0 || height == 0 || width > maxImageSide || height > maxImageSide ||
        png_get_rowbytes(png, info) != width * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    bytes.resize(size_t(width) * height * 3);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = bytes.data() + size_t(y) * width * 3;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    // Set only once the whole image has been read, so a failed decode leaves the caller's picture
    // unchanged.
    picture.width = int(width);
    picture.height = int(height);
    return true;
}

// Into an open file, flushed but left open.
bool writeInto(std::FILE* file, int width, int height, const uint32_t* pixels, int stride, int compressionLevel) {
    // The row buffer lives here rather than in encode(), so a jump out of libpng cannot skip its
    // destructor. The flush brings out write errors still hidden in the stdio buffer, such as a
    // full disk, before the caller commits.
    std::vector<png_byte> row(size_t(width) * 3);
    return encode(file, width, height, pixels, stride, compressionLevel, row.data()) && std::fflush(file) == 0 &&
           !std::ferror(file);
}

}  // namespace

bool writePng(const std::string& path, int width, int height, const uint32_t* pixels, int stride,
              int compressionLevel) {
    // Written aside and renamed, so a failed or interrupted save leaves the old picture as it was.
    Platform::ReplacingFile file;
    if (!file.open(path)) return false;
    // commit() runs after a failed write too, and its result is what the caller gets.
    if (!writeInto(file.file(), width, height, pixels, stride, compressionLevel)) file.fail();
    return file.commit();
}


bool writePng(const std::string& path, const RgbPicture& picture) {
    return writePng(path, picture.width, picture.height, picture.pixels.data(), picture.width);
}

bool readPng(const std::string& path, RgbPicture& picture) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    std::vector<png_byte> bytes;
    if (!decode(file.get(), picture, bytes)) return false;
    // decode() set only the width and height; the pixels are packed here from three bytes each, so
    // 12, 34, 56 in hex gives 0x00123456.
    picture.pixels.resize(size_t(picture.width) * picture.height);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
    return true;
}

double psnr(const RgbPicture& a, const RgbPicture& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0;
    double squares = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift <= 16; shift += 8) {
            // Converted to double before subtracting, since a difference of unsigned values would
            // wrap when `b` is the larger.
            const double d = double((a.pixels[i] >> shift) & 0xFF) - double((b.pixels[i] >> shift) & 0xFF);
            squares += d * d;
        }
    // Equal pictures would otherwise divide by zero below.
    if (squares == 0) return std::numeric_limits<double>::infinity();
    // The mean is over three samples a pixel. If every channel differs by 1, it is 1 and the
    // result is about 48.13 dB.
    const double mse = squares / (3.0 * a.pixels.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// Pictures of different sizes are compared over their common top-left area.
RgbPicture differencePicture(const RgbPicture& a, const RgbPicture& b) {
    RgbPicture d;
    d.width = std::min(a.width, b.width);
    d.height = std::min(a.height, b.height);
    d.pixels.resize(size_t(d.width) * d.height);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            uint32_t out = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int diff = std::abs(int((a.at(x, y) >> shift) & 0xFF) - int((b.at(x, y) >> shift) & 0xFF));
                // Clamped so that a large difference cannot spill into the next channel: 10 shows
                // as 40, 63 as 252, and anything from 64 up as 255.
                out |= uint32_t(std::min(255, diff * 4)) << shift;
            }
            d.pixels[size_t(y) * d.width + x] = out;
        }
    return d;
}

}  // namespace Manta
