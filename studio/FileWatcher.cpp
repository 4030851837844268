// The data directory's inotify watch, read without blocking.
#include "studio/FileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Manta {

FileWatcher::FileWatcher(const std::string& directory) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    // A save in place ends with the file closed after writing; a save by rename moves a finished
    // file onto the name. Plain modifications are not reported: the file may be half written.
    if (inotify_add_watch(fd_, directory.empty() ? "." : directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

FileWatcher::~FileWatcher() {
    if (fd_ >= 0) close(fd_);
}

std::vector<std::string> FileWatcher::changes() {
    std::vector<std::string> names;
    if (fd_ < 0) return names;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got <= 0) break;  // EAGAIN: nothing more for now
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const ssize_t size = ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
            if (at + size > got) break;
            if (event->len > 0 && !(event->mask & IN_ISDIR)) {
                const std::string name(event->name, strnlen(event->name, event->len));
                if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            }
            at += size;
        }
    }
    return names;
}

}  // namespace Manta
