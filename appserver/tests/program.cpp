// Orvane as an administrator starts it: the command line of the README, a clean stop on SIGTERM, and a
// clear refusal of a database it cannot open.
#include "Dealers.h"
#include "OrvaneFixture.h"
#include "uDM.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Orvane as a child process with its output on a pipe.
class Child {
public:
    // Forks and, in the child, points stdout and stderr at the pipe's write end, then runs the
    // Orvane program that sits in the same folder as the running test binary, found through
    // /proc/self/exe. The parent keeps only the read end, so every later read of the child's
    // output goes through waitFor.
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        m_pid = fork();
        if (m_pid == 0) {
            // Both streams share one pipe, so `output` holds messages and errors in the order the
            // child wrote them.
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            args.insert(args.begin(), (fs::read_symlink("/proc/self/exe").parent_path() / "Orvane").string());
            testsupport::ExecArgv(args);
        }
        // The parent must drop its copy of the write end: a read on the pipe returns 0 only once
        // every write end is closed, so without this waitFor would never see the child's output
        // end.
        close(fds[1]);
        m_out = fds[0];
    }
    // A child still running is killed and reaped here. The check on m_exited keeps a child already
    // reaped by exitStatus from being signalled by a pid that may no longer be its own.
    ~Child() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }
    // Reads output until `text` shows or the child closes its output; at most `seconds`.
    bool waitFor(const std::string& text, int seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (output.find(text) == std::string::npos) {
            // The time left is worked out again on each round, so several short reads together
            // still stay within `seconds`.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_out, POLLIN, 0};
            // poll returns 0 when the time left has passed with nothing to read.
            if (poll(&p, 1, int(left.count())) <= 0)
                return false;
            char buf[4096];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return output.find(text) != std::string::npos;
            output.append(buf, std::size_t(n));
        }
        return true;
    }
    // The exit status, waiting at most `seconds`; -1 when it did not end.
    int exitStatus(int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                // Once the child is reaped, this reads what is left on the pipe until the pipe
                // ends or one second passes, unless that byte shows up first.
                waitFor("\x01", 1); // collect what is left
                // A normal exit gives its code, and a signal gives 128 plus its number, as a shell
                // reports it: SIGKILL, 9, gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    pid_t pid() const { return m_pid; }
    // Everything read from the child so far, kept across calls to waitFor and exitStatus.
    std::string output;

private:
    pid_t m_pid = -1;
    int m_out = -1;
    // Set only by exitStatus once waitpid has reaped the child.
    bool m_exited = false;
};

TEST(OrvaneProgram, ServesFromTheCommandLineAndStopsCleanly) {
    const WithoutProxies noProxies;
    const testsupport::TempDir folder("orvane-program");
    const int port = testsupport::FreeLoopbackPort();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    Child orvane({"--db", (folder / "orvane.db").string(), "--create", "--sample-data", "--listen", listen,
                  "--log", (folder / "orvane.log").string(), "--server-name", "XO_Factory"});
    // The service path showing in the output is taken as the sign that the child is listening.
    ASSERT_TRUE(orvane.waitFor("/ENT/AppSvr.dll/Bin", 20)) << orvane.output;
    EXPECT_TRUE(fs::exists(folder / "orvane.db"));

    rtl::TComponent owner;
    auto* dm = new uDM::TfDM(&owner);
    dm->ROChannel->TargetURL = "http://" + listen + "/ENT/AppSvr.dll/Bin";
    dm->RODataSnapConnection1->ServerName = "XO_Factory";
    dm->ClientDataSet1->Open();
    EXPECT_EQ(dm->ClientDataSet1->RecordCount(), 3);
    dm->cdsRMethod->Open();
    EXPECT_EQ(dm->cdsRMethod->FieldByName("SERVER_NAME").AsString(), "XO_Factory");
    EXPECT_EQ(orvane.output.find("警告"), std::string::npos) << orvane.output;

    // Asks for a clean stop. Exit code 0 shows the server ended by itself rather than being
    // killed.
    kill(orvane.pid(), SIGTERM);
    EXPECT_EQ(orvane.exitStatus(20), 0) << orvane.output;
    const std::string log = testsupport::ReadWholeFile(folder / "orvane.log");
    // The log is read only after the child has exited, so each request's line is already written:
    // provider, status, rows.
    EXPECT_NE(log.find(" pJxs 200 rows=3 bytes="), std::string::npos) << log;
    EXPECT_NE(log.find(" dpRemoteMethod 200 rows=1 bytes="), std::string::npos) << log;
}

