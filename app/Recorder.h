// Recording the show offline: every presented frame from the headless console, to an ffmpeg
// child process (video plus the module's audio) or to numbered PNG files and a WAV file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/MainLoop.h"
#include "platform/ReplacingFile.h"

namespace Manta {

// The reading of the frame clock at frame `frame` on the virtual counter at `fps`: the counter
// stands at frame × 10⁹ / fps nanoseconds, read rounded to the nearest millisecond. 64-bit
// throughout, so no time wraps.
int64_t virtualFrameTime(int64_t frame, int fps);

// The first frame whose reading is at least `time`.
int64_t firstFrameAt(int64_t time, int fps);

// Frames, frames per second and time left, redrawn in place on stderr.
class ProgressBar {
public:
    explicit ProgressBar(int64_t total);
    void update(int64_t done);
    void finish();  // the last state, and the line ended

private:
    void draw(int64_t done);

    int64_t total_;
    int64_t done_ = 0;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    int lastTenth_ = 0;  // a log gets its first line at a tenth done
};

// Nothing the user had is lost by a failed recording: the video, each PNG frame and the WAV file
// are written under temporary names beside their targets and renamed into place when complete;
// a failure, Ctrl-C before the frames run, SIGTERM, SIGHUP or SIGQUIT removes every temporary
// (the scratch audio of a video included) and leaves the old files as they were.
class Recorder final : public FrameSink {
public:
    // `target` ending in '/' is a directory of PNG frames; otherwise a .mp4, .mkv or .webm
    // file. Checks the target (writable, and for a directory that it holds no frames yet), that
    // ffmpeg is there and that a frame lies at or after `fromMs`, before anything else is built;
    // failures are thrown as the production's exceptions.
    Recorder(const std::string& target, int fps, int32_t fromMs);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Once the show is loaded: renders the module's audio for the frames to be written, and
    // starts the encoder. From here on Ctrl-C ends the recording as Escape ends the show.
    void begin(const char* moduleFile);
    void framePresented(Scene scene, int32_t time, Screen& screen) override;
    // After the last frame: waits for the encoder and checks that it succeeded, cuts the audio
    // of a directory to the frames written, and puts the files in place.
    void finish();

    int64_t framesWritten() const { return written_; }

private:
    void startEncoder();
    void writeVideoFrame(const uint32_t* pixels, size_t count);
    void writePng(const uint32_t* pixels, int width, int height);
    // Closes the encoder's input and waits for it (killing it first when `kill`); its wait status.
    int waitForEncoder(bool kill);
    void removeScratchAudio();

    std::string target_;
    bool directory_;
    int fps_;
    int32_t fromMs_;
    int64_t firstFrame_ = 0;  // the first frame written
    int64_t endFrame_ = 0;    // the first frame after the show
    int64_t frame_ = 0;       // the frame the loop presents next
    int64_t written_ = 0;
    Platform::ReplacingFile output_;  // the video ffmpeg writes, or a directory's brisas.wav
    std::string audioPath_;
    int pipe_ = -1;  // the encoder's standard input
    pid_t encoder_ = -1;
    std::optional<ProgressBar> progress_;
};

}  // namespace Manta
