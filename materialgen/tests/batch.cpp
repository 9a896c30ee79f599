// The headless mode end to end: the real program on a temporary catalogue.
#include "TempCatalogue.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A run takes each texture's grain flag from the material file it replaces, escapes and all; a texture the
// file does not list, or a record without a flag, has a grain.
TEST(Batch, KeepsTheGrainFlagsOfTheExistingMaterialFile) {
    TempCatalogue dir;
    for (const char* name :
         {"木纹/橡木.jpg", "木纹/Oak.jpg", "木纹/a\"b.jpg", "木纹/New.jpg", "石材/橡木.jpg"})
        dir.file(name);
    testsupport::WriteWholeFile(
        dir.root() / "xtMaterial.txt",
        R"({"IN":"DI8 Material","PA":[{"P":"texture\\木纹\\橡木.jpg","N":"橡木","G":"N"},)"
        R"({"P" : "texture\\木纹\\a\"b.jpg","N":"x}{","G":"N"},{"P":"texture\\木纹\\Oak.jpg","G":"Y"},)"
        R"({"P":"texture\\石材\\橡木.jpg"}]})");
    const Result r = run("--batch --dir '" + dir.root().string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = dir.read(dir.root() / "xtMaterial.txt");
    const std::pair<const char*, const char*> expected[] = {
        {R"(木纹\\橡木.jpg")", "N"}, {R"(木纹\\a\"b.jpg")", "N"}, {R"(木纹\\Oak.jpg")", "Y"},
        {R"(木纹\\New.jpg")", "Y"},  {R"(石材\\橡木.jpg")", "Y"},
    };
    for (const auto& [path, grain] : expected) {
        const size_t at = text.find(path);
        ASSERT_NE(at, std::string::npos) << path << "\n" << text;
        EXPECT_EQ(text.substr(text.find("\"G\":", at) + 4, 3), std::string("\"") + grain + "\"") << path;
    }
}

// Scripts and servers start the batch program over and over: it loads no Qt library, which would cost more
// than its scan. The dynamic loader lists what the program needs without running it.
TEST(Batch, TheProgramLoadsNoQtLibrary) {
    const testsupport::ProcessResult r =
        testsupport::RunProcess({"/usr/bin/env", "LD_TRACE_LOADED_OBJECTS=1", SARNIC_EXE, "--batch"});
    EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("libQt"), std::string::npos) << r.out;
}

