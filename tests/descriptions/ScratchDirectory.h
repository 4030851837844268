// ScratchDirectory: a fresh working directory for tests whose descriptions name other files
// (curve tables name curve files, fonts their strip), which are looked up from the current one.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace BrisasTest {

class ScratchDirectory {
public:
    ScratchDirectory() : previous(std::filesystem::current_path()) {
        char pattern[] = "/tmp/brisas-desc-XXXXXX";
        path = mkdtemp(pattern);
        std::filesystem::current_path(path);
    }
    ~ScratchDirectory() {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::filesystem::path previous;
    std::string path;
};

inline void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// An uncompressed TGA of zero pixels: image type 2 (true colour, depth 16, 24 or 32) or 3
// (8-bit grey, read as a palette image), rows from the top.
inline void writeTga(const std::string& name, uint32_t width, uint32_t height, uint8_t imageType, uint8_t depth) {
    std::string bytes(18, '\0');
    bytes[2] = char(imageType);
    bytes[12] = char(width & 255);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 255);
    bytes[15] = char(height >> 8);
    bytes[16] = char(depth);
    bytes[17] = 0x20;
    bytes.append(size_t(width) * height * ((depth + 7) / 8), '\0');
    writeFile(name, bytes);
}

}  // namespace BrisasTest
