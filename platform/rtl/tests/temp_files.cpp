// Temporary files when a program is stopped: removed by a stop signal, one per target after kill -9.
// Each case stops a child that waits on a pipe in the middle of its write, so nothing depends on timing.
#include "rtl/Exceptions.h"
#include "rtl/FileInternals.h"
#include "rtl/FileSets.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/SystemErrors.h"
#include "rtl/TempFiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace rtl;
using testsupport::ReadWholeFile;
using testsupport::SortedNames;
using testsupport::TempDir;

namespace {

// A child that writes a set of two files (one replacing an old file), says so on a pipe and waits there
// before it commits; its standard error goes to a second pipe.
struct StoppedChild {
    pid_t pid = -1;
    int errorRead = -1;

    StoppedChild(const std::filesystem::path& dir, bool installCleanup) {
        int ready[2], hold[2], error[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0 || ::pipe(error) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            ::close(error[0]);
            ::dup2(error[1], STDERR_FILENO);
            if (installCleanup)
                InstallTerminationCleanup("测试");
            AtomicFileSet set;
            set.AddFile((dir / "old.txt").string(), "new");
            set.AddFile((dir / "fresh.txt").string(), "fresh");
            (void)!::write(ready[1], "r", 1);
            char c;
            (void)!::read(hold[0], &c, 1); // never written: the parent stops us here
            set.Commit();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        ::close(error[1]);
        char c = 0;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
        errorRead = error[0];
        m_hold = hold[1];
    }
    // Stops the child; its wait status and what it wrote on standard error.
    std::pair<int, std::string> stop(int sig) {
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(errorRead, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        ::close(errorRead);
        ::close(m_hold);
        return {status, text};
    }

private:
    int m_hold = -1;
};

} // namespace

TEST(TempFiles, AStopSignalRemovesTheTemporariesAndEndsWith128PlusTheSignal) {
    for (const auto& [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        TempDir dir;
        testsupport::WriteWholeFile(dir.path() / "old.txt", "old");
        StoppedChild child(dir.path(), true);
        EXPECT_EQ(SortedNames(dir.path()).size(), 3u); // the old file and two temporaries
        const auto [status, text] = child.stop(sig);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_EQ(text, std::string("测试：收到 ") + name +
                            "，已停止；写到一半的临时文件已删除，原有文件没有改动。\n");
        EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"old.txt"});
        EXPECT_EQ(ReadWholeFile(dir.path() / "old.txt"), "old");
    }
    // Installed, a file size limit no longer kills: the write fails with EFBIG instead.
    struct sigaction current {};
    const pid_t child = ::fork();
    if (child == 0) {
        InstallTerminationCleanup("测试");
        ::sigaction(SIGXFSZ, nullptr, &current);
        ::_exit(current.sa_handler == SIG_IGN ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(TempFiles, ASignalDuringTheRenamesWaitsForThemToFinish) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(STDERR_FILENO);
        InstallTerminationCleanup("测试");
        {
            const detail::DeferTermination deferred;
            ::raise(SIGTERM);
            (void)!::write(pipeFds[1], "still here", 10);
        }
        ::_exit(0); // not reached: the signal takes effect as the renames end
    }
    ::close(pipeFds[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    char buffer[16] = {};
    EXPECT_EQ(::read(pipeFds[0], buffer, sizeof buffer), 10);
    ::close(pipeFds[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
}

// kill -9 leaves no chance to clean up: at most one hidden temporary per target stays, and the next
// write of that target takes it over.
TEST(TempFiles, AfterKillOneHiddenTemporaryPerTargetAndTheNextWriteRemovesIt) {
    TempDir dir;
    testsupport::WriteWholeFile(dir.path() / "old.txt", "old");
    for (int round = 0; round < 2; ++round) {
        StoppedChild child(dir.path(), true);
        const auto [status, text] = child.stop(SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
    }
    const auto left = SortedNames(dir.path());
    ASSERT_EQ(left.size(), 3u) << ::testing::PrintToString(left); // old.txt and one per target
    EXPECT_EQ(ReadWholeFile(dir.path() / "old.txt"), "old");
    EXPECT_EQ(left[0].rfind(".~", 0), 0u);
    EXPECT_EQ(left[1].rfind(".~", 0), 0u);

    WriteFileAtomically((dir.path() / "old.txt").string(), "new");
    WriteFileAtomically((dir.path() / "fresh.txt").string(), "fresh");
    EXPECT_EQ(SortedNames(dir.path()), (std::vector<std::string>{"fresh.txt", "old.txt"}));
    EXPECT_EQ(ReadWholeFile(dir.path() / "old.txt"), "new");
}

// A temporary that another process is writing right now is not taken over: the later write waits for the
// earlier set to be committed, and both succeed, the later last.
TEST(TempFiles, AWriterAtWorkKeepsItsTemporary) {
    TempDir dir;
    testsupport::WriteWholeFile(dir.path() / "old.txt", "old");
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        AtomicFileSet set;
        set.AddFile((dir.path() / "old.txt").string(), "child"); // its temporary stays open
        (void)!::write(ready[1], "r", 1);
        char c;
        (void)!::read(hold[0], &c, 1);
        set.Commit();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::thread later([&] { WriteFileAtomically((dir.path() / "old.txt").string(), "parent"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadWholeFile(dir.path() / "old.txt"), "old"); // still waiting
    (void)!::write(hold[1], "g", 1);
    later.join();
    EXPECT_EQ(ReadWholeFile(dir.path() / "old.txt"), "parent");
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"old.txt"});
    ::close(ready[0]);
    ::close(hold[1]);
}

// A writer that does not let go within the wait is a conflict, named as one: EBUSY, which users read as
// "文件正被占用", and the file as it was.
TEST(TempFiles, AWriterThatHoldsOnPastTheWaitIsAConflict) {
    TempDir dir;
    testsupport::WriteWholeFile(dir.path() / "old.txt", "old");
    StoppedChild child(dir.path(), false);
    AtomicFileSet set(dir.path(), std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    try {
        set.AddFile((dir.path() / "old.txt").string(), "parent");
        ADD_FAILURE() << "written beside a writer at work";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.OsError(), EBUSY);
        EXPECT_EQ(GbkToUtf8(SysErrorReason(e.OsError())),
                  "文件正被占用（" + GbkToUtf8(SysErrorMessage(EBUSY)) + "）");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    child.stop(SIGKILL);
    EXPECT_EQ(ReadWholeFile(dir.path() / "old.txt"), "old");
}
