// brisas-music-composer: writes the show's soundtrack module, brisas.it, from nothing.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/music/Composition.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]).rfind("-", 0) == 0) {
        std::cerr << "usage: brisas-music-composer OUTPUT.it\n";
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<uint8_t> bytes = Music::writeIt(Music::composeBrisas());
        const std::string path = argv[1], temp = path + ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out) throw std::runtime_error("cannot write " + temp);
        }
        // Written aside then renamed, so an interrupted run never leaves a truncated module behind.
        if (std::rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::cout << path << ": " << bytes.size() << " bytes in " << int(ms) << " ms\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "brisas-music-composer: " << e.what() << "\n";
        return 1;
    }
}
