// The helpers every test stands on: a temporary folder is its run's own and goes without a trace and without
// reaching past its links, the tree's data is found wherever the tree is, whole files and gzip bytes are
// exactly what was asked, and the PostgreSQL programs are where the installed pg_config says.
#include "rtl/Inflate.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

fs::perms permissionsOf(const fs::path& p) {
    return fs::symlink_status(p).permissions() & fs::perms::mask;
}

std::string gunzip(const std::string& packed) {
    std::string out;
    EXPECT_EQ(rtl::InflateBounded(packed, rtl::InflateWrapper::Gzip, 1 << 20, &out).status,
              rtl::InflateResult::Ended);
    return out;
}

} // namespace

TEST(TempDir, EachIsAPrivateFolderOfItsOwn) {
    std::set<fs::path> seen;
    for (int i = 0; i < 20; ++i) {
        const TempDir dir("same-stem");
        EXPECT_TRUE(seen.insert(dir.path()).second) << dir.path();
        EXPECT_TRUE(fs::is_directory(dir.path()));
        EXPECT_TRUE(fs::equivalent(dir.path().parent_path(), fs::temp_directory_path()));
        EXPECT_EQ(dir.path().filename().string().rfind("same-stem-", 0), 0u) << dir.path();
        EXPECT_EQ(permissionsOf(dir.path()), fs::perms::owner_all);
    }
    const TempDir under;
    const TempDir inside("inner", under.path());
    EXPECT_TRUE(fs::equivalent(inside.path().parent_path(), under.path()));
}

