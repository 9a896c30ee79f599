#include "rtl/Exceptions.h"
#include "rtl/FileSets.h"
#include "rtl/GbkText.h"
#include "rtl/TempFiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace rtl;
using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

namespace {

std::atomic<bool> g_linksFail{false};

} // namespace

// Stands in for the system's link() in this test program (the file layer is linked in statically), so a
// test can make keeping an old file fail.
extern "C" int link(const char* from, const char* to) noexcept {
    if (g_linksFail) {
        errno = EMLINK;
        return -1;
    }
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

namespace {

// Names in the folder other than the ones given: leftovers of temporary files.
std::vector<std::string> others(const std::filesystem::path& dir, std::initializer_list<std::string> known) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            out.push_back(name);
    }
    return out;
}

} // namespace

TEST(FileSets, CommitReplacesEveryFileAndLeavesNoTemporaryFiles) {
    TempDir dir;
    WriteWholeFile(dir.path() / "a.png", "old a");
    ::chmod((dir.path() / "a.png").c_str(), 0640);
    {
        AtomicFileSet set;
        set.AddFile(dir.gbk() + "a.png", "new a");
        int b = set.Add(Utf8ToGbk((dir.path() / "标签_2.png").string()));
        set.Write(b, "new ");
        set.Write(b, "b");
        // Nothing changes before the commit.
        EXPECT_EQ(ReadWholeFile(dir.path() / "a.png"), "old a");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "标签_2.png"));
        set.Commit();
    }
    EXPECT_EQ(ReadWholeFile(dir.path() / "a.png"), "new a");
    EXPECT_EQ(ReadWholeFile(dir.path() / "标签_2.png"), "new b");
    struct stat st {};
    ::stat((dir.path() / "a.png").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(others(dir.path(), {"a.png", "标签_2.png"}).empty());
}

