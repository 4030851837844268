// Our stand-ins for the runtime library's services: the 15-bit random generator, wildcard
// directory listing and path splitting.
//
// seedRandom before the effects that draw random numbers, for the same particles every run;
// the file manager does its listings and path splitting through these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

constexpr int randMax = 32767;

// A 15-bit linear congruential generator: state = state × 214013 + 2531011,
// result = (state >> 16) & 0x7FFF. Seeded with 1 until seeded.
void seedRandom(uint32_t seed);
int nextRandom();
// The generator's state: seedRandom with it draws the same numbers again.
uint32_t randomState();

struct PathParts {
    std::string directory;  // with its trailing '/', or empty
    std::string base;       // file name without extension
    std::string extension;  // with its leading '.', or empty
};

PathParts splitPath(const std::string& path);
std::string joinPath(const PathParts& parts);

// Whether a file (not a directory) of exactly this name exists.
bool fileExists(const std::string& path);

// The files in `directory` (empty means the current one) whose base name equals `base`
// without regard to letter case, any extension: the wildcard listing of base.*. Yields the
// real names as they are on disk, in the file system's order.
std::vector<std::string> listMatches(const std::string& directory, const std::string& base);

std::string toUpper(std::string text);

}  // namespace Platform
