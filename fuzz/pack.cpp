// Fuzz target of the pack, through temporary files: opening a pack and reading its entries;
// adding an entry to a pack that opened, and closing it; building a new pack from entries cut
// out of the input. Every closed pack must open again with exactly the entries put in, and an
// addition that fails must leave the file as it was (or no file).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/Exception.h"
#include "app/Tables.h"
#include "files/FileManager.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<std::string, Bytes>>;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

Bytes fileBytes(const std::string& path) {
    Bytes bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
        std::fclose(file);
    }
    return bytes;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Every entry in directory order with the bytes that a lookup of its name gives.
Entries entriesOf(Manta::FileManager& files) {
    std::vector<std::string> names;
    for (files.directory.rewind(); !files.directory.atLast(); files.directory.advance())
        names.emplace_back(files.directory.current().name);
    Entries entries;
    for (const std::string& name : names) {
        auto entry = files.openEntry(name.c_str());
        check(entry != nullptr);  // every listed entry must be found
        Bytes bytes(size_t(entry->size));
        if (!bytes.empty()) entry->read(bytes.data(), entry->size);
        entries.emplace_back(name, std::move(bytes));
    }
    return entries;
}

// The pack at `path` must open and hold `expected`.
void checkPack(const std::string& path, const Entries& expected) {
    try {
        Manta::FileManager files;
        files.openPack(path.c_str());
        check(entriesOf(files) == expected);
    } catch (const Manta::Exception&) {
        check(false);
    }
}

// Entries cut from the input: a name length (0…127), the name, a 16-bit size and the bytes.
Entries cutEntries(const uint8_t* data, size_t size) {
    Entries entries;
    size_t at = 0;
    while (at < size) {
        const size_t wanted = data[at++] & 0x7F;
        const size_t nameLength = std::min(wanted, size - at);
        std::string name(reinterpret_cast<const char*>(data + at), nameLength);
        for (char& c : name)
            if (c == '\0') c = '_';
        at += nameLength;
        size_t length = 0;
        if (at + 2 <= size) length = data[at] | size_t(data[at + 1]) << 8;
        at = std::min(at + 2, size);
        length = std::min(length, size - at);
        entries.emplace_back(name, Bytes(data + at, data + at + length));
        at += length;
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/brisas-fuzz-pack-" + std::to_string(getpid()) + ".pak";
    static const std::string fresh = "/tmp/brisas-fuzz-pack-" + std::to_string(getpid()) + "-new.pak";
    static bool tables = (Manta::initTables(), true);
    (void)tables;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    if (std::fclose(file) != 0) return 0;

    // The input as a pack.
    Entries entries;
    bool opened = false;
    try {
        Manta::FileManager files;
        files.openPack(path.c_str());
        entries = entriesOf(files);
        files.closePack();
        opened = true;
    } catch (const Manta::Exception&) {
    }

    // One entry more, made of the input's first bytes.
    if (opened) {
        const std::string name = "added" + std::to_string(size % 7) + ".bin";
        const Bytes added(data, data + std::min<size_t>(size, 300));
        bool committed = false;
        try {
            Manta::FileManager files;
            files.openPack(path.c_str(), Manta::StreamRead | Manta::StreamWrite);
            files.addEntry(name.c_str(), added.data(), int32_t(added.size()));
            files.closePack();
            committed = true;
        } catch (const Manta::Exception&) {
        }
        if (committed) {
            entries.emplace_back(name, added);
            checkPack(path, entries);
        } else {
            check(fileBytes(path) == Bytes(data, data + size));
        }
    }

    // A new pack of entries cut from the input; a refused entry (a name given twice) leaves no pack.
    std::remove(fresh.c_str());
    const Entries cut = cutEntries(data, size);
    bool created = false;
    try {
        Manta::FileManager files;
        files.createPack(fresh.c_str());
        for (const auto& [name, bytes] : cut) files.addEntry(name.c_str(), bytes.data(), int32_t(bytes.size()));
        files.closePack();
        created = true;
    } catch (const Manta::Exception&) {
    }
    if (created)
        checkPack(fresh, cut);
    else
        check(!exists(fresh));
    std::remove(fresh.c_str());
    return 0;
}
