// FileManager: loading resources by name from the open pack or the disk, and the pack itself.
#include "files/FileManager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/Exception.h"
#include "app/Tables.h"
#include "files/DescriptionReaders.h"
#include "files/ImageReaders.h"
#include "files/ReaderSupport.h"
#include "platform/Runtime.h"

namespace Manta {

namespace {

// One accepted extension (upper case) and its reader: through a stream, or, for JPEG, through
// the path, which also keeps that format out of the pack.
template <class Target>
struct ReaderRow {
    const char* extension;
    void (*fromStream)(Stream&, Target&, FileManager&);
    void (*fromPath)(const char*, Target&);
};

const ReaderRow<Bitmap> bitmapReaders[] = {
    {".BMP", [](Stream& s, Bitmap& b, FileManager&) { readBmp(s, b); }, nullptr},
    {".PCX", [](Stream& s, Bitmap& b, FileManager&) { readPcx(s, b); }, nullptr},
    {".TGA", [](Stream& s, Bitmap& b, FileManager&) { readTga(s, b); }, nullptr},
    {".JPG", nullptr, [](const char* path, Bitmap& b) { readJpeg(path, b); }},
};
const ReaderRow<Curve> curveReaders[] = {
    {".MCV", [](Stream& s, Curve& c, FileManager&) { readCurve(s, c); }, nullptr},
};
const ReaderRow<CurveTable> curveTableReaders[] = {
    {".MCT", [](Stream& s, CurveTable& t, FileManager& f) { readCurveTable(s, t, f); }, nullptr},
};
const ReaderRow<BitmapFont> fontReaders[] = {
    {".MFT", [](Stream& s, BitmapFont& t, FileManager& f) { readFont(s, t, f); }, nullptr},
};

bool sameText(const char* a, const char* b) { return Platform::toUpper(a) == Platform::toUpper(b); }

// The real name of the file that `path` names when letter case is ignored, as the desktop
// platform's file system would find it: the exact spelling first, else the first match.
bool findExact(const std::string& path, std::string& found) {
    if (Platform::fileExists(path)) {
        found = path;
        return true;
    }
    Platform::PathParts parts = Platform::splitPath(path);
    std::vector<std::string> matches = Platform::listMatches(parts.directory, parts.base);
    std::sort(matches.begin(), matches.end());
    for (const std::string& match : matches) {
        if (sameText(Platform::splitPath(match).extension.c_str(), parts.extension.c_str())) {
            found = parts.directory + match;
            return true;
        }
    }
    return false;
}

template <class Target>
void readFromDisk(const ReaderRow<Target> (&row), const std::string& path, Target& target, FileManager& files) {
    if (row.fromPath) {
        row.fromPath(path.c_str(), target);
        return;
    }
    FileStream stream;
    stream.open(path.c_str(), StreamRead);
    row.fromStream(stream, target, files);
}

// The three stages: the pack, the disk, not found.
template <class Target, size_t N>
void load(FileManager& files, const char* name, Target& target, const ReaderRow<Target> (&rows)[N]) {
    const std::string upperName = Platform::toUpper(name);

    if (files.packOpen) {
        if (std::unique_ptr<FileRangeStream> entry = files.openEntry(name)) {
            for (const ReaderRow<Target>& row : rows) {
                if (row.fromStream && upperName.find(row.extension) != std::string::npos) {
                    row.fromStream(*entry, target, files);
                    return;
                }
            }
        }
        for (const ReaderRow<Target>& row : rows) {
            if (!row.fromStream) continue;
            if (std::unique_ptr<FileRangeStream> entry = files.openEntry((std::string(name) + row.extension).c_str())) {
                row.fromStream(*entry, target, files);
                return;
            }
        }
    }

    std::string exact;
    if (findExact(name, exact)) {
        // A file under the very name is read or refused by its extension; no wildcard search.
        for (const ReaderRow<Target>& row : rows) {
            if (upperName.find(row.extension) != std::string::npos) {
                readFromDisk<Target>(row, exact, target, files);
                return;
            }
        }
    } else {
        Platform::PathParts parts = Platform::splitPath(name);
        std::vector<std::string> matches = Platform::listMatches(parts.directory, parts.base);
        // The listing's order is the file system's; sorting makes the first accepted match the
        // same on every machine.
        std::sort(matches.begin(), matches.end());
        for (const std::string& match : matches) {
            Platform::PathParts found = Platform::splitPath(match);
            std::string extension = Platform::toUpper(found.extension);
            for (const ReaderRow<Target>& row : rows) {
                if (extension == row.extension) {
                    readFromDisk<Target>(row, parts.directory + match, target, files);
                    return;
                }
            }
        }
    }

    throw Exception(Exception::ModuleFileManager, "File not found");
}

[[noreturn]] void badPack(const char* path) {
    throw Exception(Exception::ModuleFileManager, Exception::KindBadFormat, keepName(path));
}

// CRC-32 of the stream from its position to its end.
uint32_t streamCrc(Stream& stream, int64_t length) {
    uint8_t block[65536];
    uint32_t crc = 0;
    while (length > 0) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(length, sizeof block));
        stream.read(block, n);
        crc = crc32(block, n, crc);
        length -= n;
    }
    return crc;
}

}  // namespace

