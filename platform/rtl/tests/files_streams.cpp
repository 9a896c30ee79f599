#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Streams.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rtl;
using testsupport::ReadWholeFile;
using testsupport::TempDir;

namespace {

size_t entriesIn(const std::filesystem::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

} // namespace

TEST(Paths, NativePathConvertsGbkAndBackslashes) {
    const struct {
        std::string gbk;
        std::string native;
    } cases[] = {
        {"C:\\a\\b.txt", "C:/a/b.txt"},
        {"/tmp/x\\y", "/tmp/x/y"},
        {Utf8ToGbk("texture\\木纹\\texture.ini"), "texture/木纹/texture.ini"},
        {"\x95\x5C\\a", "昞/a"}, // the trail byte '\' of 昞 is not a separator
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.native);
        EXPECT_EQ(NativePath(c.gbk).string(), c.native);
    }
    EXPECT_EQ(GbkPathFromNative(std::filesystem::path("/tmp/木纹/a.jpg")), Utf8ToGbk("/tmp/木纹/a.jpg"));
}

TEST(Paths, NamesGbkCanSpellForTheFileLayer) {
    const struct {
        std::string native;
        bool spelt;    // GBK has a form for every character
        bool fileName; // and the file layer reads the same name back
    } cases[] = {
        {"/tmp/plain.fp3", true, true},
        {"/tmp/木纹/标签.fp3", true, true},
        {"/tmp/\xE6\xB7\xBA.fp3", true, true}, // 淺: its GBK trail byte is a backslash, the name holds none
        {"/tmp/a\\b.fp3", true, false},        // read back as the folder a and the file b.fp3
        {"/tmp/\xF0\x9F\x98\x80.fp3", false, false},
        {"/tmp/bad\xFF.fp3", false, false},
        {"/tmp/?.fp3", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.native);
        EXPECT_EQ(GbkSpelling(c.native).has_value(), c.spelt);
        EXPECT_EQ(IsGbkFileName(c.native), c.fileName);
        if (const auto gbk = GbkFileName(c.native)) {
            EXPECT_EQ(NativePath(*gbk).native(), c.native);
        }
        // The guards where a name leaves for the host: the spelling (a whole file name: one the file layer
        // reads back), or the one refusal naming it.
        const std::pair<AnsiString (*)(std::string_view), bool> guards[] = {
            {GbkSpellingOrRefuse, c.spelt}, {GbkFileNameOrRefuse, c.fileName}};
        for (const auto& [guard, passes] : guards) {
            if (passes) {
                EXPECT_EQ(guard(c.native), *GbkSpelling(c.native));
                continue;
            }
            try {
                guard(c.native);
                ADD_FAILURE() << "not refused";
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.OsError(), EILSEQ);
                EXPECT_EQ(GbkToUtf8(e.Message()),
                          "\"" + GbkToUtf8(Utf8ToGbk(c.native)) +
                              "\" is not a valid file name. 文件名含有无法用 GBK 表示的字符或反斜杠");
            }
        }
    }
}

