// Fuzz target of the JPEG reader, which reads from a path: each input goes through a temporary file.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "files/ImageReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