TEST(Batch, SaysWhatItLeavesOutAndTakesTheFolderAsNamed) {
    TempCatalogue dir;
    // The folder's Linux name holds a backslash: it is that folder, not "back" and "slash" below it.
    const auto root = dir.root() / "back\\slash";
    std::filesystem::create_directories(root / "texture" / "W");
    testsupport::WriteWholeFile(root / "texture" / "W" / "a.jpg", "x");
    testsupport::WriteWholeFile(root / "texture" / "W" / "b\xF0\x9F\x98\x80.jpg", "x");
    std::filesystem::create_directories(root / "texture" / "C\\D");
    // Bytes that are no character at all are shown as such, not printed raw.
    testsupport::WriteWholeFile(root / "texture" / "W" / "c\xFF\x80.jpg", "x");
    const Result r = run("--batch --dir '" + root.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, (root / "xtMaterial.txt").string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(root / "texture" / "W" / "texture.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.root() / "back"));
    for (const char* name :
         {"\"texture/C\\D\"", "\"texture/W/b\xF0\x9F\x98\x80.jpg\"", "\"texture/W/c\\xFF\\x80.jpg\""})
        EXPECT_NE(r.err.find(std::string("Sarnic：未收入 ") + name +
                             "：名称含有系统代码页（GBK）无法表示的字符或反斜杠\n"),
                  std::string::npos)
            << name << "\n"
            << r.err;
}

TEST(Batch, LinksInTheCatalogueAreReportedAndLeftAlone) {
    TempCatalogue dir;
    const auto victim = dir.root() / "profile";
    testsupport::WriteWholeFile(victim, "export PATH\n");
    dir.folder("W");
    std::filesystem::create_symlink(victim, dir.texture("W/texture.ini"));
    const Result r = run("--batch --dir '" + dir.root().string() + "'");
    EXPECT_EQ(r.exitCode, 1);
    const std::string link = dir.texture("W/texture.ini").string();
    EXPECT_EQ(r.err, "Sarnic：未写入任何文件：" + link + " 是符号链接，程序不经由链接写入\n");
    EXPECT_EQ(dir.read(victim), "export PATH\n");

    // A category folder that is a link is named as the link, not its settings file.
    TempCatalogue linked;
    linked.file("W/a.jpg");
    std::filesystem::create_directories(linked.root() / "elsewhere");
    std::filesystem::create_symlink(linked.root() / "elsewhere", linked.texture("L"));
    const Result l = run("--batch --dir '" + linked.root().string() + "'");
    EXPECT_EQ(l.exitCode, 1);
    EXPECT_EQ(l.err, "Sarnic：未写入任何文件：" + linked.texture("L").string() +
                         " 是符号链接，程序不经由链接写入\n");
    EXPECT_FALSE(std::filesystem::exists(linked.root() / "elsewhere" / "texture.ini"));
}

// A catalogue folder GBK cannot name is refused in Chinese, its stray byte shown as such.
TEST(Batch, AFolderGbkCannotNameIsRefusedInChinese) {
    TempCatalogue dir;
    const auto root = dir.root() / "cat\xFF";
    std::filesystem::create_directories(root / "texture" / "W");
    const Result r = run("--batch --dir '" + root.string() + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Sarnic：文件夹 \"" + (dir.root() / "cat").string() +
                         "\\xFF\" 的名称含有系统代码页（GBK）无法表示的字符，不能用作材质目录\n");
    EXPECT_FALSE(std::filesystem::exists(root / "xtMaterial.txt"));
}

TEST(Batch, FailuresGoToStandardErrorWithAnExitCode) {
    TempCatalogue dir;
    std::filesystem::create_directories(dir.root() / "xtMaterial.txt" / "blocked");
    const Result blocked = run("--batch --dir '" + dir.root().string() + "'");
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.out.empty());
    const std::string file = (dir.root() / "xtMaterial.txt").string();
    EXPECT_EQ(blocked.err,
              "Sarnic：未写入任何文件：" + file + " 无法写入，这是一个文件夹（Is a directory）\n");

    EXPECT_EQ(run("--batch --dir /no/such/folder").exitCode, 1);

    // A folder GBK cannot name: refused, rather than written to the folder its lossy name points at.
    TempCatalogue unnamed;
    const auto emoji = unnamed.root() / "x\xF0\x9F\x98\x80";
    std::filesystem::create_directories(emoji / "texture" / "W");
    testsupport::WriteWholeFile(emoji / "texture" / "W" / "a.jpg", "x");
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

// The command line answers in Chinese like the rest of the suite: usage on standard output for help, and
// on standard error after the line that says what was wrong.
TEST(Batch, CommandLineSpeaksChinese) {
    struct Case {
        const char* args;
        int exitCode;
        const char* out; // what standard output begins with
        const char* err; // what standard error begins with
    };
    const Case cases[] = {
        {"--help", 0, "用法：\n  Sarnic\n", ""},
        {"-h --bogus", 0, "用法：\n", ""},
        {"--bogus --help", 2, "", "Sarnic：未知参数 --bogus\n用法：\n"},
        {"texture", 2, "", "Sarnic：未知参数 texture\n用法：\n"},
        {"--batch --dir", 2, "", "Sarnic：参数 --dir 缺少值\n用法：\n"},
        {"--dir /tmp", 2, "", "Sarnic：--dir 需要 --batch；窗口总是使用程序所在的文件夹\n"},
        {"--batch --dir /no/such/folder", 1, "", "Sarnic：文件夹 \"/no/such/folder\" 不存在\n"},
        {"--dir /no/such/folder --batch", 1, "", "Sarnic：文件夹 \"/no/such/folder\" 不存在\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out.substr(0, std::string(c.out).size()), c.out) << r.out;
        EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << r.err;
        EXPECT_EQ(r.out.empty(), !*c.out) << r.out;
        EXPECT_EQ(r.err.empty(), !*c.err) << r.err;
    }
    const std::string exe = std::string("'") + SARNIC_EXE + "'";
    testsupport::ProcessResult noDisplay = testsupport::RunProcess(
        {"/bin/sh", "-c", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + exe});
    EXPECT_EQ(noDisplay.status, 2);
    EXPECT_EQ(noDisplay.err.rfind(
                  "Sarnic：没有可显示窗口的显示器；不开窗口的 “Sarnic --batch” 无需显示器\n用法：", 0),
              0u)
        << noDisplay.err;
}

namespace {

// Folders a user cannot list: permissions do not stop root, so as root the program runs as nobody, in a
// catalogue everyone may write to.
std::string asUserWithPermissions(const std::filesystem::path& root) {
    if (::geteuid() != 0)
        return {};
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_directory())
            std::filesystem::permissions(e.path(), std::filesystem::perms::all);
    std::filesystem::permissions(root, std::filesystem::perms::all);
    return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
}

Result runAs(const std::string& prefix, const std::filesystem::path& root) {
    // run() quotes the program itself; the prefix goes in front of the whole command.
    const testsupport::TempDir errors("sarnic_batch_err");
    const auto errFile = errors / "err.txt";
    const std::string cmd =
        prefix + "'" + SARNIC_EXE + "' --batch --dir '" + root.string() + "' 2>'" + errFile.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, testsupport::ReadWholeFile(errFile)};
}

} // namespace

// A catalogue it could not read completely is never written: an existing material file would lose the
// textures it could not see. Only a texture folder that is there and empty gives an empty catalogue.
TEST(Batch, FoldersItCannotReadWriteNothing) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const TempCatalogue&)> arrange;
        std::string folder; // below the catalogue folder
        std::string words;  // the line that names the folder
        bool unlistable;    // needs permissions (runs as nobody under root)
    };
    const Case cases[] = {
        {"texture missing", [](const TempCatalogue& d) { fs::remove_all(d.root() / "texture"); }, "texture",
         "材质文件夹 \"%\" 无法读取：文件或文件夹不存在（No such file or directory）", false},
        {"texture a dangling link",
         [](const TempCatalogue& d) {
             fs::remove_all(d.root() / "texture");
             fs::create_symlink(d.root() / "gone", d.root() / "texture");
         },
         "texture", "材质文件夹 \"%\" 无法读取：文件或文件夹不存在（No such file or directory）", false},
        {"texture a plain file",
         [](const TempCatalogue& d) {
             fs::remove_all(d.root() / "texture");
             testsupport::WriteWholeFile(d.root() / "texture", "x");
         },
         "texture", "材质文件夹 \"%\" 无法读取：不是文件夹（Not a directory）", false},
        {"texture unreadable", [](const TempCatalogue& d) { ::chmod((d.root() / "texture").c_str(), 0); },
         "texture", "材质文件夹 \"%\" 无法读取：没有权限（Permission denied）", true},
        {"a category unreadable", [](const TempCatalogue& d) { ::chmod(d.texture("W").c_str(), 0); },
         "texture/W", "无法列出文件夹 \"%\"：没有权限（Permission denied）", true},
        {"a category a dangling link",
         [](const TempCatalogue& d) { fs::create_symlink(d.root() / "gone", d.texture("U")); }, "texture/U",
         "无法列出文件夹 \"%\"：文件或文件夹不存在（No such file or directory）", false},
        {"a category a loop of links",
         [](const TempCatalogue& d) { fs::create_symlink("U", d.texture("U")); }, "texture/U",
         "无法列出文件夹 \"%\"：符号链接形成循环（Too many levels of symbolic links）", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempCatalogue dir;
        dir.file("W/a.jpg");
        dir.file("V/b.jpg");
        const std::string old = R"({"IN":"DI8 Material","PA":[{"P":"texture\\W\\a.jpg"}]})";
        testsupport::WriteWholeFile(dir.root() / "xtMaterial.txt", old);
        const std::string prefix = c.unlistable ? asUserWithPermissions(dir.root()) : std::string();
        c.arrange(dir);
        const Result r = runAs(prefix, dir.root());
        ::chmod((dir.root() / "texture").c_str(), 0755);
        ::chmod(dir.texture("W").c_str(), 0755);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        std::string line = c.words;
        line.replace(line.find('%'), 1, (dir.root() / c.folder).string());
        EXPECT_EQ(r.err, "Sarnic：" + line + "\nSarnic：材质目录没有读全，未写入任何文件\n");
        EXPECT_EQ(dir.read(dir.root() / "xtMaterial.txt"), old);
        EXPECT_FALSE(fs::exists(dir.texture("V/texture.ini")));
    }

    TempCatalogue empty;
    testsupport::WriteWholeFile(empty.root() / "xtMaterial.txt", "old");
    const Result r = run("--batch --dir '" + empty.root().string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(empty.read(empty.root() / "xtMaterial.txt").ends_with(R"("PA":[]})"));
}

namespace {

// A catalogue of many categories with one texture each: a create writes and syncs a settings file in every
// one, which takes far longer than a test needs to see it under way.
void manyCategories(const TempCatalogue& dir, int count) {
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "c%05d", i);
        dir.file(std::string(name) + "/a.jpg");
    }
}