TEST(Paths, PartsOfAFileName) {
    const std::string bing = "\x95\x5C"; // ends in '\'
    const struct {
        std::string name;
        std::string path;
        std::string file;
        std::string ext;
    } cases[] = {
        {"C:\\dir\\file.txt", "C:\\dir\\", "file.txt", ".txt"},
        {"/a/b/c.tar.gz", "/a/b/", "c.tar.gz", ".gz"},
        {"a\\b/c", "a\\b/", "c", ""},
        {"dir.d\\file", "dir.d\\", "file", ""},
        {"file.", "", "file.", "."},
        {"noext", "", "noext", ""},
        {"dir\\", "dir\\", "", ""},
        {"d\\" + bing + ".jpg", "d\\", bing + ".jpg", ".jpg"},
        {bing, "", bing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractFilePath(c.name), c.path);
        EXPECT_EQ(ExtractFileName(c.name), c.file);
        EXPECT_EQ(ExtractFileExt(c.name), c.ext);
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\a"), "C:\\a\\");
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\a\\"), "C:\\a\\");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "\\");
    EXPECT_EQ(IncludeTrailingPathDelimiter(bing), bing + "\\");
}

TEST(Files, ExistenceFoldersAndDeletion) {
    TempDir dir;
    const AnsiString folder = dir.gbk() + Utf8ToGbk("纹理\\木纹\\");
    EXPECT_FALSE(DirectoryExists(folder));
    EXPECT_TRUE(ForceDirectories(folder));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "纹理" / "木纹"));
    EXPECT_TRUE(ForceDirectories(folder)); // already there
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_FALSE(FileExists(folder));
    const AnsiString file = folder + "a.txt";
    EXPECT_FALSE(FileExists(file));
    WriteFileAtomically(file, "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirectoryExists(file));
    // The same answers for the native paths, and for a name GBK cannot spell.
    const std::filesystem::path nativeFolder = dir.path() / "纹理" / "木纹";
    EXPECT_TRUE(FileExists(nativeFolder / "a.txt"));
    EXPECT_FALSE(DirectoryExists(nativeFolder / "a.txt"));
    EXPECT_TRUE(DirectoryExists(nativeFolder));
    EXPECT_FALSE(FileExists(nativeFolder));
    const std::filesystem::path emoji = nativeFolder / "\xF0\x9F\x98\x80.txt";
    EXPECT_FALSE(FileExists(emoji));
    std::ofstream(emoji) << "x";
    EXPECT_TRUE(FileExists(emoji));
    EXPECT_FALSE(FileExists(std::filesystem::path()));
    EXPECT_FALSE(DirectoryExists(std::filesystem::path()));
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_FALSE(DeleteFile(folder)); // folders are not files
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(ForceDirectories(""));
}

TEST(Files, ReadMissingFileRaisesFileOpenError) {
    TempDir dir;
    const AnsiString name = dir.gbk() + "missing.txt";
    try {
        ReadFileBytes(name);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". " + SysErrorMessage(ENOENT));
    }
    EXPECT_THROW(ReadFileBytes(dir.gbk()), EFOpenError);
    // A pipe or a device is not a file: reading one must neither wait for a writer nor go on for ever.
    const AnsiString pipe = dir.gbk() + "pipe.ini";
    ASSERT_EQ(::mkfifo(NativePath(pipe).c_str(), 0600), 0);
    EXPECT_THROW(ReadFileBytes(pipe), EFOpenError);
    EXPECT_THROW(ReadFileBytes("/dev/zero"), EFOpenError);
    // A file past the whole-file ceiling is refused before anything is read (sparse: it takes no disk).
    const AnsiString huge = dir.gbk() + "huge.ini";
    { std::ofstream(NativePath(huge)); }
    ASSERT_EQ(::truncate(NativePath(huge).c_str(), off_t(kMaxWholeFileBytes) + 1), 0);
    try {
        ReadFileBytes(huge);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + huge + "\". " + SysErrorMessage(EFBIG));
    }
}

