// Shared pieces of the production tests: a tiny module, a scratch directory and a fake sound
// library that records every call.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Bass.h"

namespace ProductionTest {

inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A minimal Impulse Tracker module: one looped 16-bit sine sample, one 32-row pattern with a
// single C-5 on its first row, orders 0 and the end. About 4 s at speed 6, tempo 125; it
// sounds on every rendered sample after the first few.
inline std::vector<uint8_t> tinyModule() {
    constexpr uint32_t sampleFrames = 1000;  // 441 Hz: ten whole periods at 44100 Hz
    constexpr size_t orders = 0xC0, samplePointers = 0xC2, patternPointers = 0xC6, sampleHeader = 0xCA,
                     pattern = sampleHeader + 80;
    std::vector<uint8_t> packed = {0x81, 0x03, 60, 1, 0};  // channel 0: note C-5, sample 1; end of row 0
    packed.resize(packed.size() + 31, 0);                  // 31 empty rows
    const size_t sampleData = pattern + 8 + packed.size();
    std::vector<uint8_t> b(sampleData + 2 * sampleFrames, 0);

    std::memcpy(&b[0], "IMPM", 4);
    std::memcpy(&b[4], "tiny", 4);
    b[0x1E] = 4, b[0x1F] = 16;
    put16(b, 0x20, 2);       // orders, the end marker included
    put16(b, 0x22, 0);       // no instruments
    put16(b, 0x24, 1);       // samples
    put16(b, 0x26, 1);       // patterns
    put16(b, 0x28, 0x0214);
    put16(b, 0x2A, 0x0214);
    put16(b, 0x2C, 0x0009);  // stereo, linear slides, sample mode
    b[0x30] = 128, b[0x31] = 48, b[0x32] = 6, b[0x33] = 125, b[0x34] = 128;
    for (int c = 0; c < 64; ++c) b[0x40 + c] = 32, b[0x80 + c] = 64;
    b[orders] = 0, b[orders + 1] = 255;
    put32(b, samplePointers, sampleHeader);
    put32(b, patternPointers, pattern);

    std::memcpy(&b[sampleHeader], "IMPS", 4);
    b[sampleHeader + 0x11] = 64;
    b[sampleHeader + 0x12] = 0x01 | 0x02 | 0x10;  // data, 16-bit, looped
    b[sampleHeader + 0x13] = 64;
    b[sampleHeader + 0x2E] = 0x01;  // signed
    b[sampleHeader + 0x2F] = 0x20;
    put32(b, sampleHeader + 0x30, sampleFrames);
    put32(b, sampleHeader + 0x34, 0);
    put32(b, sampleHeader + 0x38, sampleFrames);
    put32(b, sampleHeader + 0x3C, 44100);
    put32(b, sampleHeader + 0x48, uint32_t(sampleData));

    put16(b, pattern, uint32_t(packed.size()));
    put16(b, pattern + 2, 32);
    std::memcpy(&b[pattern + 8], packed.data(), packed.size());
    for (uint32_t i = 0; i < sampleFrames; ++i) {
        const double phase = 2 * 3.14159265358979 * 10 * i / sampleFrames;
        put16(b, sampleData + 2 * i, uint32_t(int16_t(std::lround(20000 * std::sin(phase)))) & 0xFFFF);
    }
    return b;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory that is the working directory while the object lives. It holds the show's
// pictures, curves and font, but no module: each test writes the module it needs.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& name) {
        path_ = std::filesystem::temp_directory_path() / ("brisas-test-" + name + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        for (const auto& entry : std::filesystem::directory_iterator(BRISAS_DATA_DIR))
            if (entry.is_regular_file() && entry.path().filename() != "brisas.it")
                std::filesystem::copy_file(entry.path(), path_ / entry.path().filename());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory() {
        std::filesystem::current_path(previous_);
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// The fake sound library: every call appends to `log` (the production's lifecycle log, so the
// two interleave in the order they happened); results come from the fields.
struct FakeSound {
    static inline std::vector<std::string>* log = nullptr;
    static inline uint32_t version = Platform::bassVersion;
    static inline int initDefault = 1;   // BASS_Init(-1)
    static inline int initNoSound = 1;   // BASS_Init(-2)
    static inline uint32_t loadHandle = 7;
    static inline int playResult = 1;
    static inline int loadThrows = 0;  // 1: a std::runtime_error, 2: std::bad_alloc

    static void reset(std::vector<std::string>* into) {
        log = into;
        version = Platform::bassVersion;
        initDefault = initNoSound = 1;
        loadHandle = 7;
        playResult = 1;
        loadThrows = 0;
    }
    static void note(const std::string& call) {
        if (log) log->push_back(call);
    }

    static uint32_t getVersion() {
        note("GetVersion");
        return version;
    }
    static int init(int device, uint32_t frequency, uint32_t flags, void*) {
        note("Init(" + std::to_string(device) + "," + std::to_string(frequency) + "," + std::to_string(flags) + ")");
        return device == -1 ? initDefault : device == -2 ? initNoSound : 0;
    }
    static int start() {
        note("Start");
        return 1;
    }
    static uint32_t musicLoad(int fromMemory, const void* file, uint32_t offset, uint32_t length, uint32_t flags) {
        note("MusicLoad(" + std::to_string(fromMemory) + "," + static_cast<const char*>(file) + "," +
             std::to_string(offset) + "," + std::to_string(length) + "," + std::to_string(flags) + ")");
        if (loadThrows == 1) throw std::runtime_error("the module reader gave up");
        if (loadThrows == 2) throw std::bad_alloc();
        return loadHandle;
    }
    static int musicPlayEx(uint32_t handle, uint32_t position, uint32_t flags, int reset) {
        note("MusicPlayEx(" + std::to_string(handle) + "," + std::to_string(position) + "," + std::to_string(flags) +
             "," + std::to_string(reset) + ")");
        return playResult;
    }
    static int channelStop(uint32_t handle) {
        note("ChannelStop(" + std::to_string(handle) + ")");
        return 1;
    }
    static void musicFree(uint32_t handle) { note("MusicFree(" + std::to_string(handle) + ")"); }
    static int stop() {
        note("Stop");
        return 1;
    }
    static void free() { note("Free"); }

    static const Platform::SoundLibrary& library() {
        static const Platform::SoundLibrary table{getVersion, init,        start, musicLoad, musicPlayEx,
                                                  channelStop, musicFree, stop,  free,
                                                  nullptr,     nullptr};
        return table;
    }
};

// The names in a directory, dot files included, in order.
inline std::vector<std::string> namesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ProductionTest
