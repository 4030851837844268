// Recording: frames from the headless console to ffmpeg or to PNG files, the audio rendered
// offline to match them sample for sample, and a progress bar.
#include "app/Recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "app/Exception.h"
#include "display/Screen.h"
#include "files/PngFile.h"
#include "platform/ModuleRenderer.h"
#include "platform/WindowSystem.h"

extern char** environ;

namespace Manta {

namespace {

namespace fs = std::filesystem;

// Exception texts are never owned by the exception; a recording failure's text is composed
// here and outlives it.
std::string failureText;

[[noreturn]] void fail(const std::string& text) {
    failureText = "Can't record: " + text;
    throw Exception(Exception::ModuleNone, failureText.c_str());
}

// Ctrl-C ends a recording as Escape ends the show, so the file written so far is complete.
volatile sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

std::string extensionOf(const std::string& target) {
    std::string ext = fs::path(target).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry is the working directory.
        const std::string candidate =
            (end > start ? dirs.substr(start, end - start) : std::string(1, '.')) + '/' + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Codecs per container; the picture is doubled with nearest-pixel sampling, as the live
// console shows it, so the chroma subsampling of the video codecs does not smear single pixels.
std::vector<std::string> codecArguments(const std::string& ext) {
    if (ext == ".webm")
        return {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-deadline", "good", "-cpu-used", "4",
                "-row-mt", "1", "-pix_fmt", "yuv420p", "-c:a", "libopus", "-b:a", "160k"};
    std::vector<std::string> args = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p"};
    if (ext == ".mkv") {
        args.insert(args.end(), {"-c:a", "flac"});
    } else {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
    }
    return args;
}

std::string clockText(double seconds) {
    if (seconds < 0) seconds = 0;
    const long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

int32_t virtualFrameTime(int64_t frame, int fps) {
    // As FrameClock reads the virtual counter: nanoseconds, rounded to milliseconds.
    const int64_t nanoseconds = frame * 1000000000LL / fps;
    return int32_t((nanoseconds * 1000 + 500000000LL) / 1000000000LL);
}

int64_t firstFrameAt(int32_t time, int fps) {
    int64_t frame = int64_t(time) * fps / 1000;  // at or just below the answer
    while (frame > 0 && virtualFrameTime(frame - 1, fps) >= time) --frame;
    while (virtualFrameTime(frame, fps) < time) ++frame;
    return frame;
}

ProgressBar::ProgressBar(int64_t total)
    : total_(total > 0 ? total : 1),
      terminal_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

void ProgressBar::update(int64_t done) {
    done_ = done;
    const auto now = std::chrono::steady_clock::now();
    if (terminal_) {
        if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
        lastDraw_ = now;
        draw(done);
    } else {
        // A log gets one line per tenth, not a line per redraw.
        const int tenth = int(done * 10 / total_);
        if (tenth == lastTenth_) return;
        lastTenth_ = tenth;
        draw(done);
    }
}

void ProgressBar::finish() {
    if (terminal_ || lastTenth_ != int(done_ * 10 / total_)) draw(done_);
    if (terminal_) std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ProgressBar::draw(int64_t done) {
    constexpr int width = 30;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    const double left = rate > 0 ? double(total_ - done) / rate : 0;
    char bar[width + 1];
    const int filled = int(done * width / total_);
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '-';
    bar[width] = '\0';
    std::fprintf(stderr, "%s[%s] %lld/%lld frames  %.1f frames/s  %s left%s", terminal_ ? "\r" : "", bar,
                 static_cast<long long>(done), static_cast<long long>(total_), rate, clockText(left).c_str(),
                 terminal_ ? "\033[K" : "\n");
    std::fflush(stderr);
}

Recorder::Recorder(const std::string& target, int fps, int32_t fromMs)
    : target_(target), directory_(endsWith(target, "/")), fps_(fps), fromMs_(fromMs) {
    if (directory_) {
        std::error_code error;
        fs::create_directories(target_, error);
        if (error || !fs::is_directory(target_)) fail("cannot create the directory " + target_);
        return;
    }
    const std::string ext = extensionOf(target_);
    if (ext != ".mp4" && ext != ".mkv" && ext != ".webm")
        fail(target_ + " is neither a .mp4, .mkv or .webm file nor a directory (ending in /) for PNG frames");
    if (!onPath("ffmpeg"))
        fail("ffmpeg is not installed (sudo apt-get install ffmpeg); --record DIR/ writes PNG frames without it");
}

Recorder::~Recorder() {
    stopEncoder();
    removeTemporaryAudio();
    signal(SIGINT, SIG_DFL);
}

void Recorder::begin(const char* moduleFile) {
    firstFrame_ = firstFrameAt(fromMs_, fps_);
    endFrame_ = std::max(firstFrameAt(showLength, fps_), firstFrame_);
    const int64_t firstSample = Platform::ModuleRenderer::firstSample(firstFrame_, fps_);
    const int64_t samples = Platform::ModuleRenderer::firstSample(endFrame_, fps_) - firstSample;

    if (directory_) {
        audioPath_ = (fs::path(target_) / "brisas.wav").string();
    } else {
        std::string pattern = (fs::temp_directory_path() / "brisas-audio-XXXXXX.wav").string();
        int fd = mkstemps(pattern.data(), 4);
        if (fd < 0) fail("cannot create a temporary audio file: " + std::string(std::strerror(errno)));
        close(fd);
        audioPath_ = pattern;
        temporaryAudio_ = true;
    }
    try {
        Platform::renderModuleToWav(moduleFile, audioPath_, firstSample, samples);
    } catch (const std::runtime_error& error) {
        fail(error.what());
    }

    if (!directory_) startEncoder();
    interrupted = 0;
    signal(SIGINT, onInterrupt);
    progress_.emplace(endFrame_ - firstFrame_);
}

void Recorder::startEncoder() {
    int fds[2];
    if (pipe(fds) != 0) fail("cannot make a pipe to ffmpeg");
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    const std::string size = "320x240";
    const std::string rate = std::to_string(fps_);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-y",
                                     "-f", "rawvideo", "-pixel_format", "bgr0", "-video_size", size,
                                     "-framerate", rate, "-i", "pipe:0", "-i", audioPath_,
                                     "-map", "0:v", "-map", "1:a", "-vf", "scale=iw*2:ih*2:flags=neighbor"};
    for (std::string& arg : codecArguments(extensionOf(target_))) args.push_back(std::move(arg));
    args.insert(args.end(), {"-shortest", target_});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Its own process group: Ctrl-C reaches only us, and we close the file properly.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int error = posix_spawnp(&encoder_, "ffmpeg", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    if (error != 0) {
        close(fds[1]);
        encoder_ = -1;
        fail("cannot start ffmpeg: " + std::string(std::strerror(error)));
    }
    pipe_ = fds[1];
    // A dying encoder must give us a write error to report, not kill us.
    signal(SIGPIPE, SIG_IGN);
}

void Recorder::framePresented(Scene, int32_t time, Screen& screen) {
    const int64_t frame = frame_++;
    if (interrupted) Platform::requestQuit();  // read as Escape right after this
    if (frame < firstFrame_ || time < fromMs_) return;
    const ptc::Picture& picture = screen.console.picture();
    if (picture.width != 320 || picture.height != 240 || picture.pixels.size() != size_t(320 * 240))
        fail("the console showed no 320 x 240 picture");
    if (directory_)
        writePng(picture.pixels.data(), picture.width, picture.height);
    else
        writeVideoFrame(picture.pixels.data(), picture.pixels.size());
    ++written_;
    if (progress_) progress_->update(written_);
}

void Recorder::writeVideoFrame(const uint32_t* pixels, size_t count) {
    // 0x00RRGGBB words are the bytes B, G, R, 0 on our little-endian machines: ffmpeg's bgr0.
    const char* bytes = reinterpret_cast<const char*>(pixels);
    size_t left = count * sizeof(uint32_t);
    while (left > 0) {
        ssize_t n = write(pipe_, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("ffmpeg stopped taking frames (its messages are above)");
        bytes += n;
        left -= size_t(n);
    }
}

void Recorder::writePng(const uint32_t* pixels, int width, int height) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(written_));
    const std::string path = (fs::path(target_) / name).string();
    // Thousands of frames: speed over the last percent of file size.
    if (!Manta::writePng(path, width, height, pixels, width, 3)) fail("cannot write " + path);
}

void Recorder::finish() {
    if (progress_) progress_->finish();
    if (encoder_ > 0) {
        close(pipe_);
        pipe_ = -1;
        int status = 0;
        while (waitpid(encoder_, &status, 0) < 0 && errno == EINTR) {
        }
        encoder_ = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("ffmpeg could not encode " + target_);
    }
    removeTemporaryAudio();
    std::fprintf(stderr, "recorded %lld frames to %s\n", static_cast<long long>(written_), target_.c_str());
}

void Recorder::stopEncoder() {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (encoder_ > 0) {
        int status = 0;
        while (waitpid(encoder_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    encoder_ = -1;
}

void Recorder::removeTemporaryAudio() {
    if (!temporaryAudio_) return;
    std::error_code error;
    fs::remove(audioPath_, error);
    temporaryAudio_ = false;
}

}  // namespace Manta
