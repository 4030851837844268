// Recording: frames from the headless console to ffmpeg or to PNG files, the audio rendered
// offline to match them sample for sample, and a progress bar.
#include "app/Recorder.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

// ---- Endings by signal ---------------------------------------------------------------------
// What a signal handler must undo, in fixed storage: the handler touches no heap.
char scratchAudio[4096];                    // a video's audio, in the temporary directory
volatile sig_atomic_t scratchAudioSet = 0;
volatile sig_atomic_t encoderPid = -1;
volatile sig_atomic_t framesRunning = 0;    // between begin and finish
volatile sig_atomic_t interrupted = 0;

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int endingSignalCount = sizeof endingSignals / sizeof endingSignals[0];
struct sigaction previousEndings[endingSignalCount];
struct sigaction previousPipe, previousFileSize;

// Async-signal-safe: kill and reap the encoder, so it creates nothing after us, then unlink.
void removeEverything() {
    const pid_t encoder = encoderPid;
    if (encoder > 0) {
        ::kill(encoder, SIGKILL);
        while (::waitpid(encoder, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (scratchAudioSet) ::unlink(scratchAudio);
    Platform::removeTemporaryFiles();
}

// Ctrl-C while the frames run ends a recording as Escape ends the show, so the files written so
// far are complete. Any other ending signal, or a second Ctrl-C, removes what is unfinished and
// ends the program by that signal.
void onSignal(int number) {
    if (number == SIGINT && framesRunning && !interrupted) {
        interrupted = 1;
        return;
    }
    const int savedErrno = errno;
    removeEverything();
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(number, &defaults, nullptr);
    raise(number);  // delivered as the handler returns
    errno = savedErrno;
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;  // a Ctrl-C must not fail the write it interrupts
    sigemptyset(&action.sa_mask);
    for (int number : endingSignals) sigaddset(&action.sa_mask, number);
    for (int i = 0; i < endingSignalCount; ++i) sigaction(endingSignals[i], &action, &previousEndings[i]);
    // A dying encoder and a file size limit must give us a write error to report, not kill us.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe);
    sigaction(SIGXFSZ, &ignore, &previousFileSize);
}

void restoreSignalHandlers() {
    for (int i = 0; i < endingSignalCount; ++i) sigaction(endingSignals[i], &previousEndings[i], nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    sigaction(SIGXFSZ, &previousFileSize, nullptr);
}

std::string howItEnded(int status) {
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        return "it exited with status " + std::to_string(code) + (code != 0 ? " (its messages are above)" : "");
    }
    if (WIFSIGNALED(status))
        return "it was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "it ended in an unknown way";
}

// frame_NNNNN.png, as a directory recording names its frames.
bool isFrameName(const std::string& name) {
    return name.size() == 15 && name.compare(0, 6, "frame_") == 0 && name.compare(11, 4, ".png") == 0 &&
           std::all_of(name.begin() + 6, name.begin() + 11, [](char c) { return c >= '0' && c <= '9'; });
}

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

// The containers a recording writes, by extension. ffmpeg writes to a temporary name, so the
// container is named, not guessed from the extension. The picture is doubled with nearest-pixel
// sampling, as the live console shows it, so the chroma subsampling of the video codecs does not
// smear single pixels.
struct Container {
    const char* extension;
    const char* format;  // ffmpeg's name for it
    std::vector<std::string> codecs;
};

const Container* containerFor(const std::string& ext) {
    static const Container containers[] = {
        {".mp4", "mp4",
         {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
          "192k", "-movflags", "+faststart"}},
        {".mkv", "matroska",
         {"-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p", "-c:a", "flac"}},
        {".webm", "webm",
         {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-deadline", "good", "-cpu-used", "4", "-row-mt", "1",
          "-pix_fmt", "yuv420p", "-c:a", "libopus", "-b:a", "160k"}},
    };
    for (const Container& c : containers)
        if (ext == c.extension) return &c;
    return nullptr;
}

std::string clockText(double seconds) {
    if (seconds < 0) seconds = 0;
    const long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

int64_t virtualFrameTime(int64_t frame, int fps) {
    // As FrameClock reads the virtual counter: nanoseconds, rounded to milliseconds.
    // floor(frame × 10⁹ / fps), split so that no product leaves 64 bits.
    const int64_t nanoseconds = frame / fps * 1000000000LL + frame % fps * 1000000000LL / fps;
    return (nanoseconds + 500000LL) / 1000000LL;
}

int64_t firstFrameAt(int64_t time, int fps) {
    int64_t frame = time * fps / 1000;  // at or just below the answer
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
    firstFrame_ = firstFrameAt(fromMs_, fps_);
    endFrame_ = firstFrameAt(showLength, fps_);
    if (firstFrame_ >= endFrame_)
        fail("no frame at " + std::to_string(fps_) + " frames a second lies at or after " + std::to_string(fromMs_) +
             " ms");
    std::error_code error;
    if (directory_) {
        fs::create_directories(target_, error);
        if (error || !fs::is_directory(target_)) fail("cannot create the directory " + target_);
        // The frames of an older, longer recording would stay beside the new ones.
        std::string oldFrame;
        for (fs::directory_iterator it(target_, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (isFrameName(name) && (oldFrame.empty() || name < oldFrame)) oldFrame = name;
        }
        if (error) fail("cannot read the directory " + target_);
        if (!oldFrame.empty())
            fail(target_ + " already holds the frames of a recording (" + oldFrame +
                 " ...); remove them or record into another directory");
        if (!output_.open((fs::path(target_) / "brisas.wav").string()))
            fail("cannot write in " + target_ + ": " + std::strerror(errno));
    } else {
        const std::string ext = extensionOf(target_);
        if (!containerFor(ext))
            fail(target_ + " is neither a .mp4, .mkv or .webm file nor a directory (ending in /) for PNG frames");
        if (!onPath("ffmpeg"))
            fail("ffmpeg is not installed (sudo apt-get install ffmpeg); --record DIR/ writes PNG frames without it");
        if (fs::is_directory(target_, error)) fail(target_ + " is a directory");
        if (!output_.open(target_))
            fail("cannot write in the directory of " + target_ + ": " + std::strerror(errno));
    }
    // ffmpeg writes the video by its name; it needs no handle of ours.
    fcntl(fileno(output_.file()), F_SETFD, FD_CLOEXEC);
    interrupted = 0;
    framesRunning = 0;
    installSignalHandlers();
}

Recorder::~Recorder() {
    framesRunning = 0;
    waitForEncoder(true);
    removeScratchAudio();
    output_.discard();
    restoreSignalHandlers();
}

void Recorder::begin(const char* moduleFile) {
    const int64_t firstSample = Platform::ModuleRenderer::firstSample(firstFrame_, fps_);
    const int64_t samples = Platform::ModuleRenderer::firstSample(endFrame_, fps_) - firstSample;

    if (directory_) {
        audioPath_ = output_.temporaryPath();
    } else {
        const char* variable = std::getenv("TMPDIR");
        const bool named = variable && *variable;
        const std::string directory = named ? variable : "/tmp";
        const std::string pattern = directory + "/brisas-audio-XXXXXX.wav";
        if (pattern.size() >= sizeof scratchAudio) fail("the temporary directory's name is too long: " + directory);
        std::memcpy(scratchAudio, pattern.c_str(), pattern.size() + 1);
        scratchAudioSet = 1;  // set before the file exists: a signal removes it as soon as it does
        const int fd = mkstemps(scratchAudio, 4);
        if (fd < 0) {
            const int reason = errno;
            scratchAudioSet = 0;
            fail("cannot create a temporary audio file in " + directory + (named ? " (TMPDIR): " : ": ") +
                 std::strerror(reason));
        }
        close(fd);
        audioPath_ = scratchAudio;
    }
    try {
        Platform::renderModuleToWav(moduleFile, audioPath_, firstSample, samples);
    } catch (const std::runtime_error& error) {
        fail(error.what());
    }

    if (!directory_) startEncoder();
    interrupted = 0;
    framesRunning = 1;
    progress_.emplace(endFrame_ - firstFrame_);
}

void Recorder::startEncoder() {
    int fds[2];
    if (pipe(fds) != 0) fail("cannot make a pipe to ffmpeg");
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    const std::string size = "320x240";
    const std::string rate = std::to_string(fps_);
    const Container& container = *containerFor(extensionOf(target_));  // checked at construction
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-y",
                                     "-f", "rawvideo", "-pixel_format", "bgr0", "-video_size", size,
                                     "-framerate", rate, "-i", "pipe:0", "-i", audioPath_,
                                     "-map", "0:v", "-map", "1:a", "-vf", "scale=iw*2:ih*2:flags=neighbor"};
    args.insert(args.end(), container.codecs.begin(), container.codecs.end());
    args.insert(args.end(), {"-shortest", "-f", container.format, output_.temporaryPath()});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Its own process group: Ctrl-C reaches only us, and we close the file properly. The
    // ending signals are held until the handler knows the encoder to kill; the encoder starts
    // with the usual handling of every signal we changed.
    sigset_t endings, previousMask, defaults;
    sigemptyset(&endings);
    for (int number : endingSignals) sigaddset(&endings, number);
    defaults = endings;
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &endings, &previousMask);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &previousMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    const int error = posix_spawnp(&encoder_, "ffmpeg", &actions, &attributes, argv.data(), environ);
    if (error == 0) encoderPid = encoder_;
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    if (error != 0) {
        close(fds[1]);
        encoder_ = -1;
        fail("cannot start ffmpeg: " + std::string(std::strerror(error)));
    }
    pipe_ = fds[1];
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
        if (n <= 0) fail("ffmpeg stopped taking frames: " + howItEnded(waitForEncoder(false)));
        bytes += n;
        left -= size_t(n);
    }
}

void Recorder::writePng(const uint32_t* pixels, int width, int height) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(written_));
    const std::string path = (fs::path(target_) / name).string();
    // Written under a temporary name until complete: a kill never leaves a truncated frame.
    // Thousands of frames: speed over the last percent of file size.
    if (!Manta::writePng(path, width, height, pixels, width, 3))
        fail("cannot write " + path + ": " + std::strerror(errno));
}