TEST(OrvaneProgram, WarnsOutsideLoopbackAndListensOnIpv6) {
    const WithoutProxies noProxies;
    const testsupport::TempDir folder("orvane-listen");
    const std::string db = (folder / "orvane.db").string();
    {
        // This runs in a block of its own, so the first child has stopped and its pipe is closed
        // before the second opens the same database.
        Child open({"--db", db, "--create", "--listen",
                    "0.0.0.0:" + std::to_string(testsupport::FreeLoopbackPort())});
        ASSERT_TRUE(open.waitFor("/ENT/AppSvr.dll/Bin", 20)) << open.output;
        EXPECT_NE(open.output.find("任何人都能读取"), std::string::npos) << open.output;
        kill(open.pid(), SIGTERM);
        EXPECT_EQ(open.exitStatus(20), 0);
    }
    // Tries to bind [::1] with port 0 (the zeroed address). Where that fails, the IPv6 part is
    // left out rather than failing the test.
    int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_loopback;
    bool ipv6 = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
    close(probe);
    if (ipv6) {
        const int port = testsupport::FreeLoopbackPort();
        // There is no --create here: the file made by the first child is opened again, without
        // sample data.
        Child v6({"--db", db, "--listen", "[::1]:" + std::to_string(port)});
        ASSERT_TRUE(v6.waitFor("/ENT/AppSvr.dll/Bin", 20)) << v6.output;
        EXPECT_EQ(v6.output.find("警告"), std::string::npos) << v6.output;
        rtl::TComponent owner;
        auto* dm = new uDM::TfDM(&owner);
        dm->ROChannel->TargetURL = "http://[::1]:" + std::to_string(port) + "/ENT/AppSvr.dll/Bin";
        dm->qryExec->Open();
        EXPECT_EQ(dm->qryExec->RecordCount(), 6); // every table, empty without --sample-data
        kill(v6.pid(), SIGTERM);
        EXPECT_EQ(v6.exitStatus(20), 0);
    }
}

