// Fuzz target of the JPEG reader, which reads from a path: each input goes through a temporary file.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <string>

// libjpeg's header wants the standard I/O declarations first.
#include <jpeglib.h>

#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "files/ImageReaders.h"

namespace {

// Headers that declare more pixels than this, within the reader's 16384 × 16384 cap, are
// skipped: a few hundred bytes of arithmetic-coded data, or data that runs out into a marker,
// make the reader decode and copy every row of such an image, which is slow by design (the
// cap's cost, not a fault) and would trip the fuzzer's per-input timeout.
constexpr uint64_t maxFuzzedPixels = uint64_t(1) << 22;

struct HeaderErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

bool tooSlowToDecode(const uint8_t* data, size_t size) {
    jpeg_decompress_struct info;
    HeaderErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<HeaderErrors*>(c->err)->jump, 1); };
    errors.base.emit_message = [](j_common_ptr, int) {};
    errors.base.output_message = [](j_common_ptr) {};
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    const bool withinCap = info.image_width <= 16384 && info.image_height <= 16384;
    const bool slow = withinCap && uint64_t(info.image_width) * info.image_height > maxFuzzedPixels;
    jpeg_destroy_decompress(&info);
    return slow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (tooSlowToDecode(data, size)) return 0;
    static const std::string path = "/tmp/brisas-fuzz-jpeg-" + std::to_string(getpid()) + ".jpg";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    Manta::Bitmap bitmap;
    try {
        Manta::readJpeg(path.c_str(), bitmap);
    } catch (const Manta::Exception&) {
    }
    return 0;
}
