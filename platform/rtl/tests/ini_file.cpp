/*
 * Tests TIniFile, which reads and rewrites GBK-encoded INI files on disk, and IniDocument, which
 * parses bytes and gives them back. Each test gets its own TempDir, and files in it are reached by
 * GBK path. Reads follow profile rules: section and key names are trimmed and compared without
 * case, the first match wins, one pair of quotes is stripped, and defaults are trimmed. Writes
 * change only the line or section they touch and keep every other byte and line end. They refuse
 * names or values the file could not hold, and on any failure they throw EIniFileException and
 * leave the old file as it was.
 */
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/IniFile.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace rtl;
using testsupport::TempDir;

namespace {

class IniFileTest : public testing::Test {
protected:
    // Joins dir.gbk() and the name directly, so it relies on dir.gbk() ending in a path separator.
    AnsiString file(const char* name = "texture.ini") const { return dir.gbk() + name; }
    void put(const std::string& bytes, const char* name = "texture.ini") const {
        WriteFileAtomically(file(name), bytes);
    }
    std::string bytes(const char* name = "texture.ini") const { return ReadFileBytes(file(name)); }

    TempDir dir;
};

// Holds every case the read and write tests rely on: a key before any section, padding of spaces
// and tabs, quoted and half-quoted values, an empty value, a comment containing '=', a line with
// no '=', a repeated key, a padded section name, and a later section whose name differs only in
// case.
const char* const kSample = "; settings\r\n"
                            "top=outside any section\r\n"
                            "[config]\r\n"
                            "Length=1200\r\n"
                            "  Width =  800  \r\n"
                            "\tAlpha\t=\t$1F\t\r\n"
                            "Quoted=\"  padded  \"\r\n"
                            "Single='x'\r\n"
                            "Half=\"x\r\n"
                            "Empty=\r\n"
                            "; a comment = not a key\r\n"
                            "no equals sign\r\n"
                            "Length=999\r\n"
                            "\r\n"
                            "[ Other ]\r\n"
                            "Length=5\r\n"
                            "[CONFIG]\r\n"
                            "Extra=1\r\n";

} // namespace

// A line starting with ';' or without '=' yields no key. Matching single or double quotes are
// stripped, but a lone opening quote stays part of the value.
TEST_F(IniFileTest, ReadsStringsAsTheProfileApi) {
    put(kSample);
    TIniFile ini(file());
    const struct {
        const char* section;
        const char* ident;
        const char* expected;
    } cases[] = {
        {"config", "Length", "1200"}, // the first of two keys wins
        {"CONFIG", "length", "1200"},       {" config ", " Length ", "1200"},
        {"config", "Width", "800"},         {"config", "Alpha", "$1F"},
        {"config", "Quoted", "  padded  "}, {"config", "Single", "x"},
        {"config", "Half", "\"x"},          {"config", "Empty", ""}, // present but empty: not the default
        {"config", "; a comment", "<def>"}, {"config", "no equals sign", "<def>"},
        {"config", "Extra", "<def>"}, // only the first section of a name is seen
        {"config", "top", "<def>"},         {"Other", "Length", "5"},
        {"missing", "Length", "<def>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.ident);
        EXPECT_EQ(ini.ReadString(c.section, c.ident, "<def>"), c.expected);
    }
    // Trailing blanks and tabs of the default are dropped, both when the key is missing and when
    // the file does not exist.
    EXPECT_EQ(ini.ReadString("config", "nope", "def  \t"), "def");
    EXPECT_EQ(TIniFile(file("absent.ini")).ReadString("config", "Length", "d "), "d");
}

// Every text the reader will not take falls back to the default -1. Decimal and hex must fit 32
// bits, and hex after $, 0x or x wraps into the signed range, so $FFFFFFFF is -1 while decimal
// 2147483648 is refused. Quotes are stripped before parsing: a leading blank inside them is
// allowed, a trailing one is not.
TEST_F(IniFileTest, ReadsIntegersAsThePlatform) {
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"1200", 1200},
        {"-18", -18},
        {"+7", 7},
        {"$1F", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"x10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", -1},
        {"$100000000", -1},
        {"12abc", -1},
        {"1.5", -1},
        {"", -1},
        {"0x", -1},
        {"$", -1},
        {"1 2", -1},
        {"\" 12\"", 12},
        {"\"12 \"", -1},
        {"\xD6\xD0", -1},
    };
    // Each case becomes key k<i> in one section, so the lookup below by the same index finds
    // exactly its text.
    std::string text = "[config]\r\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "k" + std::to_string(i) + "=" + cases[i].text + "\r\n";
    put(text);
    TIniFile ini(file());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(ini.ReadInteger("config", "k" + std::to_string(i), -1), cases[i].expected);
    }
    EXPECT_EQ(ini.ReadInteger("config", "missing", 1000), 1000);
    EXPECT_EQ(TIniFile(file("absent.ini")).ReadInteger("config", "Length", 100), 100);
    // k0 holds 1200, which ReadBool reads as true; a missing key returns whichever default is
    // given.
    EXPECT_TRUE(ini.ReadBool("config", "k0", false));
    EXPECT_FALSE(ini.ReadBool("config", "missing", false));
    EXPECT_TRUE(ini.ReadBool("config", "missing", true));
}

