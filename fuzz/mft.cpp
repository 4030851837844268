// Fuzz target: MFT font descriptions read from memory. The first byte picks the strip among a
// fixed set in a scratch directory; the rest is the description.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/Exception.h"
#include "files/BitmapFont.h"
#include "files/DescriptionReaders.h"
#include "files/FileManager.h"
#include "tests/descriptions/MemoryStream.h"
#include "tests/descriptions/ScratchDirectory.h"

namespace {

// Strips of codes 18, 65 and 129, one of code 33 that a font refuses, and a font without a strip.
const char* const fontNames[] = {"grey.mft", "rgb.mft", "argb.mft", "rgb555.mft", "missing.mft"};

// The fonts are named by absolute path, so the working directory (from which libFuzzer resolves
// its own paths) is left as it was.
BrisasTest::ScratchDirectory& strips() {
    static BrisasTest::ScratchDirectory scratch;
    static const bool written = [] {
        BrisasTest::writeTga("grey.tga", 300, 2, 3, 8);
        BrisasTest::writeTga("rgb.tga", 20, 2, 2, 24);
        BrisasTest::writeTga("argb.tga", 64, 2, 2, 32);
        BrisasTest::writeTga("rgb555.tga", 8, 2, 2, 16);
        std::filesystem::current_path(scratch.previous);
        return true;
    }();
    (void)written;
    return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string name = strips().path + "/" + fontNames[data[0] % (sizeof fontNames / sizeof fontNames[0])];
    BrisasTest::MemoryStream memory(std::string(reinterpret_cast<const char*>(data + 1), size - 1), name.c_str());
    Manta::FileManager files;
    Manta::BitmapFont font;
    try {
        Manta::readFont(memory, font, files);
    } catch (const Manta::Exception&) {
        return 0;
    }
    volatile int sink = 0;
    for (int c = 0; c < 256; ++c) sink = sink + font.glyphStart[c] + font.glyphSize[c];
    return 0;
}
