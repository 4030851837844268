// Watches the data directory with inotify for files an editor has finished saving: written in
// place (closed after writing) or written elsewhere and renamed over the old name.
#pragma once

#include <string>
#include <vector>

namespace Manta {

class FileWatcher {
public:
    // Watches `directory`; when inotify is not available the watcher reports nothing.
    explicit FileWatcher(const std::string& directory);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    bool active() const { return fd_ >= 0; }
    // The names of the files saved since the last call, each once, in the order first seen.
    std::vector<std::string> changes();

private:
    int fd_ = -1;
};

}  // namespace Manta