// A missing file is created. Sections and keys are appended in call order with CRLF line ends, and
// WriteBool stores true as 1.
TEST_F(IniFileTest, WriteCreatesTheFileWithCrLfLines) {
    TIniFile ini(file());
    ini.WriteInteger("config", "Length", 1000);
    ini.WriteInteger("config", "Width", -5);
    ini.WriteBool("flags", "On", true);
    EXPECT_EQ(bytes(), "[config]\r\nLength=1000\r\nWidth=-5\r\n[flags]\r\nOn=1\r\n");
    EXPECT_EQ(ini.ReadInteger("config", "Width", 0), -5);
    EXPECT_TRUE(ini.ReadBool("flags", "On", false));
}

// An existing key matched without case is replaced in place by a normalized line that keeps the
// file's spelling "Width". A new key goes after the last key line of the first matching section,
// before its blank line. A section matched through its padded name "[ Other ]" gets the key at its
// end, and a section that does not exist is appended to the file.
TEST_F(IniFileTest, WriteKeepsEveryOtherLineInPlace) {
    put(kSample);
    TIniFile ini(file());
    ini.WriteString("CONFIG", "width", "640");
    ini.WriteString("config", "Depth", "30");
    ini.WriteString("other", "Alpha", "50");
    ini.WriteString("New", "Key", "v");
    const std::string expected = "; settings\r\n"
                                 "top=outside any section\r\n"
                                 "[config]\r\n"
                                 "Length=1200\r\n"
                                 "Width=640\r\n"
                                 "\tAlpha\t=\t$1F\t\r\n"
                                 "Quoted=\"  padded  \"\r\n"
                                 "Single='x'\r\n"
                                 "Half=\"x\r\n"
                                 "Empty=\r\n"
                                 "; a comment = not a key\r\n"
                                 "no equals sign\r\n"
                                 "Length=999\r\n"
                                 "Depth=30\r\n"
                                 "\r\n"
                                 "[ Other ]\r\n"
                                 "Length=5\r\n"
                                 "Alpha=50\r\n"
                                 "[CONFIG]\r\n"
                                 "Extra=1\r\n"
                                 "[New]\r\n"
                                 "Key=v\r\n";
    EXPECT_EQ(bytes(), expected);
}

