// Program entry: parses the command line, finds the data directory and runs the show.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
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
    if (!options.record.empty()) options.record = std::filesystem::absolute(options.record).string();
    if (!enterDataDirectory(options.dataDirectory)) {
        std::fprintf(stderr, "brisas: cannot enter the data directory %s\n", options.dataDirectory.c_str());
        return 2;
    }
    const bool live = options.record.empty() && !options.bench;
    Platform::setMessageBoxesEnabled(live);
    return Manta::winMain(options);
}
