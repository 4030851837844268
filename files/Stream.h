// Stream: the byte source and sink of every reader, with FileStream over a whole disk file and
// FileRangeStream over one byte range of it (an entry of a pack file).
//
// The readers take a Stream&; FileStream opens a disk file (throwing a kind 3 exception with
// the name when it cannot), FileRangeStream a pack entry.
#pragma once

#include <cstdint>
#include <cstdio>

namespace Manta {

// Access flags of a file stream; they choose the open mode of the file.
enum StreamFlags : int32_t {
    StreamRead = 1,
    StreamWrite = 2,
    StreamCreate = 4,
};

// Seek origins.
enum StreamOrigin : int32_t {
    StreamBegin = 0,
    StreamCurrent = 1,
    StreamEnd = 2,
};

// All failures throw Manta::Exception with module 0 and kind 0.
class Stream {
public:
    virtual int32_t read(void* buffer, int32_t count) = 0;
    virtual int32_t write(const void* buffer, int32_t count) = 0;
    virtual int32_t readByte() = 0;  // 0 … 255
    virtual int32_t writeByte(int32_t value) = 0;
    virtual int32_t seek(int32_t offset, int32_t origin) = 0;
    virtual int32_t tell() = 0;
    virtual bool atEnd() = 0;

protected:
    // Streams are created and destroyed through their concrete type only.
    Stream() = default;
    ~Stream() = default;
};

// The open mode ("rb", "wb", "r+b", "w+b") that a combination of access flags selects.
const char* streamMode(int32_t flags);

// The name of the file under a file stream (readers name their bitmaps after it); empty for
// any other stream.
const char* streamName(Stream& stream);

// Bytes from the stream's position to its end; the position is left where it was. Readers
// compare declared sizes with it before they allocate.
int64_t bytesLeft(Stream& stream);

// A copy of `text` that outlives the caller's buffers, for the text of an exception thrown while
// those buffers unwind (a path held by a stream that is being destroyed). A few copies are kept
// at a time; longer texts are cut at 255 characters.
const char* keepName(const char* text);

constexpr int streamNameSize = 256;

class FileStream final : public Stream {
public:
    FileStream();
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Sets name (kind 3 "could not be opened" when it does not fit) and flags, then opens.
    void open(const char* path, int32_t openFlags);
    // Opens `name` with `flags`; a file that cannot be opened throws kind 3 with the name.
    void open();
    // Closes the file; false when its buffered bytes could not be written or the close failed.
    bool close();
    bool isOpen() const { return file != nullptr; }

    int32_t read(void* buffer, int32_t count) override;
    int32_t write(const void* buffer, int32_t count) override;
    int32_t readByte() override;
    int32_t writeByte(int32_t value) override;
    int32_t seek(int32_t offset, int32_t origin) override;
    int32_t tell() override;
    bool atEnd() override;

    char name[streamNameSize];
    std::FILE* file = nullptr;
    int32_t flags = 0;
    int32_t size = 0;
    int32_t position = 0;
};

class FileRangeStream final : public Stream {
public:
    FileRangeStream();
    ~FileRangeStream();
    FileRangeStream(const FileRangeStream&) = delete;
    FileRangeStream& operator=(const FileRangeStream&) = delete;

    // Opens `path` and covers `length` bytes from `start`; a file that cannot be opened throws
    // kind 3 with the path.
    void open(const char* path, int32_t openFlags, int32_t start, int32_t length);
    void close();
    bool isOpen() const { return file != nullptr; }

    int32_t read(void* buffer, int32_t count) override;
    int32_t write(const void* buffer, int32_t count) override;
    int32_t readByte() override;
    int32_t writeByte(int32_t value) override;
    int32_t seek(int32_t offset, int32_t origin) override;
    int32_t tell() override;
    bool atEnd() override;

    char name[streamNameSize];
    std::FILE* file = nullptr;
    int32_t flags = 0;
    int32_t size = 0;
    int32_t position = 0;
};

}  // namespace Manta
