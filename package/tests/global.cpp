// Shared globals, the two daily files and GUID text.
#include "uGlobal.h"

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "testsupport/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

using namespace uGlobal;

namespace {

namespace fs = std::filesystem;

// Turns the UTF-8 literals in this source into GBK bytes, the form the globals hold, so every
// expectation compares bytes.
std::string gbk(const char* utf8) {
    return rtl::Utf8ToGbk(utf8);
}

// ---- Globals -------------------------------------------------------------------------------------

static_assert(std::is_same_v<decltype(DeBugflg), int32_t>);
// A changed type or week length fails the build rather than a test run.
static_assert(std::is_same_v<decltype(G_iUserID), int32_t>);
static_assert(std::is_same_v<decltype(G_I9), int32_t>);
static_assert(std::is_same_v<decltype(XTVarList), int32_t>);
static_assert(sizeof(G_B0) == 1 && sizeof(G_B9) == 1);
static_assert(std::is_same_v<decltype(G_AppDir), rtl::AnsiString>);
static_assert(std::is_same_v<decltype(G_SS9), rtl::AnsiString>);
static_assert(std::tuple_size_v<decltype(sWeek)> == 7);
static_assert(std::is_same_v<decltype(ZPoint::Name), rtl::AnsiString>);

TEST(Globals, StartEmptyAndZero) {
    // Relies on static initialization alone. The fixtures below set G_AppDir, but their TearDown
    // clears it again, so test order does not matter for these texts.
    for (const rtl::AnsiString* text : {&c_fullname, &c_Company, &G_AppDir, &G_sUserName, &G_sUserPassword,
                                        &Gtoken, &gweb1, &G_S0, &G_S6, &G_SS7, &G_SS9})
        EXPECT_TRUE(text->empty());
    for (int32_t slot : {DeBugflg, JsIni, G_JXSFLG, G_FactID, curFactID, G_iUserID, G_OPKind, XTVarList,
                         gs_Stop, G_I0, G_I5, G_I9})
        EXPECT_EQ(slot, 0);
    for (bool flag : {G_B0, G_B4, G_B9})
        EXPECT_FALSE(flag);
}

TEST(Globals, WeekdayNamesStartOnSundayWithTheCapitalThree) {
    // The names start on Sunday at index 0. Index 3 uses the capital form, not the plain three.
    const char* expected[7] = {"日", "一", "二", "叁", "四", "五", "六"};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(sWeek[i], gbk(expected[i])) << i;
    // The capital three is also checked against raw bytes, so a change in the GBK conversion
    // cannot hide a wrong entry.
    EXPECT_EQ(sWeek[3], "\xC8\xFE");
    EXPECT_NE(sWeek[3], gbk("三"));
}

TEST(Globals, FinalizationEmptiesTheTextsAndLeavesTheSlots) {
    // Finalization empties sWeek, so a copy is kept and restored at the end. Tests that run
    // afterwards still see the seven names.
    const auto week = sWeek;
    G_sUserName = gbk("张三");
    G_SS8 = "x";
    G_I3 = 42;
    G_B2 = true;
    Finalization();
    EXPECT_TRUE(G_sUserName.empty());
    EXPECT_TRUE(G_SS8.empty());
    for (const auto& name : sWeek)
        EXPECT_TRUE(name.empty());
    // Finalization clears only the texts; integer slots and flags keep whatever they held.
    EXPECT_EQ(G_I3, 42);
    EXPECT_TRUE(G_B2);
    // The slot and flag are put back to zero and false as well, so StartEmptyAndZero still holds
    // if it runs later.
    sWeek = week;
    G_I3 = 0;
    G_B2 = false;
}

// ---- Daily files ---------------------------------------------------------------------------------

class DailyFiles : public testing::Test {
protected:
    void SetUp() override {
        m_root = std::make_unique<testsupport::TempDir>("quorl_global");
        // A Chinese folder name checks that G_AppDir is GBK and converted for the system.
        m_appDir = *m_root / "应用";
        fs::create_directories(m_appDir / "logs");
        // Wrlog and CreateIniFile add "logs" right after G_AppDir, so the trailing backslash is
        // required. Dropping it is tried in MissingLogsFolderRaisesAndWritesNothing.
        G_AppDir = rtl::Utf8ToGbk(m_appDir.string()) + "\\";
        // SetClock returns the clock it replaces. The fixture's clock reads m_now, so a test moves
        // time by assigning m_now, and TearDown puts the old clock back.
        m_previousClock = SetClock([this] { return m_now; });
    }
    void TearDown() override {
        SetClock(m_previousClock);
        G_AppDir.clear();
        m_root.reset();
    }

