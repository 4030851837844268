// The program itself, run as a user runs it: the endings that only a whole process shows
// (signals, a removed working directory, data files that are no files).
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/ModuleRenderer.h"
#include "tests/production/TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ProductionTest::namesIn;
using ProductionTest::ScratchDirectory;

class Program {
public:
    // Starts the program with `args` in the working directory, stderr to a file; `variables`
    // ("NAME=value") are set on top of this process's environment.
    explicit Program(const std::vector<std::string>& args, const std::vector<std::string>& variables = {},
                     const std::string& shellScript = "")
        : errorsFile_((fs::current_path() / ("program-" + std::to_string(++count_) + ".err")).string()) {
        std::vector<std::string> argv;
        if (shellScript.empty()) {
            argv.push_back(BRISAS_PROGRAM);
            argv.insert(argv.end(), args.begin(), args.end());
        } else {
            argv = {"/bin/sh", "-c", shellScript, "sh", BRISAS_PROGRAM};
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& v : variables)
                replaced |= entry.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), variables.begin(), variables.end());
        std::vector<char*> argp, envp;
        for (std::string& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int error = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void signal(int number) { kill(pid_, number); }

    // Waits at most `seconds`; false when the program had to be killed.
    bool finish(int seconds = 120) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (pid_ > 0) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool started() const { return pid_ > 0; }
    int exitStatus() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    int signalled() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
    std::string errors() const {
        const std::vector<uint8_t> bytes = ProductionTest::readFile(errorsFile_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    static inline int count_ = 0;
    std::string errorsFile_;
    pid_t pid_ = -1;
    int status_ = 0;
};

bool ffmpegInstalled() { return std::system("command -v ffmpeg >/dev/null") == 0; }

// Waits until `path` holds an entry, for at most a minute.
bool waitForEntry(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        if (fs::exists(path, error) && (!fs::is_directory(path) || !fs::is_empty(path, error))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class CommandLineTest : public testing::Test {
protected:
    void SetUp() override { ProductionTest::writeFile("brisas.it", ProductionTest::tinyModule()); }
    std::string data() const { return scratch.path().string(); }
    ScratchDirectory scratch{"command-line"};
};

// A module that is a directory, an endless device or a FIFO nobody writes to: a message and
// status 1, never a crash or a program waiting forever.
TEST_F(CommandLineTest, AModuleThatIsNoFileEndsWithAMessage) {
    const struct {
        const char* name;
        void (*make)();
    } rows[] = {
        {"directory", [] { fs::create_directory("brisas.it"); }},
        {"endless device", [] { fs::create_symlink("/dev/zero", "brisas.it"); }},
        {"fifo", [] { mkfifo("brisas.it", 0600); }},
    };
    for (const auto& row : rows) {
        fs::remove("brisas.it");
        row.make();
        Program program({"--data", data(), "--bench", "--fps", "1"});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.finish(60)) << row.name << ": still running after a minute";
        EXPECT_EQ(program.exitStatus(), 1) << row.name << "\n" << program.errors();
        EXPECT_NE(program.errors().find("Exception: Can't load music\n  while loading the music \"brisas.it\"\n"),
                  std::string::npos)
            << row.name << "\n" << program.errors();
    }
}

TEST_F(CommandLineTest, ARelativeRecordingInARemovedWorkingDirectoryIsReported) {
    // The script's $1 is the program.
    Program program({}, {},
                    "mkdir gone && cd gone && rmdir ../gone && exec \"$1\" --data '" + data() +
                        "' --record show/ --fps 1");
    ASSERT_TRUE(program.finish(60));
    EXPECT_EQ(program.exitStatus(), 1) << program.errors();
    EXPECT_EQ(program.errors().rfind("brisas: ", 0), 0u) << program.errors();
    EXPECT_NE(program.errors().find("show/"), std::string::npos) << program.errors();
    EXPECT_EQ(program.errors().find("terminate"), std::string::npos) << program.errors();
}

// A start past the show's end is bad usage: status 2, the range, and the usage text after it,
// ended by a newline.
TEST_F(CommandLineTest, AStartPastTheShowIsBadUsage) {
    Program program({"--data", data(), "--record", "frames/", "--from", "165000"});
    ASSERT_TRUE(program.finish(60));
    EXPECT_EQ(program.exitStatus(), 2);
    const std::string errors = program.errors();
    EXPECT_EQ(errors.rfind("brisas: --from takes a time in milliseconds from 0 to 164999\nusage: brisas ", 0), 0u)
        << errors;
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), '\n');
    EXPECT_FALSE(fs::exists("frames"));
}

// SIGTERM, SIGHUP and Ctrl-C while the audio is rendered or the frames are encoded: the old
// video stays as it was, and neither the temporary audio nor a temporary video is left.
TEST_F(CommandLineTest, SignalsLeaveTheOldVideoAndNoTemporaryFile) {
    if (!ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    const struct {
        int signal;
        int afterMs;  // after the temporary audio file appeared
    } rows[] = {{SIGTERM, 0}, {SIGINT, 0}, {SIGHUP, 3000}, {SIGTERM, 3000}};
    for (const auto& row : rows) {
        const std::string label = std::string(strsignal(row.signal)) + " after " + std::to_string(row.afterMs) + " ms";
        fs::remove_all("videos");
        fs::remove_all("tmp");
        fs::create_directory("videos");
        fs::create_directory("tmp");
        ProductionTest::writeFile("videos/show.mp4", {'o', 'l', 'd'});
        Program program({"--data", data(), "--record", (scratch.path() / "videos/show.mp4").string(), "--fps", "30"},
                        {"TMPDIR=" + (scratch.path() / "tmp").string()});
        ASSERT_TRUE(waitForEntry("tmp")) << label << "\n" << program.errors();
        std::this_thread::sleep_for(std::chrono::milliseconds(row.afterMs));
        program.signal(row.signal);
        ASSERT_TRUE(program.finish(60)) << label;
        if (program.signalled() == 0) {
            // Ctrl-C once the frames run ends the recording as Escape does: a shorter video.
            EXPECT_EQ(row.signal, SIGINT) << label << "\n" << program.errors();
            EXPECT_EQ(program.exitStatus(), 0) << label << "\n" << program.errors();
        } else {
            EXPECT_EQ(program.signalled(), row.signal) << label;
            EXPECT_EQ(ProductionTest::readFile("videos/show.mp4"), (std::vector<uint8_t>{'o', 'l', 'd'})) << label;
        }
        EXPECT_EQ(namesIn("videos"), std::vector<std::string>{"show.mp4"}) << label;
        EXPECT_TRUE(namesIn("tmp").empty()) << label;
    }
}

// Ctrl-C during a PNG recording: every frame written is whole, and the audio ends with them.
TEST_F(CommandLineTest, CtrlCInAFrameRecordingKeepsAudioAndFramesTogether) {
    Program program({"--data", data(), "--record", (scratch.path() / "frames/").string(), "--fps", "2"});
    ASSERT_TRUE(waitForEntry("frames/frame_00003.png")) << program.errors();
    program.signal(SIGINT);
    ASSERT_TRUE(program.finish(60));
    EXPECT_EQ(program.exitStatus(), 0) << program.errors();
    int pngs = 0;
    for (const std::string& name : namesIn("frames")) {
        EXPECT_NE(name[0], '.') << name << ": a temporary is left";
        pngs += fs::path(name).extension() == ".png";
    }
    EXPECT_GE(pngs, 4);
    EXPECT_EQ(fs::file_size("frames/brisas.wav"),
              uint64_t(44 + 4 * Platform::ModuleRenderer::firstSample(pngs, 2)));
}

}  // namespace