FileManager::FileManager() {
    std::memcpy(header.magic, packMagic, sizeof header.magic);
    header.count = 0;
    header.checksum = 0;
}

FileManager::~FileManager() {
    // A destructor cannot report: whoever needs to know that the rewrite worked calls closePack.
    try {
        if (packOpen) closePack();
    } catch (const Exception&) {
    }
    packStream.close();
}

void FileManager::loadBitmap(const char* name, Bitmap& bitmap) { load(*this, name, bitmap, bitmapReaders); }
void FileManager::loadCurve(const char* name, Curve& curve) { load(*this, name, curve, curveReaders); }
void FileManager::loadCurveTable(const char* name, CurveTable& table) {
    load(*this, name, table, curveTableReaders);
}
void FileManager::loadFont(const char* name, BitmapFont& font) { load(*this, name, font, fontReaders); }

// ---- The pack -----------------------------------------------------------------------------

void FileManager::openPack(const char* path, int32_t flags) {
    if (packOpen) closePack();
    directory.clear();
    modified = false;
    packStream.open(path, (flags & StreamWrite) ? StreamRead | StreamWrite : StreamRead);
    try {
        const int32_t fileSize = packStream.size;
        if (fileSize < packHeaderSize + 4) badPack(path);
        uint8_t bytes[packEntrySize];
        packStream.read(bytes, packHeaderSize);
        PackHeader found;
        found.decode(bytes);
        if (std::memcmp(found.magic, packMagic, sizeof packMagic) != 0) badPack(path);

        // The trailer holds its own offset; the directory sits just before it.
        packStream.seek(fileSize - 4, StreamBegin);
        packStream.read(bytes, 4);
        const int64_t trailer = le32(bytes);
        const int64_t directoryBytes = int64_t(found.count) * packEntrySize;
        if (trailer != fileSize - 4 || directoryBytes > trailer - packHeaderSize) badPack(path);
        const int32_t end = static_cast<int32_t>(trailer - directoryBytes);

        packStream.seek(packHeaderSize, StreamBegin);
        if (streamCrc(packStream, fileSize - packHeaderSize) != found.checksum) badPack(path);

        packStream.seek(end, StreamBegin);
        int64_t previousStart = packHeaderSize;
        for (uint32_t i = 0; i < found.count; ++i) {
            packStream.read(bytes, packEntrySize);
            PackEntry entry;
            entry.decode(bytes);
            // Entries lie in data order inside the data area, and their names are terminated.
            if (entry.start < previousStart || entry.start > uint32_t(end) ||
                std::memchr(entry.name, 0, sizeof entry.name) == nullptr)
                badPack(path);
            previousStart = entry.start;
            directory.append(entry);
        }
        header = found;
        dataEnd = end;
        std::strncpy(packPath, packStream.name, sizeof packPath);
        openFlags = flags;
        packOpen = true;
    } catch (...) {
        directory.clear();
        packStream.close();
        throw;
    }
}