// The hidden temporaries of the file layer anywhere below `root`, by folder.
std::map<std::filesystem::path, int> temporaries(const std::filesystem::path& root) {
    std::map<std::filesystem::path, int> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().filename().string().rfind(".~", 0) == 0)
            ++found[e.path().parent_path()];
    return found;
}

int settingsFiles(const TempCatalogue& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.root() / "texture"))
        n += e.path().filename() == "texture.ini";
    return n;
}

std::unique_ptr<testsupport::BackgroundProcess> startBatch(const TempCatalogue& dir,
                                                           const testsupport::TempDir& logs) {
    return std::make_unique<testsupport::BackgroundProcess>(
        std::vector<std::string>{SARNIC_EXE, "--batch", "--dir", dir.root().string()},
        logs.path() / "out.txt", logs.path() / "err.txt");
}

} // namespace

// SIGTERM, SIGINT and SIGHUP in the middle of a create: 128 + the signal, a Chinese line, no temporary left
// and every file as it was.
TEST(Batch, AStopSignalInTheMiddleOfACreateChangesNothing) {
    TempCatalogue dir;
    testsupport::TempDir logs;
    manyCategories(dir, 500);
    const std::string oldMaterial = "{\"IN\":\"old\",\"PA\":[]}";
    const std::string oldSettings = "[config]\r\nAlpha=35\r\n";
    dir.file("c00000/texture.ini", oldSettings);
    testsupport::WriteWholeFile(dir.root() / "xtMaterial.txt", oldMaterial);
    for (const auto& [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        auto create = startBatch(dir, logs);
        // Under way: the third category's settings file is being written.
        ASSERT_TRUE(create->waitFor([&] { return !temporaries(dir.texture("c00002")).empty(); }));
        EXPECT_EQ(create->stop(sig), 128 + sig);
        EXPECT_EQ(dir.read(logs.path() / "err.txt"),
                  std::string("Sarnic：收到 ") + name +
                      "，已停止；写到一半的临时文件已删除，原有文件没有改动。\n");
        EXPECT_TRUE(temporaries(dir.root()).empty());
        EXPECT_EQ(dir.read(dir.root() / "xtMaterial.txt"), oldMaterial);
        EXPECT_EQ(dir.read(dir.texture("c00000/texture.ini")), oldSettings);
        EXPECT_EQ(settingsFiles(dir), 1);
    }
}

// kill -9 in the middle of a create: at most one hidden temporary beside each file it had begun, every old
// file intact; the next create that writes those files removes them.
TEST(Batch, AfterKillTheNextCreateRemovesWhatWasLeft) {
    TempCatalogue dir;
    testsupport::TempDir logs;
    manyCategories(dir, 500);
    const std::string oldMaterial = "{\"IN\":\"old\",\"PA\":[]}";
    testsupport::WriteWholeFile(dir.root() / "xtMaterial.txt", oldMaterial);
    auto create = startBatch(dir, logs);
    ASSERT_TRUE(create->waitFor([&] { return !temporaries(dir.texture("c00002")).empty(); }));
    EXPECT_EQ(create->stop(SIGKILL), 128 + SIGKILL);
    const auto left = temporaries(dir.root());
    EXPECT_GE(left.size(), 3u);
    for (const auto& [folder, count] : left)
        EXPECT_EQ(count, 1) << folder;
    EXPECT_EQ(dir.read(dir.root() / "xtMaterial.txt"), oldMaterial);
    EXPECT_EQ(settingsFiles(dir), 0);
    // The categories it had not reached go, so the next create is short; it writes the others again.
    for (const auto& e : std::filesystem::directory_iterator(dir.root() / "texture"))
        if (!left.count(e.path()))
            std::filesystem::remove_all(e.path());
    const Result again = run("--batch --dir '" + dir.root().string() + "'");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(temporaries(dir.root()).empty());
    EXPECT_EQ(settingsFiles(dir), int(left.size()));
}

// Two batch runs on one catalogue at once: the later waits for the earlier, so both write every settings
// file and the material file, and no temporary is left. Several rounds, as the two meet at different points;
// the first creates the files, the others replace them.
TEST(Batch, TwoRunsOnOneCatalogueAtOnceBothFinish) {
    TempCatalogue dir;
    testsupport::TempDir logs;
    manyCategories(dir, 60);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<testsupport::BackgroundProcess> runs[2];
        for (int i = 0; i < 2; ++i)
            runs[i] = std::make_unique<testsupport::BackgroundProcess>(
                std::vector<std::string>{SARNIC_EXE, "--batch", "--dir", dir.root().string()},
                logs.path() / ("out" + std::to_string(i) + ".txt"),
                logs.path() / ("err" + std::to_string(i) + ".txt"));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(runs[i]->wait(), 0) << dir.read(logs.path() / ("err" + std::to_string(i) + ".txt"));
        EXPECT_TRUE(temporaries(dir.root()).empty());
        EXPECT_EQ(settingsFiles(dir), 60);
        EXPECT_TRUE(dir.read(dir.root() / "xtMaterial.txt").ends_with("}]}"));
    }
}
