// PNG writer for previews and the contact sheet, through libpng.
#include "tools/assets/Writers.h"

#include <csetjmp>
#include <stdexcept>

#include <png.h>

namespace Brisas::Assets {

// Encodes an 8-bit picture as a PNG in memory, dropping the alpha channel on request. libpng
// drives the output: it hands finished pieces to a callback that appends them to the result
// vector, while the loop feeds it one repacked row at a time.
std::vector<uint8_t> png(const Rgba8& picture, bool withAlpha)
{
    std::vector<uint8_t> out;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    // With no error handler installed, libpng reports a later failure by jumping back to this
    // setjmp, so creation and encoding errors share one exit.
    if (!writer || !info || setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        throw std::runtime_error("PNG: could not encode");
    }
    png_set_write_fn(
        writer, &out,
        [](png_structp w, png_bytep data, png_size_t length) {
            auto* sink = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(w));
            sink->insert(sink->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(writer, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    std::vector<uint8_t> row(size_t(picture.width) * 4);
    for (int y = 0; y < picture.height; ++y) {
        size_t n = 0;
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            for (int c = 0; c < (withAlpha ? 4 : 3); ++c)
                row[n++] = p[c];
        }
        png_write_row(writer, row.data());
    }
    // Writes the closing chunk, so it must come after the last row and before the writer is
    // destroyed.
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return out;
}

}  // namespace Brisas::Assets