void FileManager::createPack(const char* path) {
    if (packOpen) closePack();
    directory.clear();
    packStream.open(path, StreamCreate | StreamRead | StreamWrite);
    std::memcpy(header.magic, packMagic, sizeof header.magic);
    header.count = 0;
    header.checksum = 0;
    uint8_t bytes[packHeaderSize];
    header.encode(bytes);
    packStream.write(bytes, packHeaderSize);
    dataEnd = packHeaderSize;
    std::strncpy(packPath, packStream.name, sizeof packPath);
    openFlags = StreamRead;
    packOpen = true;
    modified = true;
}

void FileManager::addEntry(const char* entryName, const void* data, int32_t size) {
    if (!packOpen || !(packStream.flags & StreamWrite))
        throw Exception(Exception::ModuleFileManager, "Pack not open for adding");
    // Offsets are 32-bit signed, the directory and trailer included.
    const int64_t packEnd = int64_t(dataEnd) + size + int64_t(directory.count() + 1) * packEntrySize + 4;
    if (size < 0 || std::strlen(entryName) >= packEntryNameSize || packEnd > INT32_MAX)
        throw Exception(Exception::ModuleFileManager, Exception::KindBadParameters, nullptr);
    // A second entry of the same name could never be found.
    directory.rewind();
    for (; !directory.atLast(); directory.advance())
        if (sameText(directory.current().name, entryName))
            throw Exception(Exception::ModuleFileManager, "Entry already in pack");

    PackEntry entry = {};
    std::strcpy(entry.name, entryName);
    entry.start = static_cast<uint32_t>(dataEnd);
    entry.word2 = crc32(data, size);
    packStream.seek(dataEnd, StreamBegin);
    packStream.write(data, size);
    directory.append(entry);
    dataEnd += size;
    modified = true;
}

void FileManager::addFile(const char* path, const char* entryName) {
    FileStream source;
    source.open(path, StreamRead);
    std::vector<uint8_t> bytes(size_t(source.size));
    source.read(bytes.data(), source.size);
    addEntry(entryName, bytes.data(), source.size);
}

std::unique_ptr<FileRangeStream> FileManager::openEntry(const char* name) {
    if (!packOpen) return nullptr;
    const std::string wanted = Platform::toUpper(name);
    directory.rewind();
    for (; !directory.atLast(); directory.advance()) {
        if (Platform::toUpper(directory.current().name) != wanted) continue;
        const int32_t start = static_cast<int32_t>(directory.current().start);
        directory.advance();
        const int32_t end = directory.atLast() ? dataEnd : static_cast<int32_t>(directory.current().start);
        // The entry is read through a handle of its own: bytes just added must reach the file.
        if (modified) std::fflush(packStream.file);
        auto stream = std::make_unique<FileRangeStream>();
        stream->open(packPath, openFlags, start, end - start);
        return stream;
    }
    return nullptr;
}

void FileManager::closePack() {
    if (!packOpen) return;
    if (modified) {
        header.count = static_cast<uint32_t>(directory.count());
        packStream.seek(dataEnd, StreamBegin);
        uint8_t bytes[packEntrySize];
        directory.rewind();
        for (; !directory.atLast(); directory.advance()) {
            directory.current().encode(bytes);
            packStream.write(bytes, packEntrySize);
        }
        const int32_t trailer = packStream.position;
        putLe32(bytes, uint32_t(trailer));
        packStream.write(bytes, 4);

        // Every byte after the header, up to the stream's size, which the writes have grown.
        packStream.seek(packHeaderSize, StreamBegin);
        header.checksum = streamCrc(packStream, packStream.size - packHeaderSize);
        packStream.seek(0, StreamBegin);
        header.encode(bytes);
        packStream.write(bytes, packHeaderSize);
        modified = false;
    }
    packStream.close();
    directory.clear();
    packOpen = false;
}

}  // namespace Manta
