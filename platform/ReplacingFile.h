// ReplacingFile: a file written under a temporary name beside its target and renamed over the
// target only after the last write, flush and close succeeded. A failure, a crash or a signal
// never leaves a half-written target: the old file stays as it was and the temporary is removed.
//
//   Platform::ReplacingFile out;
//   if (!out.open("show.pak")) ...            // creates ".show.pak.XXXXXX" in the same directory
//   out.write(bytes, size);                   // failures are remembered, not only returned
//   if (!out.commit()) ...                    // flush, close, rename; false if anything failed
//
// Destroying an uncommitted file (an exception unwinding, an early return) removes the
// temporary. A program that may be ended by a signal calls removeTemporaryFiles() from its
// handler: it unlinks every temporary still open and is async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace Platform {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary beside `target` (readable and writable, "w+b"); false when the
    // directory does not exist or is not writable. The target is not touched.
    bool open(const std::string& target);
    bool isOpen() const { return file_ != nullptr; }

    // The open temporary, for writers that need the C library's stream (libpng, fseek).
    // Their failures count when they are reported through fail().
    std::FILE* file() const { return file_; }
    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Writes all of `size` bytes; a short write marks the file failed.
    bool write(const void* data, size_t size);
    // Marks the file failed: commit() will then discard it.
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }

    // Flushes and closes the temporary, then renames it over the target, which keeps its
    // permission bits (a new target gets the usual 0666 less the umask). False, with the
    // temporary removed and the target untouched, when any step or any earlier write failed.
    bool commit();
    // Closes and removes the temporary; the target stays as it was.
    void discard();

private:
    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temporary_;
    int slot_ = -1;  // entry in the signal-time list of temporaries
    bool failed_ = false;
};

// Unlinks the temporary of every ReplacingFile not yet committed or discarded. Safe to call from
// a signal handler.
void removeTemporaryFiles();

}  // namespace Platform
