// Program entry: parses the command line, finds the data directory and runs the show.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "app/DemoMain.h"
#include "app/Options.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"

namespace {

// The show reads its files from the working directory. Without --data, a directory that
// already holds the module is used as it is; otherwise the data beside the program
// (the build tree's data/ or an installed share/brisas/).
bool enterDataDirectory(const std::string& requested) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!requested.empty()) return chdir(requested.c_str()) == 0;
    if (Platform::fileExists("brisas.it")) return true;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return true;
    for (const fs::path& candidate : {exe.parent_path() / "data", exe.parent_path() / "../share/brisas"}) {
        if (fs::exists(candidate / "brisas.it", error)) return chdir(candidate.c_str()) == 0;
    }
    return true;
}

// Start-up frees many large blocks (the module file once it is parsed, each picture's block
// once it is converted) and allocates more right after. The C library would hand blocks of
// 128 KiB and more straight back to the system and map fresh, zeroed pages for the next one;
// kept in the heap, freed memory is reused, and its pages are faulted in only once.
void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

int run(int argc, char** argv) {
    keepFreedMemory();
    Manta::Options options;
    std::string error;
    switch (Manta::parseOptions(argc, argv, options, error)) {
    case Manta::ParseResult::Help: std::fputs(Manta::usageText(), stdout); return 0;
    case Manta::ParseResult::Version: std::printf("brisas %s\n", BRISAS_VERSION); return 0;
    case Manta::ParseResult::Bad:
        std::fprintf(stderr, "brisas: %s\n%s", error.c_str(), Manta::usageText());
        return 2;
    case Manta::ParseResult::Run: break;
    }
    // The show reads its data from the data directory; names the user gave stay where they meant.
    if (!options.record.empty()) {
        std::error_code failure;
        const std::filesystem::path absolute = std::filesystem::absolute(options.record, failure);
        if (failure) {
            std::fprintf(stderr, "brisas: cannot tell where --record %s is: %s (was the working directory removed?)\n",
                         options.record.c_str(), failure.message().c_str());
            return 1;
        }
        options.record = absolute.string();
    }
    if (!enterDataDirectory(options.dataDirectory)) {
        std::fprintf(stderr, "brisas: cannot enter the data directory %s\n", options.dataDirectory.c_str());
        return 2;
    }
    const bool live = options.record.empty() && !options.bench;
    Platform::setMessageBoxesEnabled(live);
    return Manta::winMain(options);
}

}  // namespace

// Every failure ends with a message and status 1, the standard library's included.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("brisas: not enough memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "brisas: %s\n", error.what());
    } catch (...) {
        std::fputs("brisas: stopped by an unexpected failure\n", stderr);
    }
    return 1;
}
