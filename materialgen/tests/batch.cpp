// The headless mode end to end: the real program on a temporary catalogue.
#include "TempCatalogue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace {

struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

// The arguments as a shell would take them from a command line (quotes and all).
Result run(const std::string& args) {
    testsupport::ProcessResult r =
        testsupport::RunProcess({"/bin/sh", "-c", std::string("'") + SARNIC_EXE + "' " + args});
    return {r.status, std::move(r.out), std::move(r.err)};
}

std::string escapedOrgUrl() {
    std::string url;
    for (char c : std::string(QUORL_ORG_URL))
        url += c == '/' ? std::string("\\/") : std::string(1, c);
    return url;
}

} // namespace

TEST(Batch, WritesEverySettingsFileAndTheMaterialFile) {
    TempCatalogue dir;
    dir.file("木纹/橡木.JPG");
    dir.file("木纹/texture.ini", "[config]\r\nAlpha=35\r\n[keep]\r\nme=1\r\n");
    dir.folder("Empty");
    const Result r = run("--batch --dir '" + dir.root().string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, (dir.root() / "xtMaterial.txt").string() + "\n");
    EXPECT_EQ(dir.read(dir.root() / "xtMaterial.txt"),
              std::string(R"({"IN":"DI8 Material","CM":")") + escapedOrgUrl() +
                  R"(","NO":"20141001","PA":[{"P":"texture\\木纹\\橡木.jpg","A":0.35,"H":1000,"W":1000,)"
                  R"("N":"橡木","C":"橡木","G":"Y"}]})");
    EXPECT_EQ(dir.read(dir.texture("木纹/texture.ini")),
              "[config]\r\nAlpha=35\r\nLength=1000\r\nWidth=1000\r\n[keep]\r\nme=1\r\n");
    EXPECT_EQ(dir.read(dir.texture("Empty/texture.ini")),
              "[config]\r\nLength=1000\r\nWidth=1000\r\nAlpha=100\r\n");
}

TEST(Batch, SaysWhatItLeavesOutAndTakesTheFolderAsNamed) {
    TempCatalogue dir;
    // The folder's Linux name holds a backslash: it is that folder, not "back" and "slash" below it.
    const auto root = dir.root() / "back\\slash";
    std::filesystem::create_directories(root / "texture" / "W");
    std::ofstream(root / "texture" / "W" / "a.jpg") << "x";
    std::ofstream(root / "texture" / "W" / "b\xF0\x9F\x98\x80.jpg") << "x";
    std::filesystem::create_directories(root / "texture" / "C\\D");
    const Result r = run("--batch --dir '" + root.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, (root / "xtMaterial.txt").string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(root / "texture" / "W" / "texture.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.root() / "back"));
    for (const char* name : {"\"texture/C\\D\"", "\"texture/W/b\xF0\x9F\x98\x80.jpg\""})
        EXPECT_NE(r.err.find(std::string("Sarnic: left out ") + name), std::string::npos) << name << "\n"
                                                                                          << r.err;
}

TEST(Batch, LinksInTheCatalogueAreReportedAndLeftAlone) {
    TempCatalogue dir;
    const auto victim = dir.root() / "profile";
    std::ofstream(victim) << "export PATH\n";
    dir.folder("W");
    std::filesystem::create_symlink(victim, dir.texture("W/texture.ini"));
    const Result r = run("--batch --dir '" + dir.root().string() + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(
        r.err.find("Unable to write to " + dir.texture("W/texture.ini").string() + ": it is a symbolic link"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(dir.read(victim), "export PATH\n");
}

TEST(Batch, FailuresGoToStandardErrorWithAnExitCode) {
    TempCatalogue dir;
    std::filesystem::create_directories(dir.root() / "xtMaterial.txt" / "blocked");
    const Result blocked = run("--batch --dir '" + dir.root().string() + "'");
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.out.empty());
    EXPECT_EQ(blocked.err.rfind("Sarnic: " + (dir.root() / "xtMaterial.txt").string() + ": ", 0), 0u)
        << blocked.err;

    EXPECT_EQ(run("--batch --dir /no/such/folder").exitCode, 1);

    // A folder GBK cannot name: refused, rather than written to the folder its lossy name points at.
    TempCatalogue unnamed;
    const auto emoji = unnamed.root() / "x\xF0\x9F\x98\x80";
    std::filesystem::create_directories(emoji / "texture" / "W");
    std::ofstream(emoji / "texture" / "W" / "a.jpg") << "x";
    std::filesystem::create_directories(unnamed.root() / "x?");
    const Result lossy = run("--batch --dir '" + emoji.string() + "'");
    EXPECT_EQ(lossy.exitCode, 1);
    EXPECT_NE(lossy.err.find("GBK"), std::string::npos) << lossy.err;
    EXPECT_FALSE(std::filesystem::exists(unnamed.root() / "x?" / "xtMaterial.txt"));
    EXPECT_FALSE(std::filesystem::exists(emoji / "xtMaterial.txt"));
    EXPECT_EQ(run("--dir /tmp").exitCode, 2); // the window never takes another folder
    EXPECT_EQ(run("--bogus").exitCode, 2);

    // The window without a display: a hint at the headless mode instead of Qt's abort.
    const std::string exe = std::string("'") + SARNIC_EXE + "'";
    const int noDisplay =
        std::system(("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + exe + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(noDisplay));
    EXPECT_EQ(WEXITSTATUS(noDisplay), 2);
}
