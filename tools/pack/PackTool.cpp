// brisas-pack: the command-line tool for pack files (create, add, list, extract, verify).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Exception.h"
#include "app/Tables.h"
#include "files/FileManager.h"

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

    if (command == "create" && argc >= 4) {
        files.createPack(pack);
        addAll(files, argv + 3, argc - 3);
        files.closePack();
        return 0;
    }
    if (command == "add" && argc >= 4) {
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
        for (const Entry& e : entries(files)) {
            if (!safeName(e.name)) {
                std::fprintf(stderr, "brisas-pack: skipping unsafe entry name %s\n", e.name.c_str());
                continue;
            }
            const std::filesystem::path target = directory / e.name;
            std::filesystem::create_directories(target.parent_path());
            const std::vector<uint8_t> bytes = contents(files, e.name);
            std::FILE* out = std::fopen(target.c_str(), "wb");
            if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
                std::fprintf(stderr, "brisas-pack: cannot write %s\n", target.c_str());
                if (out) std::fclose(out);
                return 1;
            }
            std::fclose(out);
        }
        return 0;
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

}  // namespace

int main(int argc, char** argv) {
    Manta::initTables();
    try {
        return run(argc, argv);
    } catch (Manta::Exception& e) {
        e.composeMessage();
        std::fprintf(stderr, "brisas-pack: %s\n", e.message);
        return 1;
    }
}
