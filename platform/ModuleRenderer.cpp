// Module loading shared with the live output, offline rendering of the module and the WAV writer of recordings.
#include "platform/ModuleRenderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Platform {

namespace {

constexpr int64_t chunkFrames = 4096;

void putLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

}  // namespace

std::vector<char> readModuleFile(const std::string& fileName) {
    // Opened without waiting, so a FIFO of that name cannot hold the program in open(); only a
    // regular file is read, and only up to the size it had when it was opened.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<char> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxModuleBytes) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        if (done != bytes.size()) bytes.clear();  // the file shrank or could not be read
    }
    ::close(fd);
    return bytes;
}

std::unique_ptr<openmpt::module> openModule(const std::vector<char>& bytes, bool volumeRamping) {
    std::ostringstream log;
    // The library measures every subsong's length as it opens a module; the length is only
    // needed by a seek, which has it measured then.
    const std::map<std::string, std::string> settings = {{"load.skip_subsongs_init", "1"}};
    auto module = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), log, settings);
    module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, volumeRamping ? -1 : 0);
    return module;
}

ModuleRenderer::ModuleRenderer(const std::string& fileName) {
    const std::vector<char> bytes = readModuleFile(fileName);
    if (bytes.empty()) throw std::runtime_error("cannot read the module " + fileName);
    // The live output's settings: load flag 1 (volume ramping) and play flag 4 (loop).
    try {
        module_ = openModule(bytes, true);
    } catch (const std::exception&) {
        throw std::runtime_error("cannot parse the module " + fileName);
    }
    module_->set_repeat_count(-1);
    // libopenmpt dithers 16-bit output from a randomly seeded generator; a recording must come
    // out the same every time.
    module_->ctl_set_integer("dither", 0);
}

ModuleRenderer::~ModuleRenderer() = default;

int64_t ModuleRenderer::firstSample(int64_t frame, int fps) { return frame * sampleRate / fps; }

void ModuleRenderer::render(int16_t* interleaved, int64_t frames) {
    int64_t done = 0;
    while (done < frames) {
        size_t got = module_->read_interleaved_stereo(sampleRate, size_t(frames - done), interleaved + done * channels);
        if (got == 0) break;
        done += int64_t(got);
    }
    std::fill(interleaved + done * channels, interleaved + frames * channels, int16_t(0));
    position_ += frames;
}

void ModuleRenderer::skip(int64_t frames) {
    std::vector<int16_t> scratch(chunkFrames * channels);
    while (frames > 0) {
        int64_t n = std::min(frames, chunkFrames);
        render(scratch.data(), n);
        frames -= n;
    }
}

WavWriter::WavWriter(const std::string& path, int sampleRate) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    uint8_t header[44] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe(header + 16, 16, 4);                    // fmt chunk size
    putLe(header + 20, 1, 2);                     // PCM
    putLe(header + 22, ModuleRenderer::channels, 2);
    putLe(header + 24, uint32_t(sampleRate), 4);
    putLe(header + 28, uint32_t(sampleRate * ModuleRenderer::channels * 2), 4);  // bytes per second
    putLe(header + 32, ModuleRenderer::channels * 2, 2);                         // bytes per frame
    putLe(header + 34, 16, 2);                                                   // bits per sample
    std::memcpy(header + 36, "data", 4);
    failed_ = std::fwrite(header, sizeof header, 1, file_) != 1;
}

WavWriter::~WavWriter() {
    if (file_) std::fclose(file_);
}

void WavWriter::write(const int16_t* interleaved, int64_t frames) {
    if (!file_ || frames <= 0) return;
    // WAV is little-endian, as the machines we run on.
    size_t count = size_t(frames) * ModuleRenderer::channels;
    failed_ |= std::fwrite(interleaved, sizeof(int16_t), count, file_) != count;
    frames_ += frames;
}

void WavWriter::close() {
    if (!file_) return;
    uint8_t size[4];
    const uint32_t dataBytes = uint32_t(frames_ * ModuleRenderer::channels * 2);
    putLe(size, 36 + dataBytes, 4);
    failed_ |= std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(size, 4, 1, file_) != 1;
    putLe(size, dataBytes, 4);
    failed_ |= std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(size, 4, 1, file_) != 1;
    failed_ |= std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed_) throw std::runtime_error("cannot write " + path_);
}

void trimWav(const std::string& path, int64_t frames) {
    const uint32_t dataBytes = uint32_t(frames * ModuleRenderer::channels * 2);
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) throw std::runtime_error("cannot shorten " + path + ": " + std::strerror(errno));
    uint8_t size[4];
    bool failed = false;
    putLe(size, 36 + dataBytes, 4);
    failed |= std::fseek(file, 4, SEEK_SET) != 0 || std::fwrite(size, 4, 1, file) != 1;
    putLe(size, dataBytes, 4);
    failed |= std::fseek(file, 40, SEEK_SET) != 0 || std::fwrite(size, 4, 1, file) != 1;
    failed |= std::fflush(file) != 0 || ::ftruncate(fileno(file), off_t(44) + dataBytes) != 0;
    failed |= std::fclose(file) != 0;
    if (failed) throw std::runtime_error("cannot shorten " + path + ": " + std::strerror(errno));
}

void renderModuleToWav(const std::string& moduleName, const std::string& wavPath, int64_t first, int64_t count) {
    ModuleRenderer renderer(moduleName);
    renderer.skip(first);
    WavWriter wav(wavPath);
    std::vector<int16_t> chunk(chunkFrames * ModuleRenderer::channels);
    while (count > 0) {
        int64_t n = std::min(count, chunkFrames);
        renderer.render(chunk.data(), n);
        wav.write(chunk.data(), n);
        count -= n;
    }
    wav.close();
}

}  // namespace Platform
