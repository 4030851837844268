// ReplacingFile: the target changes only through a complete, checked write.
#include "platform/ReplacingFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Each test gets a directory of its own that holds just data.pak, so an entries() of 1 afterwards
// means that no temporary was left beside the target.
class ReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("replacing-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        target = (dir / "data.pak").string();
        std::ofstream(target) << "old contents";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Opens the path afresh on each call, so it reads whichever file the name refers to now, also
    // after a commit has put another one there.
    std::string contents() const {
        std::ifstream in(target);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }

    fs::path dir;
    std::string target;
};

// 0640 differs from the modes a new file usually gets (0644, or 0600 for a temporary), so the last
// check shows that the old file's mode was carried over.
TEST_F(ReplacingFileTest, CommitReplacesTheTargetAndKeepsItsPermissions) {
    ::chmod(target.c_str(), 0640);
    Platform::ReplacingFile out;
    ASSERT_TRUE(out.open(target));
    // A rename replaces a file in one step only within one file system, hence the temporary must
    // lie beside the target.
    EXPECT_EQ(fs::path(out.temporaryPath()).parent_path(), dir);
    EXPECT_TRUE(out.write("new", 3));
    EXPECT_EQ(contents(), "old contents");  // nothing reaches the target before the commit
    EXPECT_TRUE(out.commit());
    EXPECT_EQ(contents(), "new");
    EXPECT_EQ(entries(), 1u);
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ReplacingFileTest, EveryEndingWithoutCommitLeavesTheOldTargetAndNoTemporary) {
    {
        Platform::ReplacingFile out;  // destroyed, as by an exception unwinding
        ASSERT_TRUE(out.open(target));
        out.write("half", 4);
    }
    EXPECT_EQ(contents(), "old contents");
    EXPECT_EQ(entries(), 1u);

    Platform::ReplacingFile failed;
    ASSERT_TRUE(failed.open(target));
    failed.write("whole", 5);
    failed.fail();  // a writer on file() reported an error
    // All five bytes were handed over before fail(), so it is the reported error that must turn
    // the commit down. The object is still alive at the checks below: the temporary has to be gone
    // when commit() returns, not just after destruction.
    EXPECT_FALSE(failed.commit());
    EXPECT_EQ(contents(), "old contents");
    EXPECT_EQ(entries(), 1u);

    Platform::ReplacingFile signalled;
    ASSERT_TRUE(signalled.open(target));
    // The call names no file, so the open temporary must be found without help from its object,
    // which still exists here.
    Platform::removeTemporaryFiles();  // what a signal handler does
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplacingFileTest, AWriteBeyondTheFileSizeLimitFailsTheCommit) {
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // Only the soft limit is lowered, because an unprivileged process may raise that one again up
    // to the hard limit.
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    Platform::ReplacingFile out;
    // The outcomes are kept and asserted only after the limit and the handler are restored: a
    // failing ASSERT returns at once and would leave both changed for the tests that follow.
    bool opened = out.open(target), committed = false;
    if (opened) {
        std::string big(64 * 1024, 'x');
        out.write(big.data(), big.size());
        committed = out.commit();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(committed);
    EXPECT_EQ(contents(), "old contents");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplacingFileTest, AMissingDirectoryFailsAtOpen) {
    Platform::ReplacingFile out;
    EXPECT_FALSE(out.open((dir / "missing" / "x.pak").string()));
    EXPECT_FALSE(out.commit());
}

}  // namespace