// LF and lone CR endings already in the file are kept. An added line uses CRLF, and an
// unterminated last line first gets a CRLF so that the key appended after it starts on its own
// line.
TEST_F(IniFileTest, WriteKeepsLineEndsAndAnUnterminatedLastLine) {
    put("\xEF\xBB\xBF[a]\nx=1\n; tail comment\n\n[b]\ry=2");
    TIniFile ini(file());
    EXPECT_EQ(ini.ReadString("a", "x", ""), "1"); // the byte-order mark does not hide the first section
    ini.WriteString("b", "z", "3");
    ini.WriteString("a", "x", "9");
    EXPECT_EQ(bytes(), "\xEF\xBB\xBF[a]\nx=9\n; tail comment\n\n[b]\ry=2\r\nz=3\r\n");
    ini.WriteString("c", "k", "v");
    EXPECT_EQ(bytes(), "\xEF\xBB\xBF[a]\nx=9\n; tail comment\n\n[b]\ry=2\r\nz=3\r\n[c]\r\nk=v\r\n");
}

TEST_F(IniFileTest, GbkNamesAndValues) {
    // 乚 ends in ']' and 乤 in 'a': neither may end a section name or fold as a letter.
    const AnsiString section = "\x81\x5D"
                               "\xC5\xE4";
    const AnsiString key = "\x81\x61";
    const AnsiString value = Utf8ToGbk("宽度 八百");
    TIniFile ini(file());
    // The header must be written with the GBK bytes exactly as given, and a read must find them
    // again.
    ini.WriteString(section, key, value);
    EXPECT_EQ(ini.ReadString(section, key, ""), value);
    // This key differs from the written one only in its trailing byte, the upper-case form of the
    // other's; it must not match, so case folding is not applied inside a double-byte character.
    EXPECT_EQ(ini.ReadString(section, "\x81\x41", "none"), "none");
    EXPECT_EQ(bytes(), "[" + section + "]\r\n" + key + "=" + value + "\r\n");
}

