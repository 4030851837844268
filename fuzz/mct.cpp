// Fuzz target: MCT curve-table descriptions read from memory, with a fixed set of curve files in
// a scratch directory, then evaluated.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "app/Exception.h"
#include "files/CurveTable.h"
#include "files/DescriptionReaders.h"
#include "files/FileManager.h"
#include "tests/descriptions/MemoryStream.h"
#include "tests/descriptions/ScratchDirectory.h"

namespace {

// The curves a table may name: ramp, pulse and hold load, broken fails in its own reader, any
// other name is not found. Curve files are looked up from the working directory, so each run
// steps into the scratch directory and back out (libFuzzer resolves its own paths from where it
// was started).
BrisasTest::ScratchDirectory& curveFiles() {
    static BrisasTest::ScratchDirectory scratch;
    static const bool written = [] {
        BrisasTest::writeFile("ramp.mcv", "dim 1\ninterp linear\nwrapping clamp\n0 0\n1000 255\n");
        BrisasTest::writeFile("pulse.mcv", "dim 2\ninterp step\nwrapping repeat\n0 1 2\n20 3 4\n80 0 0\n");
        BrisasTest::writeFile("hold.mcv", "dim 1\n5 5\n");
        BrisasTest::writeFile("broken.mcv", "interp linear\n0 0\n");
        std::filesystem::current_path(scratch.previous);
        return true;
    }();
    (void)written;
    return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BrisasTest::ScratchDirectory& scratch = curveFiles();
    BrisasTest::MemoryStream memory(std::string(reinterpret_cast<const char*>(data), size), "fuzz.mct");
    Manta::FileManager files;
    Manta::CurveTable table;
    std::filesystem::current_path(scratch.path);
    bool loaded = true;
    try {
        Manta::readCurveTable(memory, table, files);
    } catch (const Manta::Exception&) {
        loaded = false;
    }
    std::filesystem::current_path(scratch.previous);
    if (!loaded) return 0;
    const int32_t times[] = {std::numeric_limits<int32_t>::min(), -1, 0, 10, 999, 12000, 1 << 30,
                             std::numeric_limits<int32_t>::max()};
    volatile float sink = 0.0f;
    for (int32_t t : times) sink = sink + table.value(t, 0) + table.value(t, 1) + table.value(t, 2);
    for (const auto& event : table.events) sink = sink + table.value(event.first, 0);
    return 0;
}
