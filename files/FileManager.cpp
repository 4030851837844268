// FileManager: loading resources by name from the open pack or the disk, and the pack itself.
#include "files/FileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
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
// platform's file system would find it: the exact spelling first, else the first match. When
// the exact spelling is not there, `matches` is left holding the listing of base.*, sorted: the
// listing's order is the file system's, sorting makes the first accepted match the same on
// every machine.
bool findExact(const std::string& path, std::string& found, std::vector<std::string>& matches) {
    if (Platform::fileExists(path)) {
        found = path;
        return true;
    }
    Platform::PathParts parts = Platform::splitPath(path);
    matches = Platform::listMatches(parts.directory, parts.base);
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
    std::vector<std::string> matches;
    if (findExact(name, exact, matches)) {
        // A file under the very name is read or refused by its extension; no wildcard search.
        for (const ReaderRow<Target>& row : rows) {
            if (upperName.find(row.extension) != std::string::npos) {
                readFromDisk<Target>(row, exact, target, files);
                return;
            }
        }
    } else {
        const Platform::PathParts parts = Platform::splitPath(name);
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

[[noreturn]] void writeError() { throw Exception(Exception::ModuleNone, "Error writing"); }

[[noreturn]] void cannotWrite(const char* path, const char* why) {
    throw Exception(Exception::ModuleFileManager, Exception::KindCannotWrite,
                    keepName((std::string(path) + ": " + why).c_str()));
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

FileManager::FileManager() : unwinding_(std::uncaught_exceptions()) {
    std::memcpy(header.magic, packMagic, sizeof header.magic);
    header.count = 0;
    header.checksum = 0;
}

FileManager::~FileManager() {
    // A destructor cannot report: whoever needs to know that the rewrite worked calls closePack.
    try {
        if (packOpen && std::uncaught_exceptions() > unwinding_)
            dropPack();
        else if (packOpen)
            closePack();
    } catch (...) {
    }
    dropPack();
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
    dropPack();
    packStream.open(path, StreamRead);  // the pack itself is only ever read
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
            indexEntry(entry);
        }
        header = found;
        dataEnd = end;
        std::strncpy(packPath, packStream.name, sizeof packPath);
        openFlags = flags;
        packOpen = true;
    } catch (...) {
        dropPack();
        throw;
    }
}

void FileManager::createPack(const char* path) {
    if (packOpen) closePack();
    dropPack();
    openReplacement(path);
    try {
        packStream.open(rebuilt_.temporaryPath().c_str(), StreamRead | StreamWrite);
        std::memcpy(header.magic, packMagic, sizeof header.magic);
        header.count = 0;
        header.checksum = 0;
        uint8_t bytes[packHeaderSize];
        header.encode(bytes);
        packStream.write(bytes, packHeaderSize);
    } catch (...) {
        dropPack();
        throw;
    }
    dataEnd = packHeaderSize;
    std::strncpy(packPath, packStream.name, sizeof packPath);
    openFlags = StreamRead | StreamWrite;
    packOpen = true;
    modified = true;
}

// The temporary beside `path` that will replace it. Only a regular file (or none) is replaced:
// a device, a pipe or a directory of that name is left alone.
void FileManager::openReplacement(const char* path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        cannotWrite(path, "not a regular file");
    if (!rebuilt_.open(path)) cannotWrite(path, std::strerror(errno));
}

// Before the first addition to an existing pack: its header and data area are copied into the
// temporary, which from then on is the pack stream; the directory follows at close.
void FileManager::beginRebuild() {
    const std::string target = packPath;
    openReplacement(target.c_str());
    try {
        uint8_t block[65536];
        packStream.seek(0, StreamBegin);
        for (int32_t left = dataEnd; left > 0;) {
            const int32_t n = std::min<int32_t>(left, int32_t(sizeof block));
            packStream.read(block, n);
            if (!rebuilt_.write(block, size_t(n))) writeError();
            left -= n;
        }
        if (std::fflush(rebuilt_.file()) != 0) writeError();
        packStream.close();
        packStream.open(rebuilt_.temporaryPath().c_str(), StreamRead | StreamWrite);
    } catch (...) {
        dropPack();
        throw;
    }
    std::strncpy(packPath, packStream.name, sizeof packPath);
}

void FileManager::indexEntry(const PackEntry& entry) {
    entryByName_.emplace(Platform::toUpper(entry.name), entryStarts_.size());  // the first keeps the name
    entryStarts_.push_back(static_cast<int32_t>(entry.start));
}

// Forgets the pack without writing anything: the temporary, if any, is removed.
void FileManager::dropPack() {
    rebuilt_.discard();
    packStream.close();
    directory.clear();
    entryByName_.clear();
    entryStarts_.clear();
    packOpen = false;
    modified = false;
}

void FileManager::addEntry(const char* entryName, const void* data, int32_t size) {
    if (!packOpen || !(openFlags & StreamWrite))
        throw Exception(Exception::ModuleFileManager, "Pack not open for adding");
    // Offsets are 32-bit signed, the directory and trailer included.
    const int64_t packEnd = int64_t(dataEnd) + size + int64_t(entryStarts_.size() + 1) * packEntrySize + 4;
    if (size < 0 || std::strlen(entryName) >= packEntryNameSize || packEnd > INT32_MAX)
        throw Exception(Exception::ModuleFileManager, Exception::KindBadParameters, nullptr);
    // A second entry of the same name could never be found.
    if (entryByName_.count(Platform::toUpper(entryName)))
        throw Exception(Exception::ModuleFileManager, "Entry already in pack");
    if (!rebuilt_.isOpen()) beginRebuild();

    PackEntry entry = {};
    std::strcpy(entry.name, entryName);
    entry.start = static_cast<uint32_t>(dataEnd);
    entry.word2 = crc32(data, size);
    try {
        if (packStream.seek(dataEnd, StreamBegin) != 0) writeError();
        packStream.write(data, size);
    } catch (...) {
        rebuilt_.fail();  // bytes may be missing: this pack must not be committed
        throw;
    }
    directory.append(entry);
    indexEntry(entry);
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
    const auto found = entryByName_.find(Platform::toUpper(name));
    if (found == entryByName_.end()) return nullptr;
    const size_t index = found->second;
    const int32_t start = entryStarts_[index];
    const int32_t end = index + 1 < entryStarts_.size() ? entryStarts_[index + 1] : dataEnd;
    // The entry is read through a handle of its own: bytes just added must reach the file.
    if (modified && std::fflush(packStream.file) != 0) {
        rebuilt_.fail();
        writeError();
    }
    auto stream = std::make_unique<FileRangeStream>();
    stream->open(packPath, StreamRead, start, end - start);
    return stream;
}

void FileManager::closePack() {
    if (!packOpen) return;
    if (modified) {
        try {
            if (rebuilt_.failed()) writeError();
            header.count = static_cast<uint32_t>(entryStarts_.size());
            if (packStream.seek(dataEnd, StreamBegin) != 0) writeError();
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
            if (packStream.seek(packHeaderSize, StreamBegin) != 0) writeError();
            header.checksum = streamCrc(packStream, packStream.size - packHeaderSize);
            if (packStream.seek(0, StreamBegin) != 0) writeError();
            header.encode(bytes);
            packStream.write(bytes, packHeaderSize);
            if (!packStream.close() || !rebuilt_.commit()) writeError();
        } catch (...) {
            dropPack();
            throw;
        }
    }
    dropPack();
}

}  // namespace Manta