    std::string dailyFile(const char* name) const {
        return testsupport::ReadWholeFile(m_appDir / "logs" / name);
    }
    // Every entry in logs is counted, whatever its kind, so a pipe or a directory counts too.
    size_t fileCount() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(m_appDir / "logs"), fs::directory_iterator()));
    }

    std::unique_ptr<testsupport::TempDir> m_root;
    fs::path m_appDir;
    // This gives file names 20150307.log and 20150307.txt and the stamp "2015-03-07 08:05:09".
    rtl::TDateTime m_now = rtl::EncodeDateTime(2015, 3, 7, 8, 5, 9, 0);
    ClockFunction m_previousClock;
};

TEST_F(DailyFiles, WrlogCreatesTheDaysFileAndAppends) {
    Wrlog("start");
    // Each line is the date, the time, two spaces, a colon, the message and CRLF.
    EXPECT_EQ(dailyFile("20150307.log"), "2015-03-07 08:05:09  :start\r\n");
    // The 500 ms do not show in the stamp. The day is unchanged, so the same file grows.
    m_now = rtl::EncodeDateTime(2015, 3, 7, 17, 0, 1, 500);
    // An empty message still writes a stamped line.
    Wrlog("");
    EXPECT_EQ(dailyFile("20150307.log"), "2015-03-07 08:05:09  :start\r\n"
                                         "2015-03-07 17:00:01  :\r\n");
    EXPECT_EQ(fileCount(), 1u);
}

