// Loads every picture, curve, curve table and the font of a data directory through the engine,
// prepared as the show prepares them, on a screen with no window. Fails when one does not load.
#include <cstdio>
#include <filesystem>

#include "app/Exception.h"
#include "app/HeadlessShow.h"
#include "app/Tables.h"

int main(int argc, char** argv) {
    using namespace Manta;
    if (argc != 2) {
        std::fprintf(stderr, "usage: brisas-data-check DATA_DIR\n");
        return 2;
    }
    try {
        std::filesystem::current_path(argv[1]);
        initTables();
        HeadlessShow show;
    } catch (Exception e) {
        e.composeMessage();
        std::fprintf(stderr, "brisas-data-check: %s: %s\n", argv[1], e.message);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brisas-data-check: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
