// Fuzz target of the TGA reader: any bytes end in a bitmap or a Manta::Exception.
#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "files/ImageReaders.h"
#include "fuzz/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::MemoryStream stream(data, size);
    Manta::Bitmap bitmap;
    try {
        Manta::readTga(stream, bitmap);
    } catch (const Manta::Exception&) {
    }
    return 0;
}
