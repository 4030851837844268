// FileStream and FileRangeStream over the C library's buffered file I/O.
#include "files/Stream.h"

#include <cstring>

#include "app/Exception.h"

namespace Manta {

namespace {

// Wraps a C FILE in two streams that count their own position and size beside it. FileStream
// measures the file when it opens and lets writes raise its size; FileRangeStream keeps the length
// it was given and checks reads, writes and seeks against it. An open must succeed before bytes
// are moved, and opening again closes the previous file first. Bad requests and short transfers
// become exceptions, while a failed FileStream seek or close is told by the return value.
[[noreturn]] void fail(const char* text) { throw Exception(Exception::ModuleNone, text); }

// Copies a path into a stream's name; one that does not fit cannot be the file asked for.
void setStreamName(char (&name)[streamNameSize], const char* path) {
    size_t length = std::strlen(path);
    // The terminator needs a slot too, so 255 characters fit and 256 are refused.
    if (length >= streamNameSize) throw Exception(Exception::ModuleNone, Exception::KindCannotOpen, keepName(path));
    std::memcpy(name, path, length + 1);
}

std::FILE* openFile(const char* path, int32_t flags) {
    std::FILE* file = std::fopen(path, streamMode(flags));
    if (!file) throw Exception(Exception::ModuleNone, Exception::KindCannotOpen, keepName(path));
    return file;
}

}  // namespace

// Flags are tested from the most specific combination down. Read, write and create (7) give "w+b",
// which empties the file; read and write (3) give "r+b", which needs an existing one; write with
// or without create gives "wb". Create alone falls through to "rb".
const char* streamMode(int32_t flags) {
    bool read = flags & StreamRead, write = flags & StreamWrite, create = flags & StreamCreate;
    if (create && read) return "w+b";
    if (read && write) return "r+b";
    if (write) return "wb";
    return "rb";
}

// The pointer leads into the stream's own array, so it lasts no longer than the stream and its
// text changes when another path is opened.
const char* streamName(Stream& stream) {
    if (auto* file = dynamic_cast<FileStream*>(&stream)) return file->name;
    if (auto* range = dynamic_cast<FileRangeStream*>(&stream)) return range->name;
    return "";
}

// Measures by seeking to the end and back, so the stream must be seekable. In a range stream the
// end is that of the range: 100 bytes with the position at 30 give 70.
int64_t bytesLeft(Stream& stream) {
    int32_t here = stream.tell();
    stream.seek(0, StreamEnd);
    int32_t end = stream.tell();
    stream.seek(here, StreamBegin);
    return int64_t(end) - here;
}

// Four static buffers are handed out in turn and shared by all callers: the fifth call overwrites
// the text returned by the first. Null is kept as an empty string.
const char* keepName(const char* text) {
    static char copies[4][streamNameSize];
    static int next = 0;
    char* copy = copies[next];
    next = (next + 1) % 4;
    std::strncpy(copy, text ? text : "", streamNameSize - 1);
    // strncpy writes no terminator when the text fills the space it was given.
    copy[streamNameSize - 1] = '\0';
    return copy;
}

// ---- FileStream -------------------------------------------------------------------------

FileStream::FileStream() { name[0] = '\0'; }

// The result of close is lost here, so a writer that must know whether its bytes arrived has to
// call close itself beforehand.
FileStream::~FileStream() { close(); }

void FileStream::open(const char* path, int32_t openFlags) {
    close();
    setStreamName(name, path);
    flags = openFlags;
    open();
}

void FileStream::open() {
    close();
    file = openFile(name, flags);
    std::fseek(file, 0, SEEK_END);
    long end = std::ftell(file);
    // Positions and sizes are 32-bit, so 2147483647 bytes is the largest file accepted. A failed
    // ftell gives -1 and is reported the same way.
    if (end < 0 || end > INT32_MAX) {
        close();
        throw Exception(Exception::ModuleNone, Exception::KindTooBig, keepName(name));
    }
    size = static_cast<int32_t>(end);
    std::fseek(file, 0, SEEK_SET);
    position = 0;
}

// Closing a stream that is not open counts as success, which lets both opens and the destructor
// call this unconditionally.
bool FileStream::close() {
    if (!file) return true;
    // ferror also catches a write that failed earlier, which a successful flush now would hide.
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    // Kept apart from the flush test so that the file is released even when flushing failed.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return flushed && closed;
}

int32_t FileStream::read(void* buffer, int32_t count) {
    if (!(flags & StreamRead) || count < 0) fail("Invalid operation: read");
    if (count == 0) return 0;
    size_t got = std::fread(buffer, 1, size_t(count), file);
    // Advanced by what actually arrived, before the throw: asking for 16 bytes with 10 left moves
    // the position by 10 and then fails.
    position += static_cast<int32_t>(got);
    if (got < size_t(count)) fail("Error reading");
    return count;
}

int32_t FileStream::write(const void* buffer, int32_t count) {
    if (!(flags & StreamWrite) || count < 0) fail("Invalid operation: write");
    if (count == 0) return 0;
    size_t put = std::fwrite(buffer, 1, size_t(count), file);
    position += static_cast<int32_t>(put);
    // Writing past the old end grows the file: at position 90 of 100, 20 bytes make the size 110.
    // atEnd and seeks from the end rely on this.
    if (position > size) size = position;
    // A short write would leave a pack with a hole that its checksum then vouches for.
    if (put < size_t(count)) fail("Error writing");
    return count;
}

int32_t FileStream::readByte() {
    if (!(flags & StreamRead)) fail("Invalid operation: read");
    // The stream is its file's only user, so the per-call lock of fgetc buys nothing.
    int c = getc_unlocked(file);
    if (c == EOF) fail("Error reading");
    position += 1;
    return c;
}

// Only the low eight bits are written and returned, so -1 stores 255.
int32_t FileStream::writeByte(int32_t value) {
    if (!(flags & StreamWrite)) fail("Invalid operation: write");
    if (std::fputc(value & 0xFF, file) == EOF) fail("Error writing");
    position += 1;
    if (position > size) size = position;
    return value & 0xFF;
}

int32_t FileStream::seek(int32_t offset, int32_t origin) {
    // The origin goes to fseek unchanged, so the StreamOrigin values must equal SEEK_SET, SEEK_CUR
    // and SEEK_END. On failure the position keeps its old value.
    int result = std::fseek(file, offset, origin);
    if (result != 0) return result;
    switch (origin) {
    case StreamBegin: position = offset; break;
    case StreamCurrent: position += offset; break;
    case StreamEnd: position = size + offset; break;
    default: break;
    }
    return 0;
}

int32_t FileStream::tell() { return static_cast<int32_t>(std::ftell(file)); }

bool FileStream::atEnd() { return position == size; }

// ---- FileRangeStream --------------------------------------------------------------------

FileRangeStream::FileRangeStream() { name[0] = '\0'; }

FileRangeStream::~FileRangeStream() { close(); }

void FileRangeStream::open(const char* path, int32_t openFlags, int32_t start, int32_t length) {
    close();
    if (start < 0 || length < 0) throw Exception(Exception::ModuleNone, Exception::KindBadParameters, nullptr);
    flags = openFlags;
    // The path is checked and the file opened before the name is replaced, so a failed open leaves
    // the previous name in place.
    char newName[streamNameSize];
    setStreamName(newName, path);
    file = openFile(path, flags);
    // From here on the file must stand at the range's start plus position; the relative moves in
    // seek depend on it.
    std::fseek(file, start, SEEK_SET);
    std::memcpy(name, newName, sizeof name);
    position = 0;
    size = length;
}

void FileRangeStream::close() {
    if (file) std::fclose(file);
    file = nullptr;
}

// The range is checked, and the position advanced, before the file is touched.
int32_t FileRangeStream::read(void* buffer, int32_t count) {
    // Added in 64 bits, because a large count could overflow 32 and pass the test. At position 45
    // of 50, 5 bytes pass and 6 throw.
    if (count < 0 || int64_t(position) + count > size) fail("Invalid operation: read out of bounds");
    position += count;
    if (!(flags & StreamRead)) fail("Invalid operation: read");
    if (count == 0) return 0;
    // C requires a flush or a seek between output and the input that follows it on the same file.
    if (flags & StreamWrite) std::fflush(file);
    if (std::fread(buffer, 1, size_t(count), file) < size_t(count)) fail("Error reading");
    return count;
}

int32_t FileRangeStream::write(const void* buffer, int32_t count) {
    // A range never grows, which keeps a write from running into the bytes behind it.
    if (count < 0 || int64_t(position) + count > size) fail("Invalid operation: write out of bounds");
    position += count;
    if (!(flags & StreamWrite)) fail("Invalid operation: write");
    if (count == 0) return 0;
    if (flags & StreamRead) std::fflush(file);
    if (std::fwrite(buffer, 1, size_t(count), file) < size_t(count)) fail("Error writing");
    return count;
}

int32_t FileRangeStream::readByte() {
    if (int64_t(position) + 1 > size) fail("Invalid operation: read out of bounds");
    position += 1;
    if (!(flags & StreamRead)) fail("Invalid operation: read");
    if (flags & StreamWrite) std::fflush(file);
    int c = std::fgetc(file);
    if (c == EOF) fail("Error reading");
    return c;
}

int32_t FileRangeStream::writeByte(int32_t value) {
    if (int64_t(position) + 1 > size) fail("Invalid operation: write out of bounds");
    position += 1;
    if (!(flags & StreamWrite)) fail("Invalid operation: write");
    if (flags & StreamRead) std::fflush(file);
    if (std::fputc(value & 0xFF, file) == EOF) fail("Error writing");
    return value & 0xFF;
}

// The file is moved relative to where it stands: the range's start is not remembered.
int32_t FileRangeStream::seek(int32_t offset, int32_t origin) {
    int64_t target;
    switch (origin) {
    case StreamBegin: target = offset; break;
    case StreamCurrent: target = int64_t(position) + offset; break;
    case StreamEnd: target = int64_t(size) + offset; break;
    // An unknown origin moves nothing and still returns 0.
    default: return 0;
    }
    // The end itself is a valid target. Unlike FileStream, a target outside the range throws.
    if (target < 0 || target > size) fail("Invalid operation: seek out of bounds");
    // With size 100 and position 30, an offset of -10 from the end gives target 90 and moves the
    // file 60 bytes forward.
    std::fseek(file, static_cast<long>(target - position), SEEK_CUR);
    position = static_cast<int32_t>(target);
    return 0;
}

// Counted from the range's start, where ftell would count from the start of the whole file.
int32_t FileRangeStream::tell() { return position; }

// The end of the range is an end too: a description stored in a pack ahead of other entries
// must see its own end, not run on into the next entry.
bool FileRangeStream::atEnd() {
    if (position >= size) return true;
    if (std::feof(file)) return true;
    // Looks one byte ahead in case the file ends before the range does; pushing the byte back
    // keeps the file in step with the position.
    int c = std::fgetc(file);
    if (c == EOF) return true;
    std::ungetc(c, file);
    return false;
}

}  // namespace Manta