// ReadSection lists keys of the first matching section in file order, once each, in their first
// spelling. ReadSections drops [A] as a repeat of [a].
TEST_F(IniFileTest, SectionsKeysEraseAndDelete) {
    put("[a]\r\nx=1\r\n;c\r\nY=2\r\nx=3\r\n[b]\r\nz=1\r\n[A]\r\nw=1\r\n");
    TIniFile ini(file());
    TStringList list;
    ini.ReadSection("A", list);
    EXPECT_EQ(list.items(), (std::vector<std::string>{"x", "Y"}));
    ini.ReadSections(list);
    EXPECT_EQ(list.items(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(ini.SectionExists("B"));
    EXPECT_FALSE(ini.SectionExists("c"));
    EXPECT_TRUE(ini.ValueExists("a", "y"));
    EXPECT_FALSE(ini.ValueExists("a", "c"));
    // Only the first line of the key is removed, so x=3 stays and a later read of x would give 3.
    ini.DeleteKey("a", "X");
    EXPECT_EQ(bytes(), "[a]\r\n;c\r\nY=2\r\nx=3\r\n[b]\r\nz=1\r\n[A]\r\nw=1\r\n");
    // The header and every line up to the next header go.
    ini.EraseSection("b");
    EXPECT_EQ(bytes(), "[a]\r\n;c\r\nY=2\r\nx=3\r\n[A]\r\nw=1\r\n");
    ini.DeleteKey("none", "x");
    ini.EraseSection("none");
    // Erasing or deleting on a file that does not exist must not create it.
    TIniFile absent(file("absent.ini"));
    absent.EraseSection("a");
    absent.DeleteKey("a", "x");
    EXPECT_FALSE(FileExists(file("absent.ini")));
}

// Each case would either break the line structure (CR/LF in a value, '=' in a key, ']' or a
// newline in a section) or read back as something else (an empty or blank key, a key starting with
// ';' or '['). The two cases ending in a lone 0x81 byte leave a GBK character unfinished. Every
// case must throw and leave the file unchanged.
TEST_F(IniFileTest, WritesThatTheFileCannotHoldAreRefused) {
    put("[a]\r\nx=1\r\n");
    TIniFile ini(file());
    const struct {
        const char* section;
        const char* ident;
        const char* value;
    } cases[] = {
        {"a", "x", "1\r\n[evil]"}, {"a", "k=v", "1"},  {"a", "", "1"},      {"a", "   ", "1"},
        {"a", ";x", "1"},          {"a", "[x]", "1"},  {"a", "k\x81", "1"}, {"s\x81", "x", "1"},
        {"a]b", "x", "1"},         {"a\nb", "x", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.ident + "/" + c.value);
        EXPECT_THROW(ini.WriteString(c.section, c.ident, c.value), EIniFileException);
    }
    EXPECT_EQ(bytes(), "[a]\r\nx=1\r\n");
}

TEST_F(IniFileTest, FailedWriteRaisesAndKeepsTheOldFile) {
    // The write does not create missing folders, and the message quotes the path exactly as it was
    // passed.
    TIniFile missingFolder(dir.gbk() + "no\\such\\folder\\texture.ini");
    try {
        missingFolder.WriteInteger("config", "Length", 1);
        FAIL() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + dir.gbk() + "no\\such\\folder\\texture.ini");
    }
    // A folder where the file should be: nothing is lost, the folder stays.
    ForceDirectories(file("folder.ini"));
    EXPECT_THROW(TIniFile(file("folder.ini")).WriteString("a", "b", "c"), EIniFileException);
    EXPECT_TRUE(DirectoryExists(file("folder.ini")));
}

TEST_F(IniFileTest, DeniedWriteKeepsTheOldFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    put("[config]\r\nLength=1\r\n");
    ::chmod(dir.path().c_str(), 0500);
    EXPECT_THROW(TIniFile(file()).WriteInteger("config", "Length", 2), EIniFileException);
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(bytes(), "[config]\r\nLength=1\r\n");
    // A file that exists but cannot be read is never replaced by a fresh one.
    ::chmod(NativePath(file()).c_str(), 0200);
    EXPECT_EQ(TIniFile(file()).ReadInteger("config", "Length", 7), 7);
    EXPECT_THROW(TIniFile(file()).WriteInteger("config", "Width", 2), EIniFileException);
    ::chmod(NativePath(file()).c_str(), 0600);
    EXPECT_EQ(bytes(), "[config]\r\nLength=1\r\n");
}

TEST_F(IniFileTest, UnchangedWriteLeavesTheFileAlone) {
    put("[config]\r\nLength=1000\r\n");
    struct stat before {};
    ::stat(NativePath(file()).c_str(), &before);
    TIniFile(file()).WriteInteger("config", "Length", 1000);
    struct stat after {};
    ::stat(NativePath(file()).c_str(), &after);
    // The same inode before and after shows the file was not rewritten; a replacement by a new
    // file would give the name a new inode.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// IniDocument keeps the source bytes, so empty input, stray CRs, an unclosed '[', empty names, NUL
// bytes, a lone byte-order mark and an unfinished GBK character all come back unchanged from
// Bytes().
TEST(IniDocument, ParsesAnyBytesAndGivesThemBackUnchanged) {
    const std::string samples[] = {
        "",
        "\r\n\r",
        "[",
        "[]\n=\n==\n[ ]x\n",
        std::string("\0[a]\0\nk\0=v\0", 12),
        "\xEF\xBB\xBF",
        "[a\x81]\n\x81=\x81",
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(testing::PrintToString(s));
        IniDocument doc(s);
        EXPECT_EQ(doc.Bytes(), s);
    }
    // '[]' opens a section with an empty name and '=empty name' a key with an empty name, and Read
    // still finds them.
    IniDocument doc("[]\n=empty name\n");
    AnsiString value;
    EXPECT_TRUE(doc.Read("", "", value));
    EXPECT_EQ(value, "empty name");
}