// Each case must end by itself (not -1) with a nonzero code, and its output must name the cause.
// Across all cases, the password in the PostgreSQL URL must never be printed.
TEST(OrvaneProgram, RefusesWhatItCannotUse) {
    const testsupport::TempDir folder("orvane-refuse");
    struct Case {
        std::vector<std::string> args;
        std::string named; // the output must name it
    };
    // Holds a loopback port open, so the second case's --listen on it cannot bind.
    const testsupport::LoopbackSocket busy(true);
    const Case cases[] = {
        {{"--db", (folder / "missing" / "orvane.db").string(), "--listen", "127.0.0.1:0"}, "missing"},
        {{"--db", (folder / "unserved.db").string(), "--create", "--listen",
          "127.0.0.1:" + std::to_string(busy.port())},
         "无法在 127.0.0.1:" + std::to_string(busy.port()) + " 上监听"},
        {{"--db", (folder / "typo.db").string(), "--listen", "127.0.0.1:0"}, "--create"},
        {{"--listen", "::1:8088"}, "::1:8088"},
        {{"--workers", "0"}, "--workers"},
        {{"--listen", "nowhere"}, "nowhere"},
        {{"--db"}, "--db"},
        {{"--bogus"}, "--bogus"},
        {{"--write-config", folder.path().string()}, "--address"},
        {{"--db", (folder / "new.db").string(), "--sample-data", "--listen", "127.0.0.1:0"},
         "需要同时给出 --create"},
        {{"--db", (folder / "some.db").string(), "--listen", "127.0.0.1:0"},
         "缺少数据表 applet_rights、dealers"},
        {{"--db", "postgresql://orvane@127.0.0.1:1/x?sslmode=disable&password=geheim", "--listen",
          "127.0.0.1:0"},
         "password=***"},
    };
    // A file with only some of the tables, made by hand.
    sqlite3* some = nullptr;
    // This must be made before the loop. It holds four of the tables, so the case that opens it
    // expects applet_rights and dealers to be named as missing.
    ASSERT_EQ(sqlite3_open((folder / "some.db").string().c_str(), &some), SQLITE_OK);
    sqlite3_exec(some,
                 "CREATE TABLE role_rights (x); CREATE TABLE regions (x); CREATE TABLE factories (x); "
                 "CREATE TABLE role_dealers (x)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(some);
    for (const Case& c : cases) {
        Child orvane(c.args);
        // -1 would mean the child was still running after 20 s. The drain after it makes sure the
        // whole message is in `output`.
        int status = orvane.exitStatus(20);
        orvane.waitFor("\x01", 1);
        EXPECT_NE(status, 0) << c.named;
        EXPECT_NE(status, -1) << c.named;
        EXPECT_NE(orvane.output.find(c.named), std::string::npos) << orvane.output;
        EXPECT_EQ(orvane.output.find("geheim"), std::string::npos) << orvane.output;
    }
    // A failed start leaves nothing that was not there.
    for (const char* name : {"new.db", "unserved.db", "unserved.db-wal", "unserved.db-shm"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
}

// The operator's check names what the schema's checks cannot see in SQLite: a GBK string past its width.
TEST(OrvaneProgram, ChecksADatabaseForValuesThatDoNotFit) {
    const testsupport::TempDir folder("orvane-check");
    const std::string db = (folder / "orvane.db").string();
    // Creates the database through the library itself, so the first --check has a file to look at
    // with nothing wrong in it.
    orvane::Database(db, {true, true, 1}).ExecScript("SELECT 1");
    Child clean({"--db", db, "--check"});
    EXPECT_EQ(clean.exitStatus(20), 0) << clean.output;
    EXPECT_NE(clean.output.find("检查完毕：没有发现问题"), std::string::npos) << clean.output;

    // 61 Chinese characters: 122 bytes in GBK, in a field of 120, written by a tool of the operator's.
    sqlite3* tool = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &tool), SQLITE_OK);
    // zeroblob(61) has 61 zero bytes, and its hex is 122 zeros, that is 61 "00" pairs. Each pair
    // becomes one 报, two bytes in GBK, so the field gets 122 bytes against its width of 120.
    EXPECT_EQ(
        sqlite3_exec(tool,
                     "UPDATE applet_rights SET APPLET_DISCRIPTION = replace(hex(zeroblob(61)), '00', '报') "
                     "WHERE APPLET_KEY = 103",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(tool);
    Child found({"--db", db, "--check"});
    // A problem found gives exit 1, not the 2 that a refused command line gives in the other
    // tests.
    EXPECT_EQ(found.exitStatus(20), 1) << found.output;
    EXPECT_NE(found.output.find(
                  "表 applet_rights 中 APPLET_KEY=103 的记录的字段 APPLET_DISCRIPTION 的值无效（超过宽度 "
                  "120 字节）"),
              std::string::npos)
        << found.output;
    EXPECT_NE(found.output.find("发现 1 个问题"), std::string::npos) << found.output;
}

// Run by an operator: logrotate moves the log and sends SIGHUP, which opens it again; an output nobody reads
// (stderr to a pipe on hold) never stops serving.
TEST(OrvaneProgram, ReopensItsLogOnSighupAndServesPastAStalledOutput) {
    const WithoutProxies noProxies;
    const testsupport::TempDir folder("orvane-ops");
    const std::string db = (folder / "orvane.db").string();
    const std::string request = remote::EncodeRequest(
        {"XO_OrvaneWebS", "pGetRoleRights", "GetRecords", {{"ROLE_KEY", rtl::Variant(1)}}});
    const std::string post =
        "POST /ENT/AppSvr.dll/Bin HTTP/1.1\r\nHost: o\r\nContent-Length: " + std::to_string(request.size()) +
        "\r\n\r\n" + request;
    {
        const int port = testsupport::FreeLoopbackPort();
        Child orvane({"--db", db, "--create", "--sample-data", "--listen",
                      "127.0.0.1:" + std::to_string(port), "--log", (folder / "orvane.log").string()});
        ASSERT_TRUE(orvane.waitFor("/ENT/AppSvr.dll/Bin", 20)) << orvane.output;
        testsupport::RawHttpClient first(port);
        first.send(post);
        EXPECT_EQ(first.read(std::chrono::seconds(5)).status, 200);
        // After the rename, the server's open log handle still writes to orvane.log.1 until SIGHUP
        // makes it open orvane.log afresh. So the first request's line ends up in .1 and the
        // second's in the new file.
        fs::rename(folder / "orvane.log", folder / "orvane.log.1");
        kill(orvane.pid(), SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testsupport::RawHttpClient second(port);
        second.send(post);
        EXPECT_EQ(second.read(std::chrono::seconds(5)).status, 200);
        // Waits up to one second (50 × 20 ms) for the reopened log to appear before reading it.
        for (int i = 0; i < 50 && !fs::exists(folder / "orvane.log"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_NE(testsupport::ReadWholeFile(folder / "orvane.log").find(" pGetRoleRights 200 "),
                  std::string::npos);
        EXPECT_NE(testsupport::ReadWholeFile(folder / "orvane.log.1").find(" pGetRoleRights 200 "),
                  std::string::npos);
        kill(orvane.pid(), SIGTERM);
        EXPECT_EQ(orvane.exitStatus(20), 0) << orvane.output;
    }
    // No --log: every request's line goes to stderr, a pipe this test stops reading, far past what it holds.
    const int port = testsupport::FreeLoopbackPort();
    // No waitFor is called after the readiness check, so nothing drains the pipe. Its bounded
    // buffer fills long before 3000 request lines, and every request must still get 200.
    Child orvane({"--db", db, "--listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(orvane.waitFor("/ENT/AppSvr.dll/Bin", 20)) << orvane.output;
    testsupport::RawHttpClient client(port);
    for (int i = 0; i < 3000; ++i) {
        client.send(post);
        ASSERT_EQ(client.read(std::chrono::seconds(5)).status, 200) << "request " << i;
    }
    kill(orvane.pid(), SIGTERM);
    EXPECT_EQ(orvane.exitStatus(20), 0);
}

// SIGTERM while a large answer is on its way to a slow client: the answer arrives whole, an idle keep-alive
// connection is closed at once, and Orvane ends once the answer is out; past --stop-grace what is left is
// cut and logged.
TEST(OrvaneProgram, FinishesAnswersInFlightOnSigterm) {
    const WithoutProxies noProxies;
    const testsupport::TempDir folder("orvane-stop");
    const std::string db = (folder / "orvane.db").string();
    // Card images of random bytes: an answer of about 8 MB, far more than the kernel's buffers hold.
    orvane::Database(db).ExecScript(ManyDealersSql(50, false) +
                                    "; UPDATE dealers SET Cardimg = randomblob(120000)");
    const std::string request = remote::EncodeRequest({"XO_OrvaneWebS", "pJxs", "GetRecords", {}});
    const std::string post =
        "POST /ENT/AppSvr.dll/Bin HTTP/1.1\r\nHost: o\r\nContent-Length: " + std::to_string(request.size()) +
        "\r\n\r\n" + request;
    // Runs twice: with 15 s of grace the slow answer must arrive whole, and with 1 s it must be
    // cut and logged.
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "grace passes" : "within the grace");
        const int port = testsupport::FreeLoopbackPort();
        // std::to_string of a bool gives "0" or "1", so the runs write orvane0.log and
        // orvane1.log.
        const std::string log = (folder / ("orvane" + std::to_string(cut) + ".log")).string();
        Child orvane({"--db", db, "--listen", "127.0.0.1:" + std::to_string(port), "--log", log,
                      "--stop-grace", cut ? "1" : "15"});
        ASSERT_TRUE(orvane.waitFor("/ENT/AppSvr.dll/Bin", 20)) << orvane.output;
        // Completes one request and then stays open as an idle keep-alive connection, which
        // SIGTERM must close within a second.
        testsupport::RawHttpClient idle(port);
        idle.send(post);
        ASSERT_EQ(idle.read(std::chrono::seconds(10)).status, 200);

        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connect, so the small receive window holds the 8 MB answer back in the server
        // while SIGTERM arrives.
        const int small = 8192; // before connecting, so the window stays small
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::send(fd, post.data(), post.size(), MSG_NOSIGNAL), ssize_t(post.size()));
        char buffer[16384];
        // The first recv is taken to hold the head of the answer; the max with 0 keeps a failed
        // recv from giving a negative size.
        std::string in(buffer, std::size_t(std::max<ssize_t>(0, ::recv(fd, buffer, sizeof buffer, 0))));
        ASSERT_EQ(in.rfind("HTTP/1.1 200", 0), 0u) << in.substr(0, 100);

        const auto stopped = std::chrono::steady_clock::now();
        kill(orvane.pid(), SIGTERM);
        EXPECT_TRUE(idle.closedWithin(std::chrono::seconds(1)));
        // 300 ms stays well inside the 15 s grace. 2000 ms outlasts the 1 s grace, so the server
        // has cut the connection before the rest is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(cut ? 2000 : 300));
        // The answer's end is the head's end plus its Content-Length: a head ending at offset 200
        // with length 8000000 gives 8000204. Both must already be in the first chunk.
        const std::size_t whole =
            in.find("\r\n\r\n") + 4 + std::stoul(in.substr(in.find("Content-Length: ") + 16));
        while (in.size() < whole) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            in.append(buffer, std::size_t(n));
        }
        ::close(fd);
        // Even when an answer was cut, the stop counts as clean and exits 0.
        EXPECT_EQ(orvane.exitStatus(20), 0) << orvane.output;
        const std::string lines = testsupport::ReadWholeFile(log);
        if (cut) {
            EXPECT_LT(in.size(), whole);
            EXPECT_NE(lines.find("停止：1 秒内仍有 1 个连接未完成答复，已断开"), std::string::npos) << lines;
            continue;
        }
        // Within the grace, the whole stop, including the rest of the answer, takes under 10 s.
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
        ASSERT_EQ(in.size(), whole) << "cut after " << in.size() << " bytes";
        const remote::Answer answer = remote::DecodeAnswer(in.substr(in.find("\r\n\r\n") + 4));
        ASSERT_FALSE(answer.fault);
        EXPECT_EQ(remote::ParseDataPacket(answer.body).rows.size(), 50u);
        EXPECT_EQ(lines.find("停止："), std::string::npos) << lines;
    }
}

// The command line is read in order: what comes first decides, and help ends the reading.
TEST(OrvaneProgram, ReadsItsCommandLineInOrder) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string begins; // the output begins with it
    };
    // --help read first wins even before a bad argument, while a bad argument read first gives 2.
    // An option that takes a value consumes the next word even when it is --help, and a value
    // missing at the end is named.
    const Case cases[] = {
        {{"--help", "--bogus"}, 0, "用法：\n"},
        {{"-h"}, 0, "用法：\n"},
        {{"--bogus", "--help"}, 2, "未知参数 --bogus\n用法：\n"},
        {{"orvane.db"}, 2, "未知参数 orvane.db\n用法：\n"},
        {{"--workers", "0", "--bogus"}, 2, "--workers 应为 1 到 256 之间的整数，而不是 0\n"},
        {{"--max-connections-per-peer", "100001"},
         2,
         "--max-connections-per-peer 应为 1 到 100000 之间的整数，而不是 100001\n"},
        {{"--workers", "--help"}, 2, "--workers 应为 1 到 256 之间的整数，而不是 --help\n"},
        {{"--create", "--log"}, 2, "参数 --log 缺少值\n用法：\n"},
        {{"--address", "h", "--write-config"}, 2, "参数 --write-config 缺少值\n"},
    };
    for (const Case& c : cases) {
        Child orvane(c.args);
        EXPECT_EQ(orvane.exitStatus(20), c.status) << c.begins;
        // rfind with position 0 matches only at the start, so this checks that the output begins
        // with the expected text.
        EXPECT_EQ(orvane.output.rfind(c.begins, 0), 0u) << orvane.output;
    }
}

} // namespace

namespace {

// The configuration writer refuses what the host could not read back as one line of GBK: exit 2, the
// reason in Chinese, and no file.
TEST(OrvaneProgram, WriteConfigRefusesValuesTheHostCannotRead) {
    const testsupport::TempDir folder("orvane-config");
    struct Case {
        std::vector<std::string> values; // --address, then --server-name when given
        std::string reason;
    };
    const Case cases[] = {
        {{""}, "--address 为空"},
        {{"host\nother"}, "--address 含有换行符或其他控制字符"},
        {{"host:99999"}, "--address 应为 主机 或 主机:端口"},
        {{"host:0"}, "--address 应为 主机 或 主机:端口"},
        {{"::1:8088"}, "--address 应为 主机 或 主机:端口"},
        {{std::string(100000, 'a')}, "--address 过长（100000 字节，最多 255 字节）"},
        {{"host\xff"}, "--address 含有无效的 UTF-8 字节"},
        {{"host name"}, "--address 含有空格"},
        {{"host", "\xF0\x9F\x98\x80"}, "--server-name 含有 GBK 无法表示的字符"},
        {{"host", ""}, "--server-name 为空"},
    };
    for (const Case& c : cases) {
        // `values` holds --address first and, when it has a second entry, --server-name.
        std::vector<std::string> args{"--write-config", folder.path().string(), "--address", c.values[0]};
        if (c.values.size() > 1)
            args.insert(args.end(), {"--server-name", c.values[1]});
        Child orvane(args);
        EXPECT_EQ(orvane.exitStatus(20), 2) << c.reason;
        orvane.waitFor("\x01", 1);
        // The reason must come first in the output, and a refusal must leave no ConfigIP.ini
        // behind.
        EXPECT_EQ(orvane.output.rfind(c.reason, 0), 0u) << orvane.output;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "ConfigIP.ini")) << c.reason;
    }
    // These run after the refusals on purpose: they write ConfigIP.ini into the same folder, which
    // would fail the absence check above.
    for (const char* good : {"192.168.1.20", "server.local:8088", "[::1]:8088", "[fe80::1]"}) {
        Child orvane({"--write-config", folder.path().string(), "--address", good});
        EXPECT_EQ(orvane.exitStatus(20), 0) << good;
    }
}

} // namespace
