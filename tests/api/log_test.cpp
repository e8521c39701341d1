/*
 * Tests LogFile against a file in a fresh temporary directory for each test. Open succeeds only on
 * an existing, writable file and truncates it. Each Write must already be on disk when the file is
 * read back. SetUp makes the directory with mkdtemp, and TearDown removes the file and then the
 * directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/log.h"

namespace kestrio {
namespace log_test {

class LogFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrio-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/" + kLogFileName;
    }
    void TearDown() override
    {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    void WriteFile(const std::string &content) { std::ofstream(path_) << content; }
    std::string ReadFile() const
    {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Exists() const { return access(path_.c_str(), F_OK) == 0; }

    std::string dir_, path_;
};

TEST_F(LogFileTest, AbsentFileIsNeverCreated)
{
    LogFile log;
    // Open fails on an absent path, and a Write after it must not create the file.
    EXPECT_FALSE(log.Open(path_.c_str()));
    log.Write("kestrio: %s error\n", "bSelfCheck");
    EXPECT_FALSE(Exists());
}

TEST_F(LogFileTest, ExistingFileIsTruncatedAndEveryLineFlushed)
{
    WriteFile("old content\n");
    LogFile log;
    ASSERT_TRUE(log.Open(path_.c_str()));
    EXPECT_EQ(ReadFile(), "");
    log.Write("kestrio: OpenCamera, %s\n", "failed");
    // Read while the stream is still open: the line must already be on disk.
    EXPECT_EQ(ReadFile(), "kestrio: OpenCamera, failed\n");
    log.Write("kestrio: control error, ret = %d, line = %d\n", -4, 1234);
    EXPECT_EQ(ReadFile(), "kestrio: OpenCamera, failed\nkestrio: control error, ret = -4, line = 1234\n");
}

TEST_F(LogFileTest, ReadOnlyFileIsLeftAlone)
{
    WriteFile("keep\n");
    // The file is read-only and its directory is readable, so only the file's mode can stop the
    // open.
    ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    // Root may write anything; check as an ordinary user in a child process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root ignores permission bits, so the child drops to uid and gid 65534; exit status 2,
        // when the drop fails, also fails the check below.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        LogFile log;
        bool opened = log.Open(path_.c_str());
        log.Write("kestrio: %s error\n", "x");
        // Status 0 means Open refused the file; the parent then checks that the content is
        // unchanged.
        _exit(opened ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a read-only log was opened";
    EXPECT_EQ(ReadFile(), "keep\n");
}

}  // namespace log_test
}  // namespace kestrio