void Recorder::finish() {
    framesRunning = 0;
    if (progress_) progress_->finish();
    if (!directory_) {
        const int status = waitForEncoder(false);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("ffmpeg could not encode " + target_ + ": " + howItEnded(status));
        struct stat info {};
        if (::stat(output_.temporaryPath().c_str(), &info) != 0 || info.st_size == 0)
            fail("ffmpeg wrote nothing to " + target_);
    } else if (written_ < endFrame_ - firstFrame_) {
        // Ended early: the audio ends with the last frame written.
        const int64_t samples = Platform::ModuleRenderer::firstSample(firstFrame_ + written_, fps_) -
                                Platform::ModuleRenderer::firstSample(firstFrame_, fps_);
        try {
            Platform::trimWav(audioPath_, samples);
        } catch (const std::runtime_error& error) {
            fail(error.what());
        }
    }
    if (!output_.commit()) fail("cannot write " + output_.target() + ": " + std::strerror(errno));
    removeScratchAudio();
    std::fprintf(stderr, "recorded %lld frames to %s\n", static_cast<long long>(written_), target_.c_str());
}

int Recorder::waitForEncoder(bool kill) {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    int status = 0;
    if (encoder_ > 0) {
        if (kill) ::kill(encoder_, SIGKILL);
        // Its input is closed: it finishes by itself.
        while (waitpid(encoder_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    encoder_ = -1;
    encoderPid = -1;
    return status;
}

void Recorder::removeScratchAudio() {
    if (!scratchAudioSet) return;
    ::unlink(scratchAudio);
    scratchAudioSet = 0;
}

}  // namespace Manta
