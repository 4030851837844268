// The module rendered offline for recordings: the same libopenmpt decoding as the live
// output, cut sample-exactly to the video's frames, and written as a WAV file.
//
// Build one from a module file and take its samples frame by frame, or write it as a WAV file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace openmpt {
class module;
}

namespace Platform {

// The largest module file read: a module is read whole, and the largest real ones are tens of
// megabytes.
constexpr int64_t maxModuleBytes = 64 << 20;

// The whole of a module file; empty when it cannot be read, when it is no regular file (a
// directory, a device, a FIFO) or when it is larger than maxModuleBytes.
std::vector<char> readModuleFile(const std::string& fileName);

// The module in `bytes` as the live output and the recordings both decode it, with volume
// ramping at libopenmpt's default strength or none. libopenmpt's warnings about odd modules
// stay out of stderr. Throws libopenmpt's exception when the bytes are no module it can parse.
std::unique_ptr<openmpt::module> openModule(const std::vector<char>& bytes, bool volumeRamping);

class ModuleRenderer {
public:
    static constexpr int sampleRate = 44100;
    static constexpr int channels = 2;

    // Loads the module as the live output plays it: volume ramping on, looping at its end.
    // Throws std::runtime_error when the file cannot be read or parsed.
    explicit ModuleRenderer(const std::string& fileName);
    ~ModuleRenderer();
    ModuleRenderer(const ModuleRenderer&) = delete;
    ModuleRenderer& operator=(const ModuleRenderer&) = delete;

    // The first sample frame of video frame `frame` at `fps` frames per second:
    // floor(frame × 44100 / fps), so frame k holds first(k + 1) − first(k) samples (735 at 60,
    // 1470 at 30) and no rounding accumulates over the show.
    static int64_t firstSample(int64_t frame, int fps);

    // The next `frames` sample frames, interleaved stereo 16-bit.
    void render(int16_t* interleaved, int64_t frames);
    // Renders and drops `frames` sample frames.
    void skip(int64_t frames);
    int64_t position() const { return position_; }

private:
    std::unique_ptr<openmpt::module> module_;
    int64_t position_ = 0;
};

// A 16-bit stereo PCM WAV file written in one pass; the header's sizes are filled in by close.
class WavWriter {
public:
    // Throws std::runtime_error when the file cannot be created.
    explicit WavWriter(const std::string& path, int sampleRate = ModuleRenderer::sampleRate);
    ~WavWriter();  // closes, if close was not called
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const int16_t* interleaved, int64_t frames);
    // Throws std::runtime_error when the data did not reach the disk.
    void close();

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int64_t frames_ = 0;
    bool failed_ = false;
};

// Cuts a WAV file written by WavWriter to its first `frames` sample frames, header included.
// Throws std::runtime_error when the file cannot be changed.
void trimWav(const std::string& path, int64_t frames);

// Renders sample frames [first, first + count) of the module into a WAV file.
void renderModuleToWav(const std::string& moduleName, const std::string& wavPath, int64_t first, int64_t count);

}  // namespace Platform