// Under a file size limit a line that would pass it is refused whole (EFBIG), before any of it is written:
// no half line, and the process is not ended in the middle of one.
TEST_F(DailyFiles, ALineThatWouldPassTheFileSizeLimitIsNotWrittenAtAll) {
    // The limit is set ten bytes above the file's size. The next line needs 22 prefix bytes, 100 x
    // and CRLF, 124 bytes in all, so none of it fits.
    Wrlog("first");
    const auto size = fs::file_size(m_appDir / "logs" / "20150307.log");
    // The lambda returns 0 only for an EFBIG refusal, 1 for another error, and 2 when nothing was
    // refused.
    const int status = testsupport::RunInChild([&] {
        const rlimit limit{size + 10, size + 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            Wrlog(std::string(100, 'x'));
        } catch (const rtl::EInOutError& e) {
            return e.OsError() == EFBIG ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dailyFile("20150307.log"), "2015-03-07 08:05:09  :first\r\n");
    // The limit applied only in the child, so this process appends normally.
    Wrlog("next");
    EXPECT_EQ(dailyFile("20150307.log"), "2015-03-07 08:05:09  :first\r\n2015-03-07 08:05:09  :next\r\n");
    // A line a process died in the middle of (killed from outside) is finished before the next.
    testsupport::WriteWholeFile(m_appDir / "logs" / "20150307.log", "2015-03-07");
    Wrlog("after");
    EXPECT_EQ(dailyFile("20150307.log"), "2015-03-07\r\n2015-03-07 08:05:09  :after\r\n");
    // A cut between the two bytes of the line break is completed, not doubled.
    testsupport::WriteWholeFile(m_appDir / "logs" / "20150307.txt", "half\r");
    // CreateIniFile adds just "\n" here, because the file already ends in "\r".
    CreateIniFile("whole");
    EXPECT_EQ(dailyFile("20150307.txt"), "half\r\nwhole\r\n");
}

TEST_F(DailyFiles, MessagesAreWrittenUnchanged) {
    // Printf directives, an embedded CRLF, GBK text and a tab all pass through verbatim. No
    // formatting is applied to them.
    const std::string messages[] = {"100% %s %d", "line one\r\nline two", gbk("保存订单 W-36 完成"), "\t"};
    std::string expected;
    for (const std::string& m : messages) {
        Wrlog(m);
        expected += "2015-03-07 08:05:09  :" + m + "\r\n";
    }
    EXPECT_EQ(dailyFile("20150307.log"), expected);
}

TEST_F(DailyFiles, CreateIniFileWritesThePlainLineToTheTextFile) {
    CreateIniFile("[Section]");
    CreateIniFile(gbk("名称=值"));
    CreateIniFile("");
    // The text file has no stamp, so an empty message leaves a bare CRLF.
    EXPECT_EQ(dailyFile("20150307.txt"), "[Section]\r\n" + gbk("名称=值") + "\r\n\r\n");
    EXPECT_EQ(fileCount(), 1u);
}

TEST_F(DailyFiles, OneClockReadingChoosesTheFileAndStampsTheLine) {
    // The clock moves past midnight between two readings; the line must still match its file.
    std::vector<rtl::TDateTime> readings = {rtl::EncodeDateTime(2015, 12, 31, 23, 59, 59, 990),
                                            rtl::EncodeDateTime(2016, 1, 1, 0, 0, 0, 10)};
    size_t next = 0;
    // Each clock call returns the next reading and then stays on the last one. next counts the
    // calls.
    SetClock([&] { return readings[std::min(next++, readings.size() - 1)]; });
    Wrlog("midnight");
    EXPECT_EQ(dailyFile("20151231.log"), "2015-12-31 23:59:59  :midnight\r\n");
    EXPECT_FALSE(fs::exists(m_appDir / "logs" / "20160101.log"));
    // One reading means the file name and the stamp share a day. Two readings would stamp 2016
    // into the 2015 file.
    EXPECT_EQ(next, 1u);
    // The clock now gives the second reading, so the new day's file is used.
    CreateIniFile("after");
    EXPECT_EQ(dailyFile("20160101.txt"), "after\r\n");
}

TEST_F(DailyFiles, MissingLogsFolderRaisesAndWritesNothing) {
    fs::remove_all(m_appDir / "logs");
    try {
        Wrlog("lost");
        FAIL() << "no error";
    } catch (const rtl::EInOutError& e) {
        // The folder is missing, so opening fails with ENOENT.
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    EXPECT_THROW(CreateIniFile("lost"), rtl::EInOutError);
    // The folder is not created on the way.
    EXPECT_FALSE(fs::exists(m_appDir / "logs"));
    // Without its backslash the folder name swallows "logs": the same error, nothing created.
    fs::create_directories(m_appDir / "logs");
    // The path now glues the folder's name to "logs", naming a folder that does not exist.
    G_AppDir.pop_back();
    EXPECT_THROW(Wrlog("glued"), rtl::EInOutError);
    EXPECT_EQ(fileCount(), 0u);
}

TEST_F(DailyFiles, ReadOnlyDailyFileRaisesAndKeepsItsLines) {
    Wrlog("first");
    fs::permissions(m_appDir / "logs" / "20150307.log", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_THROW(Wrlog("second"), rtl::EInOutError);
    // A refused write leaves the earlier line intact.
    EXPECT_EQ(dailyFile("20150307.log"), "2015-03-07 08:05:09  :first\r\n");
}

TEST_F(DailyFiles, DayFileThatIsNoRegularFileIsRefusedNotWaitedOn) {
    // A pipe in place of the day's file would block the program until someone read it.
    // Tried in a child that a watchdog ends, so a return of the fault fails instead of hanging.
    ASSERT_EQ(::mkfifo((m_appDir / "logs" / "20150307.log").c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If Wrlog blocks, SIGALRM ends the child. WIFEXITED is then false and the expectation
        // fails.
        alarm(30);
        try {
            Wrlog("blocked");
        } catch (const rtl::EInOutError&) {
            // _exit ends the forked copy without running the test framework's or the statics'
            // shutdown.
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A directory in place of the text file must be refused as well.
    fs::create_directory(m_appDir / "logs" / "20150307.txt");
    EXPECT_THROW(CreateIniFile("line"), rtl::EInOutError);
    // Only the pipe and the directory remain; the refusals created nothing.
    EXPECT_EQ(fileCount(), 2u);
}

TEST_F(DailyFiles, ProcessesSharingTheDaysFileNeverInterleaveWithinALine) {
    // Four writers, each with its own letter and line length, make 600 lines. Any mixing shows as
    // a wrong length or a foreign letter.
    constexpr int processes = 4;
    constexpr int linesEach = 150;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int status = 0;
            try {
                for (int i = 0; i < linesEach; ++i)
                    Wrlog(std::string(3000 + p, static_cast<char>('a' + p)));
            } catch (...) {
                status = 1;
            }
            _exit(status);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream lines(dailyFile("20150307.log"));
    std::string line;
    int count[processes] = {};
    // getline splits at '\n', so each body keeps its '\r'.
    while (std::getline(lines, line)) {
        const std::string prefix = "2015-03-07 08:05:09  :";
        ASSERT_EQ(line.substr(0, prefix.size()), prefix);
        const std::string body = line.substr(prefix.size());
        ASSERT_FALSE(body.empty());
        // The first letter names the writer, and the whole body must then match that writer's line
        // exactly.
        const int p = body[0] - 'a';
        ASSERT_TRUE(p >= 0 && p < processes);
        ASSERT_EQ(body, std::string(3000 + p, static_cast<char>('a' + p)) + "\r");
        ++count[p];
    }
    // Every line must arrive, 150 from each writer.
    for (int p = 0; p < processes; ++p)
        EXPECT_EQ(count[p], linesEach);
}

TEST(DailyFilesClock, TheSystemClockIsUsedByDefault) {
    // Without the fixture the default clock is in place, since DailyFiles restored it in TearDown.
    const testsupport::TempDir dir("quorl_global");
    const fs::path& root = dir.path();
    fs::create_directories(root / "logs");
    G_AppDir = rtl::Utf8ToGbk(root.string()) + "\\";
    const rtl::TDateTime before = rtl::Now();
    Wrlog("now");
    const rtl::TDateTime after = rtl::Now();
    G_AppDir.clear();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "logs"))
        names.insert(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    const std::string name = *names.begin();
    // The call may straddle midnight, so either day's name passes.
    EXPECT_TRUE(name == rtl::FormatDateTime("yyyymmdd", before) + ".log" ||
                name == rtl::FormatDateTime("yyyymmdd", after) + ".log")
        << name;
}

// ---- GUIDs -------------------------------------------------------------------------------------

TEST(Guids, ThirtyTwoUpperCaseHexDigitsEachTimeNew) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        // Each result must be exactly 32 upper-case hex digits.
        const std::string guid = GetGUIDA();
        ASSERT_EQ(guid.size(), 32u) << guid;
        EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF"), std::string::npos) << guid;
        seen.insert(guid);
    }
    // The set reaches 200 only if no GUID repeated.
    EXPECT_EQ(seen.size(), 200u);
}

// ---- The cipher key from the environment ---------------------------------------------------------

// The only test of this program that touches the ciphers, so the environment is still unread here.
TEST(CipherKeySetting, EnvironmentKeyIsReadOnceAndTheHostKeyWins) {
    // A malformed key must stop the ciphers rather than fall back silently; tried in a child so this
    // process still reads the environment afresh below.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The key is shorter than the sixteen-digit keys used below, so the first cipher call must
        // reject it.
        setenv(CipherKeyEnvironmentVariable, "6E2C07D8F13A9B5", 1);
        int status = 1;
        try {
            Encrypt("x");
        } catch (const rtl::EConvertError&) {
            status = 0;
        }
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // This is set before this process's first cipher call, so it is the value that is read.
    setenv(CipherKeyEnvironmentVariable, "0102030405060708", 1);
    const std::string zeros(8, '\0');
    EXPECT_EQ(Encrypt(zeros), "0102030405060708");
    // The environment was already read, so the new value is ignored.
    setenv(CipherKeyEnvironmentVariable, "1111111111111111", 1);
    EXPECT_EQ(Encrypt(zeros), "0102030405060708");
    // A key given by the host overrides the environment key.
    SetCipherKey(DefaultCipherKey);
    EXPECT_EQ(Encrypt(zeros), "6E2C07D8F13A9B52");
    // Clearing the host key goes back to the key first read from the environment, not the later
    // value.
    SetCipherKey(std::nullopt);
    EXPECT_EQ(Decrypt("0102030405060708"), zeros);
    // The variable is removed so later tests do not see it.
    unsetenv(CipherKeyEnvironmentVariable);
}

} // namespace
