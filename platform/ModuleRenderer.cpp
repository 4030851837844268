// Module loading shared with the live output, offline rendering of the module and the WAV writer of recordings.
#include "platform/ModuleRenderer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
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
    std::ifstream in(fileName, std::ios::binary);
    // A file of known size is read in one call; anything else (a pipe) byte by byte.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size >= 0) {
        in.seekg(0, std::ios::beg);
        std::vector<char> bytes(static_cast<size_t>(size));
        if (!in.read(bytes.data(), size)) bytes.clear();
        return bytes;
    }
    in.clear();
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) bytes.clear();
    return bytes;
}

std::unique_ptr<openmpt::module> openModule(const std::vector<char>& bytes, bool volumeRamping) {
    std::ostringstream log;
    auto module = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), log);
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
