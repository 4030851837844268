// ReplacingFile: write under a temporary name, rename over the target on success.
#include "platform/ReplacingFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// The temporaries a signal handler must remove. Fixed storage, so the handler reads no heap that
// the interrupted code may be changing; a slot is published only after its name is complete.
constexpr int maxTemporaries = 32;
constexpr size_t maxPathBytes = 4096;
char temporaryNames[maxTemporaries][maxPathBytes];
std::atomic<bool> slotUsed[maxTemporaries];
// Claiming reserves a slot for one opener while it copies the name; slotUsed is the only flag the
// signal handler reads.
std::atomic<bool> slotClaimed[maxTemporaries];

int publish(const std::string& path) {
    // The terminating zero needs a byte too, so the longest name that fits is 4095 bytes.
    if (path.size() >= maxPathBytes) return -1;
    for (int i = 0; i < maxTemporaries; ++i) {
        bool expected = false;
        if (!slotClaimed[i].compare_exchange_strong(expected, true)) continue;
        std::memcpy(temporaryNames[i], path.c_str(), path.size() + 1);
        slotUsed[i].store(true);
        return i;
    }
    return -1;  // more temporaries than slots: still removed on every ending but a signal
}

void withdraw(int slot) {
    if (slot < 0) return;
    // Hidden from the handler before it is released. In the other order a new opener could be
    // overwriting the name while the handler still took it as complete.
    slotUsed[slot].store(false);
    slotClaimed[slot].store(false);
}

mode_t creationMode() {
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void removeTemporaryFiles() {
    for (int i = 0; i < maxTemporaries; ++i)
        if (slotUsed[i].load()) ::unlink(temporaryNames[i]);
}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& target) {
    discard();
    const size_t slash = target.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // An empty name or one ending in a slash names no file to replace.
    if (base.empty()) return false;
    // Staying in the target's directory keeps both names on one file system, which rename needs.
    std::string pattern = directory + "." + base + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    struct stat old {};
    // mkstemp creates the file for its owner only, so the mode has to be set explicitly.
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : creationMode();
    std::FILE* file = ::fchmod(fd, mode) == 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (!file) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return false;
    }
    file_ = file;
    target_ = target;
    temporary_ = pattern;
    slot_ = publish(temporary_);
    failed_ = false;
    return true;
}

bool ReplacingFile::write(const void* data, size_t size) {
    if (!file_) return false;
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
    return !failed_;
}

bool ReplacingFile::commit() {
    if (!file_) return false;
    // The ferror check also catches failed writes made directly through file().
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
    const bool closed = std::fclose(file_) == 0;
    // fclose ends the stream even when it fails, so the pointer is dropped either way and
    // discard() cannot close it twice.
    file_ = nullptr;
    if (failed_ || !closed || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        // unlink may change errno, so the earlier value is kept for the caller.
        const int error = errno;
        ::unlink(temporary_.c_str());
        withdraw(slot_);
        slot_ = -1;
        errno = error;
        return false;
    }
    withdraw(slot_);
    slot_ = -1;
    return true;
}

void ReplacingFile::discard() {
    // After a commit the stream is null, so the destructor's discard removes nothing.
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        ::unlink(temporary_.c_str());
    }
    withdraw(slot_);
    slot_ = -1;
}

}  // namespace Platform