TEST(Files, WriteAtomicallyReplacesWholeFilesAndLeavesNoTemporaryFile) {
    TempDir dir;
    const AnsiString name = dir.gbk() + Utf8ToGbk("材料.txt");
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    WriteFileAtomically(name, big);
    EXPECT_EQ(ReadFileBytes(name), big);
    EXPECT_EQ(ReadWholeFile(dir.path() / "材料.txt"), big);
    ::chmod((dir.path() / "材料.txt").c_str(), 0640);
    WriteFileAtomically(name, "short");
    EXPECT_EQ(ReadFileBytes(name), "short");
    struct stat st {};
    ::stat((dir.path() / "材料.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file's permissions carry over
    WriteFileAtomically(name, "");
    EXPECT_EQ(ReadFileBytes(name), "");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(Files, FailedAtomicWriteKeepsTheOldState) {
    TempDir dir;
    EXPECT_THROW(WriteFileAtomically(dir.gbk() + "no\\folder\\x.txt", "x"), EFCreateError);
    // A folder, a pipe or a device is never replaced by a file, and no temporary file stays behind.
    std::filesystem::create_directory(dir.path() / "target");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    for (const char* name : {"target", "pipe"}) {
        try {
            WriteFileAtomically(dir.gbk() + name, "x");
            FAIL() << "no error";
        } catch (const EFCreateError& e) {
            EXPECT_NE(e.Message().find(name), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(entriesIn(dir.path()), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "target"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "pipe"));
}

TEST(Files, ReadOnlyFilesAreNeitherReplacedNorAppendedTo) {
    TempDir dir;
    const AnsiString name = dir.gbk() + Utf8ToGbk("只读.txt");
    WriteFileAtomically(name, "kept");
    ::chmod((dir.path() / "只读.txt").c_str(), 0444);
    EXPECT_THROW(WriteFileAtomically(name, "lost"), EFCreateError);
    try {
        AppendToFile(name, "more");
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), EACCES);
    }
    EXPECT_EQ(ReadWholeFile(dir.path() / "只读.txt"), "kept");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(Files, WriteAtomicallyThroughALinkReplacesTheFileItPointsAt) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    WriteFileAtomically(dir.gbk() + "real\\a.txt", "old");
    std::filesystem::create_symlink(dir.path() / "real" / "a.txt", dir.path() / "link.txt");
    WriteFileAtomically(dir.gbk() + "link.txt", "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(ReadWholeFile(dir.path() / "real" / "a.txt"), "new");
    EXPECT_EQ(entriesIn(dir.path() / "real"), 1u);
}

TEST(Files, LinksThatDangleAreFollowedAndLoopsRefused) {
    TempDir dir;
    // A dangling link names the file it is waiting for: writing creates that file, and the link stays.
    std::filesystem::create_directory(dir.path() / "real");
    std::filesystem::create_symlink("real/new.txt", dir.path() / "dangling.txt");
    WriteFileAtomically(dir.gbk() + "dangling.txt", "made");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "dangling.txt"));
    EXPECT_EQ(ReadWholeFile(dir.path() / "real" / "new.txt"), "made");
    // Two links naming each other stand for no file at all.
    std::filesystem::create_symlink("b.txt", dir.path() / "a.txt");
    std::filesystem::create_symlink("a.txt", dir.path() / "b.txt");
    try {
        WriteFileAtomically(dir.gbk() + "a.txt", "x");
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + dir.gbk() + "a.txt\". " + SysErrorMessage(ELOOP));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "a.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "b.txt"));
    EXPECT_EQ(entriesIn(dir.path()), 4u);
}

TEST(Files, LongNamesAreReplaceableToo) {
    TempDir dir;
    // 255 bytes is the system's limit for one name; the temporary file must not need more.
    for (size_t length : {234u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string leaf(length, 'n');
        WriteFileAtomically(dir.gbk() + leaf, "one");
        WriteFileAtomically(dir.gbk() + leaf, "two");
        EXPECT_EQ(ReadWholeFile(dir.path() / leaf), "two");
    }
    EXPECT_EQ(entriesIn(dir.path()), 3u);
}

TEST(Files, NamesThatAreNotGbkAreRefused) {
    TempDir dir;
    // Each of these would decode to the same name with a replacement character.
    for (const std::string leaf : {"a\xFF.txt", "a\x80\xFF.txt", "a\xFE.txt", "a\xD6"}) {
        SCOPED_TRACE(testing::PrintToString(leaf));
        const AnsiString name = dir.gbk() + leaf;
        EXPECT_THROW(NativePath(name), EConvertError);
        EXPECT_FALSE(FileExists(name));
        EXPECT_FALSE(ForceDirectories(name));
        try {
            WriteFileAtomically(name, "x");
            FAIL() << "no error";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". " + SysErrorMessage(EILSEQ));
        }
        EXPECT_THROW(ReadFileBytes(name), EFOpenError);
        EXPECT_THROW(AppendToFile(name, "x"), EInOutError);
    }
    EXPECT_EQ(entriesIn(dir.path()), 0u);
    // The euro sign (0x80) and the user-defined area are GBK, and stay apart.
    WriteFileAtomically(dir.gbk() + "\x80\xAA\xA1.txt", "e");
    EXPECT_EQ(ReadWholeFile(dir.path() / "\u20AC\uE000.txt"), "e");
}

TEST(Files, AppendOnlyToRegularFilesAndNeverHalfALine) {
    TempDir dir;
    // A pipe would block the program until someone read it; a folder or a device takes no lines either.
    // The pipe is tried in a child that a watchdog ends, so a return of the fault fails instead of hanging.
    const AnsiString pipe = dir.gbk() + "20240105.log";
    ASSERT_EQ(::mkfifo(NativePath(pipe).c_str(), 0600), 0);
    const pid_t pipeChild = ::fork();
    ASSERT_GE(pipeChild, 0);
    if (pipeChild == 0) {
        ::alarm(30);
        try {
            AppendToFile(pipe, "x\r\n");
        } catch (const EInOutError&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int pipeStatus = 0;
    ASSERT_EQ(::waitpid(pipeChild, &pipeStatus, 0), pipeChild);
    EXPECT_TRUE(WIFEXITED(pipeStatus) && WEXITSTATUS(pipeStatus) == 0) << pipeStatus;
    EXPECT_THROW(AppendToFile(dir.gbk(), "x\r\n"), EInOutError);
    EXPECT_THROW(AppendToFile("/dev/null", "x\r\n"), EInOutError);
    // A full disk, played by a file size limit a few bytes past the first line: the second line does not
    // fit, and must not leave its first half behind for the third to be glued onto.
    const AnsiString log = dir.gbk() + "20240106.log";
    AppendToFile(log, "one\r\n");
    const int status = testsupport::RunWithFileSizeLimit(8, [&] {
        try {
            AppendToFile(log, "second line\r\n");
        } catch (const EInOutError& e) {
            return e.ErrorCode() == EFBIG ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
    AppendToFile(log, "three\r\n");
    EXPECT_EQ(ReadFileBytes(log), "one\r\nthree\r\n");
}

TEST(Files, AppendAddsToTheEndAndNeedsTheFolder) {
    TempDir dir;
    const AnsiString name = dir.gbk() + "log.txt";
    AppendToFile(name, "one\r\n");
    AppendToFile(name, "two\r\n");
    AppendToFile(name, "");
    EXPECT_EQ(ReadFileBytes(name), "one\r\ntwo\r\n");
    try {
        AppendToFile(dir.gbk() + "logs\\20240105.log", "x");
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    EXPECT_FALSE(DirectoryExists(dir.gbk() + "logs"));
}

TEST(FileStream, CreateWriteReopenReadSeek) {
    TempDir dir;
    const AnsiString name = dir.gbk() + "data.bin";
    {
        TFileStream out(name, fmCreate);
        out.WriteBuffer("hello world", 11);
        EXPECT_EQ(out.Position(), 11);
        EXPECT_EQ(out.Size(), 11);
        EXPECT_EQ(out.Position(), 11); // Size() does not move the position
    }
    {
        TFileStream in(name, fmOpenRead | fmShareDenyWrite);
        char buf[16] = {};
        EXPECT_EQ(in.Read(buf, 5), 5);
        EXPECT_EQ(std::string(buf, 5), "hello");
        EXPECT_EQ(in.Seek(-5, soEnd), 6);
        EXPECT_EQ(in.Read(buf, 16), 5); // a short read at the end is no error for Read
        EXPECT_EQ(std::string(buf, 5), "world");
        in.SetPosition(0);
        EXPECT_THROW(in.ReadBuffer(buf, 12), EReadError);
        EXPECT_EQ(in.Write("x", 1), 0); // opened for reading only
        EXPECT_THROW(in.WriteBuffer("x", 1), EWriteError);
    }
    {
        // Appending: open for writing and go to the end.
        TFileStream app(name, fmOpenWrite);
        app.Seek(0, soEnd);
        app.WriteBuffer("!", 1);
    }
    EXPECT_EQ(ReadFileBytes(name), "hello world!");
    {
        TFileStream rw(name, fmOpenReadWrite);
        rw.SetSize(5);
        EXPECT_EQ(rw.Size(), 5);
        EXPECT_EQ(rw.Position(), 0);
    }
    EXPECT_EQ(ReadFileBytes(name), "hello");
    {
        TFileStream again(name, fmCreate); // create truncates
    }
    EXPECT_EQ(ReadFileBytes(name), "");
}

TEST(FileStream, ErrorsCarryThePlatformTexts) {
    TempDir dir;
    const AnsiString missing = dir.gbk() + "missing.bin";
    try {
        TFileStream s(missing, fmOpenRead);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". " + SysErrorMessage(ENOENT));
    }
    const AnsiString noFolder = dir.gbk() + "none\\x.bin";
    try {
        TFileStream s(noFolder, fmCreate);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + noFolder + "\". " + SysErrorMessage(ENOENT));
    }
    EXPECT_THROW(TFileStream(dir.gbk(), fmOpenRead), EFOpenError);
    // Both are stream errors and plain exceptions.
    EXPECT_THROW(TFileStream(missing, fmOpenReadWrite), EStreamError);
}

TEST(MemoryStream, SizePositionMemoryReadWriteSeek) {
    TMemoryStream m;
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
    char buf[32] = {};
    EXPECT_EQ(m.Read(buf, 4), 0);
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.Size(), 6);
    EXPECT_EQ(m.Position(), 6);
    EXPECT_EQ(std::memcmp(m.Memory(), "abcdef", 6), 0);
    EXPECT_EQ(m.Seek(2, soBeginning), 2);
    EXPECT_EQ(m.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    EXPECT_EQ(m.Seek(-1, soCurrent), 4);
    m.WriteBuffer("XYZ", 3); // overwrites and grows
    EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())), "abcdXYZ");
    EXPECT_EQ(m.Seek(3, soEnd), 10);
    m.WriteBuffer("!", 1); // writing past the end fills the gap with zeros
    EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 11), std::string("abcdXYZ\0\0\0!", 11));
    EXPECT_EQ(m.Seek(-100, soBeginning), -100);
    EXPECT_EQ(m.Read(buf, 1), 0);
    EXPECT_EQ(m.Write("x", 1), 0);
    EXPECT_THROW(m.Seek(INT64_MAX, soEnd), EStreamError);
    m.SetPosition(0);
    EXPECT_THROW(m.ReadBuffer(buf, 12), EReadError);
    m.SetSize(2);
    EXPECT_EQ(m.Size(), 2);
    m.Seek(0, soEnd);
    EXPECT_EQ(m.Position(), 2);
    m.SetSize(1);
    EXPECT_EQ(m.Position(), 1);
    EXPECT_THROW(m.SetSize(-1), EStreamError);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, FilesAndCopies) {
    TempDir dir;
    const AnsiString name = dir.gbk() + "m.bin";
    TMemoryStream m;
    const std::string data("bytes\0with\0zeros", 16);
    m.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    m.SaveToFile(name);
    EXPECT_EQ(ReadFileBytes(name), data);

    TMemoryStream loaded;
    loaded.WriteBuffer("old content that is longer", 26);
    loaded.LoadFromFile(name);
    EXPECT_EQ(loaded.Size(), 16);
    EXPECT_EQ(loaded.Position(), 0);
    EXPECT_EQ(std::memcmp(loaded.Memory(), data.data(), data.size()), 0);
    EXPECT_THROW(loaded.LoadFromFile(dir.gbk() + "missing"), EFOpenError);

    TMemoryStream copy;
    loaded.Seek(0, soEnd);
    EXPECT_EQ(copy.CopyFrom(loaded, 0), 16); // 0 copies the whole source from its start
    EXPECT_EQ(std::memcmp(copy.Memory(), data.data(), data.size()), 0);
    loaded.SetPosition(6);
    TMemoryStream part;
    EXPECT_EQ(part.CopyFrom(loaded, 4), 4);
    EXPECT_EQ(std::string(static_cast<const char*>(part.Memory()), 4), "with");
    EXPECT_THROW(part.CopyFrom(loaded, 100), EReadError);

    TMemoryStream viaStream;
    copy.SetPosition(5);
    viaStream.LoadFromStream(copy); // always the whole source
    EXPECT_EQ(viaStream.Size(), 16);
    TMemoryStream target;
    viaStream.SaveToStream(target);
    EXPECT_EQ(target.Size(), 16);
    TMemoryStream empty;
    empty.SaveToStream(target);
    EXPECT_EQ(target.Size(), 16);
}
