// brisas-music-composer: writes the show's soundtrack module, brisas.it, from nothing.
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "platform/ReplacingFile.h"
#include "tools/music/Composition.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]).rfind("-", 0) == 0) {
        std::cerr << "usage: brisas-music-composer OUTPUT.it\n";
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<uint8_t> bytes = Music::writeIt(Music::composeBrisas());
        const std::string path = argv[1];
        // Written aside then renamed, so an interrupted run never leaves a truncated module behind.
        Platform::ReplacingFile out;
        if (!out.open(path) || !out.write(bytes.data(), bytes.size()) || !out.commit())
            throw std::runtime_error("cannot write " + path);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::cout << path << ": " << bytes.size() << " bytes in " << int(ms) << " ms\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "brisas-music-composer: " << e.what() << "\n";
        return 1;
    }
}
