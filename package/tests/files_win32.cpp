// The file layer on Windows, through the routines hosts call: GBK names with backslashes reach the file
// system as wide-character names, a file is replaced only once the new one is on disk, a temporary left
// beside it is taken over by the next write, names GBK cannot hold and files beyond the read ceiling are
// refused, and the daily log takes appended lines.
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSets.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/TempFiles.h"
#include "testsupport/TestFiles.h"
#include "uGlobal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

namespace fs = std::filesystem;
using namespace rtl;
using namespace uGlobal;

namespace {

class WindowsFiles : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / L"板材");
        // GBK, with backslashes, as a host passes names.
        folder = GbkPathFromNative(root) + "\\" + Utf8ToGbk("板材") + "\\";
    }
    size_t entriesIn(const fs::path& dir) const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
            ++n;
        return n;
    }

    const testsupport::TempDir temp{"quorl-files"}; // its end clears the read-only marks tests leave
    const fs::path root = temp.path();
    AnsiString folder;
};

TEST_F(WindowsFiles, ReplacesAFileOnlyWithTheWholeNewOne) {
    const AnsiString name = folder + Utf8ToGbk("橡木纹.txt");
    WriteFileAtomically(name, "first");
    EXPECT_TRUE(FileExists(name));
    EXPECT_TRUE(fs::exists(root / L"板材" / L"橡木纹.txt")); // the wide name, not bytes read as ANSI
    WriteFileAtomically(name, std::string(100000, 'x'));
    EXPECT_EQ(ReadFileBytes(name), std::string(100000, 'x'));
    EXPECT_EQ(entriesIn(root / L"板材"), 1u); // no temporary file left beside it

    // A read-only file refuses the write and keeps its bytes.
    ::SetFileAttributesW(NativePath(name).c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_THROW(WriteFileAtomically(name, "lost"), EFCreateError);
    EXPECT_EQ(ReadFileBytes(name), std::string(100000, 'x'));
    EXPECT_EQ(entriesIn(root / L"板材"), 1u);

    // A folder that does not exist: nothing is made.
    EXPECT_THROW(WriteFileAtomically(folder + "missing\\a.txt", "x"), EFCreateError);
}

// A process ended from the task manager (or by a power cut) leaves its temporary under the target's fixed
// name: the next write of the target takes it over, so at most one is ever left per target.
TEST_F(WindowsFiles, TheNextWriteTakesOverATemporaryLeftBehind) {
    const AnsiString name = folder + Utf8ToGbk("材质.txt");
    const fs::path left = rtl::FixedTempNameBeside(NativePath(name), ".tmp");
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "replacing a file" : "creating a file");
        if (replacing)
            WriteFileAtomically(name, "old");
        else
            fs::remove(NativePath(name));
        testsupport::WriteWholeFile(left, "half written by a process that was ended");
        WriteFileAtomically(name, "new");
        EXPECT_EQ(ReadFileBytes(name), "new");
        EXPECT_FALSE(fs::exists(left));
        EXPECT_EQ(entriesIn(root / L"板材"), 1u);
    }
}

// One that another process has open while it writes the same target is left alone, and both writes land.
TEST_F(WindowsFiles, ATemporaryAnotherWriterHasOpenIsLeftAlone) {
    const AnsiString name = folder + Utf8ToGbk("材质.txt");
    WriteFileAtomically(name, "old");
    const fs::path busy = rtl::FixedTempNameBeside(NativePath(name), ".tmp");
    const HANDLE other = ::CreateFileW(busy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(other, "being written", 13, &written, nullptr);
    WriteFileAtomically(name, "new");
    EXPECT_EQ(ReadFileBytes(name), "new");
    EXPECT_EQ(entriesIn(root / L"板材"), 2u); // ours went into place; the other writer's stays
    ::CloseHandle(other);
    EXPECT_EQ(ReadFileBytes(GbkPathFromNative(busy)), "being written");
}

TEST_F(WindowsFiles, NamesGbkCannotHoldAreRefused) {
    const AnsiString bad = folder + "a\xFF" + "b.txt";
    EXPECT_THROW(WriteFileAtomically(bad, "x"), EFCreateError);
    EXPECT_THROW(ReadFileBytes(bad), EFOpenError);
    EXPECT_THROW(AppendToFile(bad, "x"), EInOutError);
    EXPECT_FALSE(FileExists(bad));
    EXPECT_EQ(entriesIn(root / L"板材"), 0u);
}

TEST_F(WindowsFiles, ReadingRefusesFoldersMissingFilesAndFilesOverTheCeiling) {
    EXPECT_THROW(ReadFileBytes(folder), EFOpenError);
    EXPECT_THROW(ReadFileBytes(folder + "none.txt"), EFOpenError);
    // One byte over the ceiling; the file system keeps it sparse.
    const fs::path big = root / L"big.bin";
    testsupport::WriteWholeFile(big, "");
    fs::resize_file(big, kMaxWholeFileBytes + 1);
    try {
        ReadFileBytes(GbkPathFromNative(big));
        ADD_FAILURE() << "a file over the ceiling was read";
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find("big.bin"), AnsiString::npos) << e.Message();
    }
}

// A label file is read into whole pages of the system's: the bytes, a limit that refuses, a buffer that
// held a larger file before.
TEST_F(WindowsFiles, ReadsIntoPagesOfItsOwnWithinTheLimit) {
    const fs::path file = root / L"板材" / L"标签.fp3";
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 26);
    testsupport::WriteWholeFile(file, bytes);
    PageBuffer pages;
    ASSERT_TRUE(ReadFileBytesLimited(file, "label", bytes.size(), pages));
    EXPECT_EQ(std::string_view(pages), bytes);
    EXPECT_FALSE(ReadFileBytesLimited(file, "label", bytes.size() - 1, pages));
    EXPECT_TRUE(pages.empty());
    testsupport::WriteWholeFile(file, "small");
    ASSERT_TRUE(ReadFileBytesLimited(file, "label", bytes.size(), pages));
    EXPECT_EQ(std::string_view(pages), "small");
    EXPECT_THROW(ReadFileBytesLimited(root / L"none.fp3", "none", 10, pages), EFOpenError);
}

// Asked by an attempt, which leaves nothing behind.
TEST_F(WindowsFiles, TellsWhetherAFolderTakesNewFiles) {
    EXPECT_TRUE(CanWriteInFolder(root / L"板材"));
    EXPECT_EQ(entriesIn(root / L"板材"), 0u);
    EXPECT_FALSE(CanWriteInFolder(root / L"没有的文件夹"));
    EXPECT_FALSE(CanWriteInFolder(fs::path()));
}

TEST_F(WindowsFiles, TheDailyLogTakesAppendedLines) {
    const AnsiString savedAppDir = G_AppDir;
    G_AppDir = GbkPathFromNative(root) + "\\";
    const auto previous = SetClock([] { return EncodeDateTime(2024, 3, 5, 23, 59, 58, 0); });
    // No logs folder yet: an error, and nothing written.
    EXPECT_THROW(Wrlog("x"), EInOutError);
    fs::create_directories(root / L"logs");
    Wrlog(Utf8ToGbk("第一行"));
    Wrlog("second");
    SetClock(previous);
    G_AppDir = savedAppDir;
    const std::string text = testsupport::ReadWholeFile(root / L"logs" / L"20240305.log");
    EXPECT_EQ(text, "2024-03-05 23:59:58  :" + Utf8ToGbk("第一行") + "\r\n2024-03-05 23:59:58  :second\r\n");
    EXPECT_THROW(AppendToFile(folder, "x"), EInOutError); // a folder takes no lines
}

} // namespace
