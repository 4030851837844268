// FileManager: finds resources by name, in the open pack first and then on disk, and hands them
// to the reader their extension selects.
//
// One for the whole program: loadBitmap, loadCurve, loadCurveTable and loadFont take a name
// without extension ("data/sunset" finds data/sunset.tga) and fill the caller's object;
// openPack first to read from a pack file instead.
#pragma once

#include <cstdint>
#include <memory>

#include "files/PackFile.h"
#include "files/Stream.h"

namespace Manta {

class Bitmap;
class Curve;
class CurveTable;
class BitmapFont;

class FileManager {
public:
    FileManager();
    ~FileManager();  // closes an open pack
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Each throws "FileManager: File not found" when the name is found nowhere; the readers'
    // and streams' errors pass through.
    void loadBitmap(const char* name, Bitmap& bitmap);
    void loadCurve(const char* name, Curve& curve);
    void loadCurveTable(const char* name, CurveTable& table);
    void loadFont(const char* name, BitmapFont& font);

    // Opens an existing pack; entries are opened with `flags`. Flags with StreamWrite keep the
    // pack open for adding. A bad magic, trailer or directory, or a checksum that does not
    // match, throws kind 7 with the path. A pack already open is closed first.
    void openPack(const char* path, int32_t flags = StreamRead);
    // Creates (or truncates) an empty pack, open for adding.
    void createPack(const char* path);
    // Appends a disk file's bytes as an entry named `entryName`.
    void addFile(const char* path, const char* entryName);
    // Appends a block of bytes as an entry named `entryName`.
    void addEntry(const char* entryName, const void* data, int32_t size);
    // The stream over the entry named `name` (any letter case), or none.
    std::unique_ptr<FileRangeStream> openEntry(const char* name);
    // Closes the pack, rewriting directory, count and checksum first when it was changed.
    void closePack();

    bool packOpen = false;
    PackEntryList directory;
    bool modified = false;
    PackHeader header;
    FileStream packStream;
    char packPath[streamNameSize] = {};
    int32_t openFlags = StreamRead;
    int32_t dataEnd = 0;
};

}  // namespace Manta
