// ConfigIP.ini: read beside the running executable, whatever the current folder; written by Orvane.
// Each case runs the small host program copied into a folder of its own, as a host would sit there.
#include "OrvaneFixture.h"
#include "rtl/GbkText.h"
#include "uGlobal.h"

#include <cstdio>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// QuorlHost is built beside this program.
fs::path buildFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the shell command; the exit status and the output (stdout and stderr).
std::pair<int, std::string> run(const std::string& command) {
    testsupport::ProcessResult result = testsupport::RunProcess({"/bin/sh", "-c", command}, {}, true);
    return {result.status, std::move(result.out)};
}

// KEY=value lines of the host program's output.
std::map<std::string, std::string> parse(const std::string& output) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        std::string line = output.substr(start, end - start);
        if (auto eq = line.find('='); eq != std::string::npos)
            values.emplace(line.substr(0, eq), line.substr(eq + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return values;
}

const std::string kDesignUrl = "http://127.0.0.1:8088/ENT/AppSvr.dll/Bin";

std::string enciphered(const char* utf8) {
    return uGlobal::Encrypt(rtl::Utf8ToGbk(utf8));
}

class ConfigIp : public testing::Test {
protected:
    void SetUp() override { fs::copy_file(buildFolder() / "QuorlHost", hostFolder / "QuorlHost"); }
    // Starts the host program from another folder; that folder holds a ConfigIP.ini of its own that must
    // not be read.
    std::map<std::string, std::string> startHost(const std::string& extraArgs = {}) {
        testsupport::WriteWholeFile(elsewhere / "ConfigIP.ini",
                                    "[ServerAddress]\r\nMainIP=" + enciphered("10.9.9.9") +
                                        "\r\nServerName=" + enciphered("wrong") + "\r\n");
        auto [status, output] = run("cd " + quote(elsewhere.string()) + " && " +
                                    quote((hostFolder / "QuorlHost").string()) + " " + extraArgs);
        EXPECT_EQ(status, 0) << output;
        return parse(output);
    }
    WithoutProxies noProxies;
    testsupport::TempDir hostTemp{"quorl-host"}, elsewhereTemp{"quorl-cwd"};
    fs::path hostFolder = hostTemp.path(), elsewhere = elsewhereTemp.path();
};

TEST_F(ConfigIp, ValuesBesideTheExecutableSetChannelAndConnection) {
    struct Case {
        const char* what;
        std::string file; // empty: no file at all
        std::string url, server, error;
    };
    const std::string section = "[ServerAddress]\r\n";
    const Case cases[] = {
        {"both enciphered",
         section + "MainIP=" + enciphered("192.168.1.20") + "\r\nServerName=" + enciphered("工厂服务器"),
         "http://192.168.1.20/ENT/AppSvr.dll/Bin", "工厂服务器", ""},
        {"address with a port, lower-case hex",
         section + "MainIP=" +
             [] {
                 std::string s = enciphered("erp.example.cn:8099");
                 for (char& c : s)
                     c = char(std::tolower(static_cast<unsigned char>(c)));
                 return s;
             }() +
             "\r\nServerName=" + enciphered("XO_Test"),
         "http://erp.example.cn:8099/ENT/AppSvr.dll/Bin", "XO_Test", ""},
        {"no file", "", "http://127.0.0.1/ENT/AppSvr.dll/Bin", "XO_OrvaneWebS", ""},
        {"no server name key", section + "MainIP=" + enciphered("10.0.0.5"),
         "http://10.0.0.5/ENT/AppSvr.dll/Bin", "XO_OrvaneWebS", ""},
        {"no section", "[Other]\r\nMainIP=" + enciphered("10.0.0.6"), "http://127.0.0.1/ENT/AppSvr.dll/Bin",
         "XO_OrvaneWebS", ""},
        {"empty address", section + "MainIP=\r\nServerName=" + enciphered("XO_Test"), kDesignUrl,
         "XO_OrvaneWebS", "[ServerAddress] MainIP 为空：应为加密后的十六进制文本"},
        {"empty server name", section + "MainIP=" + enciphered("10.0.0.8") + "\r\nServerName=", kDesignUrl,
         "XO_OrvaneWebS", "[ServerAddress] ServerName 为空：应为加密后的十六进制文本"},
        // One digit short: it would decipher silently to another address.
        {"odd number of digits", section + "MainIP=" + enciphered("10.0.0.9").substr(1), kDesignUrl,
         "XO_OrvaneWebS", "[ServerAddress] MainIP 无法解密：十六进制数字的个数为奇数（15 个）"},
        // Plain text of an even length reaches the decipherer, which stops at the first pair that is no hex.
        {"plain address", section + "MainIP=127.0.0.10\r\nServerName=" + enciphered("XO_Test"), kDesignUrl,
         "XO_OrvaneWebS", "[ServerAddress] MainIP 无法解密：'$7.' is not a valid integer value"},
        {"plain server name", section + "MainIP=" + enciphered("10.0.0.7") + "\r\nServerName=XO_OrvaneWeb",
         kDesignUrl, "XO_OrvaneWebS",
         "[ServerAddress] ServerName 无法解密：'$XO' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(hostFolder / "ConfigIP.ini");
        if (!c.file.empty())
            testsupport::WriteWholeFile(hostFolder / "ConfigIP.ini", c.file);
        auto values = startHost();
        EXPECT_EQ(values["URL"], c.url);
        EXPECT_EQ(values["SERVER"], c.server);
        if (c.error.empty()) {
            EXPECT_EQ(values.count("ERROR"), 0u) << values["ERROR"];
            continue;
        }
        // A configuration error starts in Chinese naming the file, the section and the key, and carries the
        // conversion error.
        const std::string& error = values["ERROR"];
        EXPECT_EQ(error,
                  "EConfigError: 配置文件 " + (hostFolder / "ConfigIP.ini").string() + " 的 " + c.error);
    }
}

// Only a missing file means the defaults: anything else in its place, or a file far larger than two keys
// could need, is a configuration error naming the file, and nothing is set.
TEST_F(ConfigIp, AFileThatIsNoConfigurationIsAnError) {
    const fs::path file = hostFolder / "ConfigIP.ini";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string error; // after the file's name
    };
    const Case cases[] = {
        {"a folder", [&] { fs::create_directory(file); }, " 无法读取：这是一个文件夹（Is a directory）"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
         " 无法读取：不是普通文件（Invalid argument）"},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", file); },
         " 无法读取：不是普通文件（Invalid argument）"},
        {"over 64 KiB",
         [&] {
             std::string lines;
             while (lines.size() <= 64 * 1024)
                 lines += "; padding padding padding\r\n";
             testsupport::WriteWholeFile(file, "[ServerAddress]\r\nMainIP=" + enciphered("10.1.1.1") +
                                                   "\r\n" + lines);
         },
         " 超过 64 KiB，不是有效的配置文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        c.make();
        auto values = startHost();
        EXPECT_EQ(values["ERROR"], "EConfigError: 配置文件 " + file.string() + c.error);
        EXPECT_EQ(values["URL"], kDesignUrl);
        EXPECT_EQ(values["SERVER"], "XO_OrvaneWebS");
    }
    // Just under the ceiling is read as ever.
    fs::remove_all(file);
    std::string text = "[ServerAddress]\r\nMainIP=" + enciphered("10.1.1.2") + "\r\n";
    text += "; " + std::string(64 * 1024 - text.size() - 4, 'p') + "\r\n";
    ASSERT_EQ(text.size(), 64u * 1024);
    testsupport::WriteWholeFile(file, text);
    EXPECT_EQ(startHost()["URL"], "http://10.1.1.2/ENT/AppSvr.dll/Bin");
}

// The host's command line: help that says what it does, --url shown as the address the calls go to (not the
// file's), and a wrong argument refused with the reason and exit 2.
TEST_F(ConfigIp, TheHostsCommandLineIsExplainedAndItsUrlShown) {
    testsupport::WriteWholeFile(hostFolder / "ConfigIP.ini",
                                "[ServerAddress]\r\nMainIP=" + enciphered("10.3.3.3") + "\r\n");
    EXPECT_EQ(startHost("--url http://127.0.0.1:9/ENT/AppSvr.dll/Bin")["URL"],
              "http://127.0.0.1:9/ENT/AppSvr.dll/Bin");
    struct Case {
        std::string args;
        int status;
        std::string begins; // the output begins with it
    };
    const Case cases[] = {
        {"--help", 0, "用法：QuorlHost [--url URL]"},
        {"-h --bogus", 0, "用法：QuorlHost [--url URL]"},
        {"--bogus", 2, "未知参数 --bogus\n用法："},
        {"--dataset", 2, "参数 --dataset 缺少值\n用法："},
        {"--limit many", 2, "--limit 应为非负整数，而不是 many\n"},
        {"--param ROLE_KEY", 2, "--param 应为 参数名=值，而不是 ROLE_KEY\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto [status, output] = run(quote((hostFolder / "QuorlHost").string()) + " " + c.args);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(output.rfind(c.begins, 0), 0u) << output;
    }
}

TEST_F(ConfigIp, OrvaneWritesTheFileTheDataModuleReads) {
    const fs::path orvane = ORVANE_EXE;
    testsupport::WriteWholeFile(hostFolder / "ConfigIP.ini", "; kept\r\n[Other]\r\nKey=1\r\n");
    auto [status, output] = run(quote(orvane.string()) + " --write-config " + quote(hostFolder.string()) +
                                " --address 192.168.3.4:8088 --server-name 工厂服务器");
    ASSERT_EQ(status, 0) << output;
    const std::string text = testsupport::ReadWholeFile(hostFolder / "ConfigIP.ini");
    EXPECT_NE(text.find("; kept"), std::string::npos);
    EXPECT_NE(text.find("MainIP=" + enciphered("192.168.3.4:8088")), std::string::npos) << text;
    EXPECT_EQ(text.find("192.168"), std::string::npos) << "the address is stored in clear";
    for (const fs::directory_entry& e : fs::directory_iterator(hostFolder))
        EXPECT_TRUE(e.path().filename() == "ConfigIP.ini" || e.path().filename() == "QuorlHost") << e.path();

    auto values = startHost();
    EXPECT_EQ(values["URL"], "http://192.168.3.4:8088/ENT/AppSvr.dll/Bin");
    EXPECT_EQ(values["SERVER"], "工厂服务器");

    auto [missingStatus, missingOutput] =
        run(quote(orvane.string()) + " --write-config " + quote((hostFolder / "no-such-folder").string()) +
            " --address h");
    EXPECT_NE(missingStatus, 0);
    EXPECT_NE(missingOutput.find("no-such-folder"), std::string::npos) << missingOutput;

    // A ConfigIP.ini that is a link is refused, and what it points to stays as it was.
    testsupport::WriteWholeFile(hostFolder / "elsewhere.ini", "[Other]\r\nKey=1\r\n");
    fs::remove(hostFolder / "ConfigIP.ini");
    fs::create_symlink(hostFolder / "elsewhere.ini", hostFolder / "ConfigIP.ini");
    auto [linkStatus, linkOutput] =
        run(quote(orvane.string()) + " --write-config " + quote(hostFolder.string()) + " --address h");
    EXPECT_NE(linkStatus, 0);
    EXPECT_NE(linkOutput.find("符号链接"), std::string::npos) << linkOutput;
    EXPECT_EQ(testsupport::ReadWholeFile(hostFolder / "elsewhere.ini"), "[Other]\r\nKey=1\r\n");
}

// A host folder GBK cannot name keeps its own file: the host started there reads it rather than the file of
// the folder its lossy GBK spelling names ("dir?") or the defaults, and Orvane writes into it, not there.
TEST_F(ConfigIp, AHostFolderGbkCannotNameKeepsItsOwnFile) {
    const fs::path lossy = hostTemp / "dir?";
    const std::string decoy = "[ServerAddress]\r\nMainIP=" + enciphered("10.6.6.6") + "\r\n";
    fs::create_directory(lossy);
    testsupport::WriteWholeFile(lossy / "ConfigIP.ini", decoy);
    hostFolder = hostTemp / "dir\xF0\x9F\x98\x80";
    fs::create_directory(hostFolder);
    fs::copy_file(buildFolder() / "QuorlHost", hostFolder / "QuorlHost");
    testsupport::WriteWholeFile(hostFolder / "ConfigIP.ini",
                                "[ServerAddress]\r\nMainIP=" + enciphered("10.7.7.7") + "\r\n");
    EXPECT_EQ(startHost()["URL"], "http://10.7.7.7/ENT/AppSvr.dll/Bin");

    fs::remove(hostFolder / "ConfigIP.ini");
    auto [status, output] = run(quote(fs::path(ORVANE_EXE).string()) + " --write-config " +
                                quote(hostFolder.string()) + " --address 192.168.5.6");
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, "已写入 " + (hostFolder / "ConfigIP.ini").string() + "\n");
    EXPECT_EQ(testsupport::ReadWholeFile(lossy / "ConfigIP.ini"), decoy);
    auto values = startHost();
    EXPECT_EQ(values["URL"], "http://192.168.5.6/ENT/AppSvr.dll/Bin");
    EXPECT_EQ(values.count("ERROR"), 0u) << values["ERROR"];
}

TEST_F(ConfigIp, CreationSendsNothingAndTheHostReachesOrvaneByTheFile) {
    const testsupport::TempDir folder("orvane-config");
    orvane::Database database((folder / "orvane.db").string());
    orvane::Server server(database);
    server.Start("127.0.0.1", 0);
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    testsupport::WriteWholeFile(hostFolder / "ConfigIP.ini",
                                "[ServerAddress]\r\nMainIP=" + uGlobal::Encrypt(address) +
                                    "\r\nServerName=" + uGlobal::Encrypt("XO_OrvaneWebS") + "\r\n");
    auto values = startHost();
    EXPECT_EQ(values["URL"], "http://" + address + "/ENT/AppSvr.dll/Bin");
    EXPECT_EQ(server.RequestCount(), 0);
    values = startHost("--dataset cdsGetRoleRights --param ROLE_KEY=1");
    EXPECT_EQ(values["RECORDS"], "4");
    EXPECT_EQ(server.RequestCount(), 1);
    server.Stop();
}

} // namespace
