// brisas-pack: the command-line tool for pack files (create, add, list, extract, verify).
// Packs and extracted files are written under a temporary name and renamed into place only
// when complete: a failure, a signal or a kill leaves what was there before.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/Exception.h"
#include "app/Tables.h"
#include "files/FileManager.h"
#include "platform/ReplacingFile.h"

namespace {

const char usage[] =
    "usage: brisas-pack create PACK FILE...   pack the files, each under its file name\n"
    "       brisas-pack add PACK FILE...      add files to an existing pack\n"
    "       brisas-pack list PACK             entries with their sizes and offsets\n"
    "       brisas-pack extract PACK [DIR]    write every entry into DIR (default .)\n"
    "       brisas-pack verify PACK           check the checksum, the directory and every entry\n";

struct Entry {
    std::string name;
    uint32_t start, word2;
};

std::vector<Entry> entries(Manta::FileManager& files) {
    std::vector<Entry> list;
    for (files.directory.rewind(); !files.directory.atLast(); files.directory.advance()) {
        const Manta::PackEntry& e = files.directory.current();
        list.push_back({e.name, e.start, e.word2});
    }
    return list;
}

std::vector<uint8_t> contents(Manta::FileManager& files, const std::string& name) {
    auto stream = files.openEntry(name.c_str());
    std::vector<uint8_t> bytes(size_t(stream->size));
    if (!bytes.empty()) stream->read(bytes.data(), stream->size);
    return bytes;
}

void addAll(Manta::FileManager& files, char** paths, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string name = std::filesystem::path(paths[i]).filename().string();
        files.addFile(paths[i], name.c_str());
    }
}

// The pack that create or add is writing: named in the report of a failure, which leaves it as it was.
const char* packBeingWritten = nullptr;

// A failure of the tool itself, with its whole message.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string why() { return std::strerror(errno); }

// Writes one entry to `target` under a temporary name; an existing file is replaced only by the
// complete entry.
void extractEntry(Manta::FileManager& files, const std::string& name, const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error)
        throw Failure("cannot extract entry " + name + ": " + target.parent_path().string() + ": " + error.message());
    const auto status = std::filesystem::status(target, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw Failure("cannot extract entry " + name + ": " + target.string() + " is there and is not a file");
    const std::vector<uint8_t> bytes = contents(files, name);
    Platform::ReplacingFile out;
    if (!out.open(target.string())) throw Failure("cannot extract entry " + name + ": " + target.string() + ": " + why());
    if (!out.write(bytes.data(), bytes.size()) || !out.commit())
        throw Failure("Error writing " + target.string() + " (entry " + name + "): " + why());
}

// Entry names come from the pack: none may leave the target directory.
bool safeName(const std::string& name) {
    std::filesystem::path path(name);
    if (name.empty() || path.is_absolute()) return false;
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    const char* pack = argv[2];
    Manta::FileManager files;

    // A failure anywhere unwinds the FileManager, which then commits nothing.
    if (command == "create" && argc >= 4) {
        packBeingWritten = pack;
        files.createPack(pack);
        addAll(files, argv + 3, argc - 3);
        files.closePack();
        return 0;
    }
    if (command == "add" && argc >= 4) {
        packBeingWritten = pack;
        files.openPack(pack, Manta::StreamRead | Manta::StreamWrite);
        addAll(files, argv + 3, argc - 3);
        files.closePack();
        return 0;
    }
    if (command == "list" && argc == 3) {
        files.openPack(pack);
        for (const Entry& e : entries(files)) {
            auto stream = files.openEntry(e.name.c_str());
            std::printf("%10d  %10u  %s\n", stream->size, e.start, e.name.c_str());
        }
        return 0;
    }
    if (command == "extract" && (argc == 3 || argc == 4)) {
        files.openPack(pack);
        const std::filesystem::path directory = argc == 4 ? argv[3] : ".";
        int skipped = 0;
        for (const Entry& e : entries(files)) {
            if (!safeName(e.name)) {
                std::fprintf(stderr, "brisas-pack: skipping unsafe entry name %s\n", e.name.c_str());
                ++skipped;
                continue;
            }
            extractEntry(files, e.name, directory / e.name);
        }
        return skipped ? 1 : 0;
    }
    if (command == "verify" && argc == 3) {
        files.openPack(pack);  // checks the magic, the trailer, the directory and the checksum
        int bad = 0;
        const std::vector<Entry> list = entries(files);
        for (const Entry& e : list) {
            // Our packs keep each entry's CRC-32 in the entry's second word.
            const std::vector<uint8_t> bytes = contents(files, e.name);
            if (Manta::crc32(bytes.data(), bytes.size()) != e.word2) {
                std::printf("%s: entry checksum differs\n", e.name.c_str());
                ++bad;
            }
        }
        std::printf("%s: %zu entries, %s\n", pack, list.size(), bad ? "damaged" : "ok");
        return bad ? 1 : 0;
    }
    std::fputs(usage, stderr);
    return 2;
}

extern "C" void onSignal(int signal) {
    Platform::removeTemporaryFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void failed(const char* message) {
    std::fprintf(stderr, "brisas-pack: %s\n", message);
    if (!packBeingWritten) return;
    std::error_code error;
    if (std::filesystem::exists(packBeingWritten, error))
        std::fprintf(stderr, "brisas-pack: %s was left as it was\n", packBeingWritten);
    else
        std::fprintf(stderr, "brisas-pack: no pack was written to %s\n", packBeingWritten);
}

}  // namespace

int main(int argc, char** argv) {
    Manta::initTables();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, onSignal);
    // Beyond a file size limit a write fails with an error the tool reports, instead of a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    int status;
    try {
        status = run(argc, argv);
    } catch (Manta::Exception& e) {
        e.composeMessage();
        failed(e.message);
        return 1;
    } catch (const std::exception& e) {
        failed(e.what());
        return 1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("brisas-pack: Error writing the standard output\n", stderr);
        return 1;
    }
    return status;
}