TEST(FileSets, UncommittedOrFailedSetsLeaveEveryTargetAsItWas) {
    TempDir dir;
    auto a = dir.path() / "a.txt", b = dir.path() / "b.txt", c = dir.path() / "c.txt";
    WriteWholeFile(a, "old a");
    // Dropped without a commit.
    {
        AtomicFileSet set;
        set.AddFile(a.string(), "new a");
        set.AddFile(b.string(), "new b");
    }
    EXPECT_EQ(ReadWholeFile(a), "old a");
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(others(dir.path(), {"a.txt"}).empty());

    // The last rename fails (its target became a folder): the files already renamed are rolled back.
    {
        AtomicFileSet set;
        set.AddFile(a.string(), "new a");
        set.AddFile(b.string(), "new b");
        set.AddFile(c.string(), "new c");
        std::filesystem::create_directories(c / "inside");
        try {
            set.Commit();
            ADD_FAILURE() << "the commit should fail";
        } catch (const EInOutError& e) {
            EXPECT_NE(e.Message().find("c.txt"), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(ReadWholeFile(a), "old a");
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(others(dir.path(), {"a.txt", "c.txt"}).empty());
}

TEST(FileSets, TargetsThatMayNotBeReplacedAreRefusedByName) {
    TempDir dir;
    auto readOnly = dir.path() / "locked.pdf";
    WriteWholeFile(readOnly, "keep");
    ::chmod(readOnly.c_str(), 0444);
    std::filesystem::create_directory(dir.path() / "folder.pdf");
    ::mkfifo((dir.path() / "pipe.pdf").c_str(), 0666);
    std::filesystem::create_symlink("loop2.pdf", dir.path() / "loop1.pdf");
    std::filesystem::create_symlink("loop1.pdf", dir.path() / "loop2.pdf");
    for (const char* name : {"locked.pdf", "folder.pdf", "pipe.pdf", "loop1.pdf", "no/such/folder.pdf"}) {
        AtomicFileSet set;
        try {
            set.Add((dir.path() / name).string());
            ADD_FAILURE() << name;
        } catch (const EFCreateError& e) {
            EXPECT_NE(e.Message().find(name), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(ReadWholeFile(readOnly), "keep");
}

// On a read-only file system an existing file is refused for that reason, not as one without permission.
TEST(FileSets, AFileOnAReadOnlyFileSystemIsRefusedForThatReason) {
    TempDir dir;
    const auto file = dir.path() / "labels.pdf";
    WriteWholeFile(file, "keep");
    // The folder made read-only in a mount namespace of a child of its own: nothing outside it changes.
    const int status = testsupport::RunInChild([&] {
        if (::unshare(CLONE_NEWNS | (::geteuid() == 0 ? 0 : CLONE_NEWUSER)) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return 77;
        try {
            AtomicFileSet set;
            set.AddFile(file.string(), "new");
            set.Commit();
        } catch (const EFCreateError& e) {
            return e.OsError() == EROFS ? 0 : 1;
        }
        return 2;
    });
    if (status == 77)
        GTEST_SKIP() << "the system lets no test make a read-only mount";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadWholeFile(file), "keep");
}

TEST(FileSets, WritesThroughALinkReplaceTheFileItPointsAt) {
    TempDir dir;
    WriteWholeFile(dir.path() / "real.txt", "old");
    std::filesystem::create_symlink("real.txt", dir.path() / "link.txt");
    AtomicFileSet set;
    set.AddFile((dir.path() / "link.txt").string(), "new");
    set.Commit();
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(ReadWholeFile(dir.path() / "real.txt"), "new");
}

// A disk that fills up mid-write (a file size limit stands in for it, in a child process).
TEST(FileSets, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
    TempDir dir;
    auto target = dir.path() / "out.pdf";
    WriteWholeFile(target, "the old file");
    const int status = testsupport::RunWithFileSizeLimit(8192, [&] {
        try {
            AtomicFileSet set;
            set.AddFile(target.string(), std::string(100000, 'x'));
            set.Commit();
        } catch (const EInOutError& e) {
            bool named = std::string(e.Message()).find("out.pdf") != std::string::npos;
            return named && e.ErrorCode() == EFBIG ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadWholeFile(target), "the old file");
    EXPECT_TRUE(others(dir.path(), {"out.pdf"}).empty());
}

// By path and by name in an open folder alike.
TEST(FileSets, BoundedReadStopsAtItsLimit) {
    TempDir dir;
    WriteWholeFile(dir.path() / "f.bin", std::string(1000, 'a'));
    ::mkfifo((dir.path() / "pipe").c_str(), 0666);
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    using Read = std::function<bool(const char*, std::size_t, std::string&)>;
    const std::pair<const char*, Read> ways[] = {
        {"by path",
         [&](const char* name, std::size_t limit, std::string& out) {
             return ReadFileBytesLimited((dir.path() / name).string(), limit, out);
         }},
        {"in folder",
         [&](const char* name, std::size_t limit, std::string& out) {
             return ReadFileBytesLimitedAt(folder, name, AnsiString("shown\\") + name, limit, out);
         }},
        {"into pages",
         [&](const char* name, std::size_t limit, std::string& out) {
             PageBuffer pages;
             pages.resize(3); // what a refused read must not leave behind
             const bool read = ReadFileBytesLimited((dir.path() / name).string(), limit, pages);
             out = std::string(std::string_view(pages));
             return read;
         }},
    };
    for (const auto& [way, read] : ways) {
        std::string out = "stale";
        EXPECT_TRUE(read("f.bin", 1000, out)) << way;
        EXPECT_EQ(out, std::string(1000, 'a')) << way;
        out = "stale";
        EXPECT_FALSE(read("f.bin", 999, out)) << way;
        EXPECT_TRUE(out.empty()) << way;
        for (const char* name : {"pipe", ".", "missing"})
            EXPECT_THROW(read(name, 1000, out), EFOpenError) << way << ' ' << name;
    }
    // The error names the file as the caller shows it.
    try {
        std::string out;
        ReadFileBytesLimitedAt(folder, "missing", "shown\\missing", 1000, out);
        ADD_FAILURE() << "a missing file should fail";
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find("shown\\missing"), std::string::npos) << e.Message();
    }
    ::close(folder);
}

// Around the sizes where the page buffer takes more memory from the system, every byte arrives, and a
// buffer that grows keeps its bytes and reads zero past them, as a string does.
TEST(FileSets, PageBufferHoldsFilesOfEverySize) {
    TempDir dir;
    constexpr std::size_t kMiB = std::size_t(1) << 20;
    for (std::size_t size :
         {std::size_t(1), std::size_t(4095), 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 7}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = char('a' + (i * 7919) % 26);
        WriteWholeFile(dir.path() / "f.bin", bytes);
        PageBuffer pages;
        ASSERT_TRUE(ReadFileBytesLimited(dir.path() / "f.bin", "f.bin", size, pages)) << size;
        EXPECT_TRUE(std::string_view(pages) == bytes) << size;
        pages.resize(size / 2);
        pages.resize(size + 3 * kMiB);
        EXPECT_TRUE(std::string_view(pages).substr(0, size / 2) ==
                    std::string_view(bytes).substr(0, size / 2))
            << size;
        EXPECT_EQ(std::string_view(pages).substr(size / 2).find_first_not_of('\0'), std::string_view::npos)
            << size;
        PageBuffer moved = std::move(pages);
        EXPECT_EQ(moved.size(), size + 3 * kMiB);
        EXPECT_TRUE(pages.empty());
    }
}

TEST(FileSets, AnOldFileThatCannotBeKeptStopsTheCommitBeforeAnyRename) {
    TempDir dir;
    auto a = dir.path() / "a.txt", b = dir.path() / "b.txt";
    WriteWholeFile(a, "old a");
    WriteWholeFile(b, "old b");
    AtomicFileSet set;
    set.AddFile(a.string(), "new a");
    set.AddFile(b.string(), "new b");
    g_linksFail = true;
    try {
        set.Commit();
        ADD_FAILURE() << "the commit should fail";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), EMLINK);
        EXPECT_NE(e.Message().find("a.txt"), std::string::npos) << e.Message();
    }
    g_linksFail = false;
    EXPECT_EQ(ReadWholeFile(a), "old a");
    EXPECT_EQ(ReadWholeFile(b), "old b");
    EXPECT_TRUE(others(dir.path(), {"a.txt", "b.txt"}).empty());
}

// A set of many files (the pages of a long image export) holds one descriptor at a time: tried in a child
// whose limit is far below the number of files.
TEST(FileSets, ASetOfManyMoreFilesThanDescriptorsCommits) {
    TempDir dir;
    constexpr int kFiles = 300;
    WriteWholeFile(dir.path() / "0.png", "old");
    pid_t child = fork();
    if (child == 0) {
        rlimit limit{64, 64};
        setrlimit(RLIMIT_NOFILE, &limit);
        try {
            AtomicFileSet set;
            for (int i = 0; i < kFiles; ++i) {
                const int index = set.Add((dir.path() / (std::to_string(i) + ".png")).string());
                set.Write(index, "page ");
                set.Write(index, std::to_string(i));
            }
            set.Write(0, " again"); // an earlier file is opened again
            set.Commit();
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.Message().c_str());
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadWholeFile(dir.path() / "0.png"), "page 0 again");
    EXPECT_EQ(ReadWholeFile(dir.path() / "299.png"), "page 299");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), kFiles);
}

// What a commit killed part-way leaves beside a target, and what the next set for that target makes of it,
// whether it is dropped or committed.
TEST(FileSets, TheNextSetSettlesTheOldFileAKilledCommitLeft) {
    enum class Old { None, File, Link, Folder };
    struct Case {
        const char* what;
        bool target;           // "current" is at the target
        Old old;               // what lies under the fixed second name ("previous" when a file)
        bool temp;             // a half-written temporary too
        const char* afterDrop; // the target once a set was opened and dropped; null: missing
        bool oldStays;         // whether the second name is still there afterwards
    };
    const Case cases[] = {
        {"killed after the rename", true, Old::File, false, "current", false},
        {"killed after the rename, temporary left", true, Old::File, true, "current", false},
        {"killed with the target moved away", false, Old::File, false, "previous", false},
        {"killed with the target moved away, temporary left", false, Old::File, true, "previous", false},
        {"nothing left", true, Old::None, false, "current", false},
        {"only a temporary left", false, Old::None, true, nullptr, false},
        {"a link under the second name is not ours", false, Old::Link, false, nullptr, true},
        {"a folder under the second name is not ours", true, Old::Folder, false, "current", true},
    };
    for (const Case& c : cases) {
        for (const bool commit : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (commit ? ", committed" : ", dropped"));
            TempDir dir;
            const auto target = dir.path() / "label.fp3";
            const auto old = FixedTempNameBeside(target, ".old");
            const auto temp = FixedTempNameBeside(target, ".tmp");
            if (c.target)
                WriteWholeFile(target, "current");
            if (c.old == Old::File)
                WriteWholeFile(old, "previous");
            else if (c.old == Old::Link)
                std::filesystem::create_symlink(dir.path() / "elsewhere", old);
            else if (c.old == Old::Folder)
                std::filesystem::create_directory(old);
            if (c.temp)
                WriteWholeFile(temp, "half");
            {
                AtomicFileSet set;
                set.AddFile(target.string(), "new");
                if (commit)
                    set.Commit();
            }
            if (commit)
                EXPECT_EQ(ReadWholeFile(target), "new");
            else if (c.afterDrop)
                EXPECT_EQ(ReadWholeFile(target), c.afterDrop);
            else
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
            EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(old)), c.oldStays);
            EXPECT_FALSE(std::filesystem::exists(temp));
        }
    }
}
