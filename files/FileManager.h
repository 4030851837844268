// FileManager: finds resources by name, in the open pack first and then on disk, and hands them
// to the reader their extension selects.
//
// One for the whole program: loadBitmap, loadCurve, loadCurveTable and loadFont take a name
// without extension ("data/sunset" finds data/sunset.tga) and fill the caller's object;
// openPack first to read from a pack file instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/PackFile.h"
#include "files/Stream.h"
#include "platform/ReplacingFile.h"

namespace Manta {

class Bitmap;
class Curve;
class CurveTable;
class BitmapFont;

class FileManager {
public:
    FileManager();
    // Closes an open pack, committing what was added; a FileManager destroyed while an exception
    // unwinds (an add failed half-way) commits nothing and leaves the pack as it was.
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Each throws "FileManager: File not found" when the name is found nowhere; the readers'
    // and streams' errors pass through.
    void loadBitmap(const char* name, Bitmap& bitmap);
    void loadCurve(const char* name, Curve& curve);
    void loadCurveTable(const char* name, CurveTable& table);
    void loadFont(const char* name, BitmapFont& font);

    // Opens an existing pack for reading. Flags with StreamWrite keep it open for adding. A bad
    // magic, trailer or directory, or a checksum that does not match, throws kind 7 with the
    // path. A pack already open is closed first.
    //
    // The pack file itself is never written: the first addition copies its data area into a
    // temporary file beside it, and closePack renames the finished pack over it only after the
    // last write, flush and close succeeded. Any failure before leaves the pack byte for byte.
    void openPack(const char* path, int32_t flags = StreamRead);
    // Starts a new, empty pack open for adding; an existing file of that name stays as it was
    // until closePack replaces it. A target that cannot be written throws kind 6 with the path.
    void createPack(const char* path);
    // Appends a disk file's bytes as an entry named `entryName`.
    void addFile(const char* path, const char* entryName);
    // Appends a block of bytes as an entry named `entryName`. A failed write throws "Error
    // writing" and spoils the whole addition: closePack then commits nothing.
    void addEntry(const char* entryName, const void* data, int32_t size);
    // The read-only stream over the entry named `name` (any letter case), or none.
    std::unique_ptr<FileRangeStream> openEntry(const char* name);
    // Closes the pack. A changed pack gets its directory, count and checksum and replaces the
    // old file; any failure throws "Error writing" and leaves the old file (or none) as it was.
    void closePack();

    bool packOpen = false;
    PackEntryList directory;
    bool modified = false;
    PackHeader header;
    FileStream packStream;
    char packPath[streamNameSize] = {};  // while entries are added: the temporary being built
    int32_t openFlags = StreamRead;       // as given to openPack; entries always open for reading
    int32_t dataEnd = 0;

private:
    void beginRebuild();
    void openReplacement(const char* path);
    void indexEntry(const PackEntry& entry);
    void dropPack();

    Platform::ReplacingFile rebuilt_;                        // the new pack while entries are added
    std::unordered_map<std::string, size_t> entryByName_;  // upper-case name -> first entry of it
    std::vector<int32_t> entryStarts_;                      // in directory order
    int unwinding_;                                         // exceptions in flight at construction
};

}  // namespace Manta
