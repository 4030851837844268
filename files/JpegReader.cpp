// JPEG reader: glue around libjpeg, which decodes the file into red, green, blue rows.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <cstdio>

// libjpeg's header wants the standard I/O declarations first.
#include <jerror.h>
#include <jpeglib.h>

#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "files/ImageReaders.h"
#include "files/ReaderSupport.h"
#include "files/Stream.h"

namespace Manta {

namespace {

// The library's coefficient buffers (whole-image ones for progressive files) stay below this;
// a file that would need more is refused by the library ("Backing store not supported").
constexpr long maxDecoderMemory = 512L << 20;

// The library's standard error manager ends the process; this one jumps back to the reader,
// which throws instead.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void errorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

// Warnings stay quiet, but a file that ends before its image does is an error: the library
// would fill the rest with grey.
void emitMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) errorExit(info);
}

void outputMessage(j_common_ptr) {}

// "Bad file data format: <path> (<why>)", the reason mostly in the library's own words.
[[noreturn]] void badFile(const char* path, const char* why) {
    char text[streamNameSize + JMSG_LENGTH_MAX + 4];
    std::snprintf(text, sizeof text, "%s (%s)", path, why);
    throw Exception(Exception::ModuleNone, Exception::KindBadFormat, keepName(text));
}

// Only plain locals live here: a long jump must not skip a destructor. On failure `why` holds
// the reason.
bool decode(std::FILE* file, Bitmap& bitmap, char (&why)[JMSG_LENGTH_MAX]) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = errorExit;
    errors.base.emit_message = emitMessage;
    errors.base.output_message = outputMessage;
    if (setjmp(errors.jump)) {
        (*info.err->format_message)(reinterpret_cast<j_common_ptr>(&info), why);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = maxDecoderMemory;
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Greyscale files come out as grey red, green, blue too.
    info.out_color_space = JCS_RGB;
    if (info.image_width > maxImageSide || info.image_height > maxImageSide) {
        std::snprintf(why, sizeof why, "larger than %u x %u pixels", unsigned(maxImageSide), unsigned(maxImageSide));
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);

    try {
        bitmap.create(info.output_width, info.output_height, Bgr888);
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    // The rows are the bitmap's own: red, green, blue is code 66's byte order. The library
    // hands out up to rec_outbuf_height rows per call.
    constexpr int maxRowsPerCall = 4;
    JSAMPROW rows[maxRowsPerCall];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(info.output_height - first, maxRowsPerCall);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = bitmap.row(first + i);
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

void readJpeg(const char* path, Bitmap& bitmap) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) throw Exception(Exception::ModuleNone, Exception::KindCannotOpen, keepName(path));
    char why[JMSG_LENGTH_MAX] = {};
    bool decoded;
    try {
        decoded = decode(file, bitmap, why);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    if (!decoded) badFile(path, why);
}

}  // namespace Manta
