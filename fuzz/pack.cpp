// Fuzz target of opening a pack and reading its entries, through a temporary file.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/Exception.h"
#include "app/Tables.h"
#include "files/FileManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/brisas-fuzz-pack-" + std::to_string(getpid()) + ".pak";
    static bool tables = (Manta::initTables(), true);
    (void)tables;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        Manta::FileManager files;
        files.openPack(path.c_str());
        std::vector<std::string> names;
        for (files.directory.rewind(); !files.directory.atLast(); files.directory.advance())
            names.emplace_back(files.directory.current().name);
        for (const std::string& name : names) {
            auto entry = files.openEntry(name.c_str());
            if (!entry) __builtin_trap();  // every listed entry must be found
            std::vector<uint8_t> bytes(size_t(entry->size));
            entry->read(bytes.data(), entry->size);
        }
        files.closePack();
    } catch (const Manta::Exception&) {
    }
    return 0;
}
