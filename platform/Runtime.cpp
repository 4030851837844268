// Random numbers, paths and directory listings on POSIX.
#include "platform/Runtime.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>

namespace Platform {

namespace {
// One state serves the whole process, so every draw advances the same sequence. From 1 the first
// step gives 2745024, and the result is 2745024 >> 16 = 41.
uint32_t state = 1;
}

void seedRandom(uint32_t seed) { state = seed; }

int nextRandom() {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

uint32_t randomState() { return state; }

PathParts splitPath(const std::string& path) {
    PathParts parts;
    size_t slash = path.find_last_of('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.directory = path.substr(0, nameStart);
    std::string name = path.substr(nameStart);
    size_t dot = name.find_last_of('.');
    // A leading dot alone starts no extension: ".profile" is all base, while "a.tar.gz" splits
    // into "a.tar" and ".gz".
    if (dot == std::string::npos || dot == 0) {
        parts.base = name;
    } else {
        parts.base = name.substr(0, dot);
        parts.extension = name.substr(dot);
    }
    return parts;
}

std::string joinPath(const PathParts& parts) { return parts.directory + parts.base + parts.extension; }

bool fileExists(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> listMatches(const std::string& directory, const std::string& base) {
    std::vector<std::string> found;
    // An unreadable directory yields an empty list. Names are appended to `directory` directly
    // below, so a non-empty one must end in '/'.
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return found;
    while (dirent* entry = readdir(dir)) {
        PathParts parts = splitPath(entry->d_name);
        if (parts.base.size() == base.size() && strcasecmp(parts.base.c_str(), base.c_str()) == 0 &&
            fileExists(directory + entry->d_name))
            found.emplace_back(entry->d_name);
    }
    closedir(dir);
    return found;
}

std::string toUpper(std::string text) {
    // toupper is undefined for negative values other than EOF, hence the unsigned cast.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace Platform