// What a test leaves behind (a locked folder, a read-only file) goes with the folder; a link inside is
// removed without touching what it leads to.
TEST(TempDir, GoesWithEverythingInItButNotWhatItsLinksLeadTo) {
    const TempDir outside;
    const fs::path victim = outside / "victim.txt", victimFolder = outside / "folder";
    ASSERT_TRUE(WriteWholeFile(victim, "keep"));
    fs::create_directory(victimFolder);
    fs::permissions(victim, fs::perms::owner_read);
    fs::permissions(victimFolder, fs::perms::owner_read | fs::perms::owner_exec);
    fs::path gone;
    {
        TempDir dir;
        gone = dir.path();
        fs::create_directories(dir / "locked" / "deeper");
        ASSERT_TRUE(WriteWholeFile(dir / "locked" / "deeper" / "file.txt", "x"));
        ASSERT_TRUE(WriteWholeFile(dir / "read-only.txt", "x"));
        fs::permissions(dir / "read-only.txt", fs::perms::owner_read);
        fs::create_symlink(victim, dir / "link-to-file");
        fs::create_directory_symlink(victimFolder, dir / "link-to-folder");
        fs::permissions(dir / "locked" / "deeper", fs::perms::none);
        fs::permissions(dir / "locked", fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(ReadWholeFile(victim), "keep");
    EXPECT_EQ(permissionsOf(victim), fs::perms::owner_read);
    EXPECT_EQ(permissionsOf(victimFolder), fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(victimFolder, fs::perms::owner_all);
}

TEST(TempDir, AReleasedFolderStays) {
    fs::path kept;
    {
        TempDir dir;
        kept = dir.release();
        EXPECT_TRUE(dir.path().empty());
    }
    EXPECT_TRUE(fs::is_directory(kept));
    fs::remove_all(kept);
}

TEST(SourceTree, TheEnvironmentNamesTheTreeAndTheSharedDataIsInIt) {
    const fs::path tree = SourceDir();
    EXPECT_TRUE(fs::exists(tree / "platform" / "testsupport" / "TestFiles.h")) << tree;
    EXPECT_TRUE(fs::is_regular_file(TestDataFile("a-single-label.fp3")));
    EXPECT_EQ(SourceFile("platform/report"), tree / "platform" / "report");
    const ScopedEnv elsewhere("QUORL_SOURCE_DIR", "/elsewhere/quorl");
    EXPECT_EQ(TestDataFile("x.fp3"), fs::path("/elsewhere/quorl/platform/report/tests/data/x.fp3"));
}

TEST(WholeFiles, HoldExactlyTheBytesAndSayWhenTheyCannot) {
    const TempDir dir;
    const std::string bytes("a\0b\r\n\xFF", 6);
    EXPECT_TRUE(WriteWholeFile(dir / "f.bin", bytes));
    EXPECT_EQ(ReadWholeFile(dir / "f.bin"), bytes);
    EXPECT_TRUE(WriteWholeFile(dir / "f.bin", "shorter"));
    EXPECT_EQ(ReadWholeFile(dir / "f.bin"), "shorter");
    EXPECT_FALSE(WriteWholeFile(dir / "missing" / "f.bin", "x"));
    EXPECT_EQ(ReadWholeFile(dir / "missing" / "f.bin"), "");
    EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"f.bin"});
}

TEST(Gzip, IsOneMemberThatInflatesToTheBytes) {
    for (const std::string& plain : {std::string(), std::string("暖白橡木"), std::string(300000, 'x')}) {
        const std::string packed = Gzip(plain);
        ASSERT_GE(packed.size(), 18u);
        EXPECT_EQ(packed.substr(0, 2), "\x1F\x8B");
        EXPECT_EQ(gunzip(packed), plain);
        EXPECT_EQ(gunzip(Gzip(plain, 1)), plain);
    }
}

TEST(Programs, AreFoundOnThePathAndPostgresWherePgConfigSays) {
    const fs::path sh = FindProgram("sh");
    EXPECT_TRUE(fs::is_regular_file(sh)) << sh;
    EXPECT_EQ(sh.filename(), "sh");
    EXPECT_TRUE(FindProgram("no-such-program-anywhere").empty());
    ASSERT_FALSE(FindProgram("pg_config").empty())
        << "pg_config (Debian package libpq-dev) is not on the PATH";
    const fs::path bin = PostgresBinDir();
    for (const char* program : {"initdb", "pg_ctl", "postgres"})
        EXPECT_TRUE(fs::exists(bin / program)) << bin / program;
    const TempDir empty;
    const ScopedEnv path("PATH", empty.path().c_str());
    EXPECT_TRUE(FindProgram("sh").empty());
    EXPECT_TRUE(PostgresBinDir().empty());
}

// A program named as on a command line gets its arguments whole and unsplit; what it writes on each stream
// and its status come back apart.
TEST(Programs, RunByNameGetTheirArgumentsAsTheyAre) {
    const ProcessResult run =
        RunProgram("sh", {"-c", "printf '%s|' \"$@\"; echo 错 >&2; exit 3", "sh", "a b", "*", ""});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "a b|*||");
    EXPECT_EQ(run.err, "错\n");
    EXPECT_EQ(RunProgram("no-such-program-anywhere", {}).status, 127);
}

// What the child does stays in the child; its result, a throw and a signal each come back as its status.
TEST(Children, TellHowTheyEndedAndKeepTheirChangesToThemselves) {
    const ScopedEnv unset("QUORL_CHILD_MARK", nullptr);
    const std::pair<int, std::function<int()>> cases[] = {
        {7, [] { return ::setenv("QUORL_CHILD_MARK", "1", 1) == 0 ? 7 : 1; }},
        {99, []() -> int { throw std::runtime_error("thrown in the child"); }},
        {128 + SIGKILL, [] { return ::raise(SIGKILL); }},
    };
    for (const auto& [status, body] : cases)
        EXPECT_EQ(RunInChild(body), status);
    EXPECT_EQ(std::getenv("QUORL_CHILD_MARK"), nullptr);

    const TempDir dir;
    EXPECT_EQ(RunWithFileSizeLimit(8, [&] { return WriteWholeFile(dir / "big", "more than eight") ? 0 : 5; }),
              5);
    EXPECT_TRUE(WriteWholeFile(dir / "big", "more than eight"));
}
