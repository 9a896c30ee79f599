// Orvane when the network or the database falters: a pooled PostgreSQL connection that the server ended
// (pg_terminate_backend, as a restart or an idle cut does) costs no client call, and a client on a slow
// line gets a large answer whole.
#include "Dealers.h"
#include "OrvaneFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::string post(const std::string& body) {
    return "POST " + std::string(orvane::ServicePath) +
           " HTTP/1.1\r\nHost: orvane\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class DroppedConnections : public testing::Test, protected OrvaneServing {
protected:
    void SetUp() override { serve(Backend::PostgreSQL); }
    void TearDown() override { stopServing(); }
    // Ends every connection Orvane holds to its database.
    void terminateAll() {
        const std::string name = target.substr(target.rfind('/') + 1);
        EXPECT_EQ(PgCluster::Shared().Admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                            "datname = '" +
                                            name + "' AND pid <> pg_backend_pid()"),
                  "");
    }
};

TEST_F(DroppedConnections, EveryProviderCallIsAnsweredOnAFreshConnection) {
    const std::pair<std::string, std::vector<remote::RequestParam>> calls[] = {
        {"pGetRoleRights", {{"ROLE_KEY", rtl::Variant(1)}}},
        {"pRoleAppletRights", {{"ROLE_KEY", rtl::Variant(1)}}},
        {"pJxs", {}},
        {"dpExec", {}},
    };
    for (const auto& [provider, params] : calls) {
        SCOPED_TRACE(provider);
        terminateAll();
        // More calls than pooled connections, so every one of them is found dead once.
        for (int i = 0; i < 6; ++i) {
            testsupport::RawHttpClient client(server->Port());
            client.send(post(remote::EncodeRequest({"XO_OrvaneWebS", provider, "GetRecords", params})));
            const testsupport::HttpResponse r = client.read(10s);
            ASSERT_EQ(r.status, 200) << remote::DecodeAnswer(r.body).body;
        }
    }
}

// A dealer on a VPN: the answer (larger than the kernel's buffers hold) is read at about 1.5 MB/s, much
// longer than the write deadline, but bytes keep moving.
TEST(SlowLine, GetsALargeAnswerWholeWhileBytesKeepMoving) {
    const WithoutProxies noProxies;
    const testsupport::TempDir folder("orvane-slow");
    orvane::Database database((folder / "orvane.db").string());
    // Card images of random bytes: an answer of about 8 MB that compression cannot shrink.
    database.ExecScript(ManyDealersSql(50, false) + "; UPDATE dealers SET Cardimg = randomblob(120000)");
    orvane::ServerOptions options;
    options.writeTimeout = 1000ms;
    orvane::Server server(database, options);
    server.Start("127.0.0.1", 0);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 8192; // before connecting, so the window stays small
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(server.Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = post(remote::EncodeRequest({"XO_OrvaneWebS", "pJxs", "GetRecords", {}}));
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::string in;
    std::size_t whole = std::string::npos;
    for (char buffer[16384]; in.size() < whole;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        in.append(buffer, std::size_t(n));
        const std::size_t end = in.find("\r\n\r\n");
        if (whole == std::string::npos && end != std::string::npos)
            whole = end + 4 + std::stoul(in.substr(in.find("Content-Length: ") + 16));
        std::this_thread::sleep_for(5ms);
    }
    ::close(fd);
    ASSERT_NE(whole, std::string::npos);
    ASSERT_EQ(in.size(), whole) << "cut after " << in.size() << " bytes";
    const remote::Answer answer = remote::DecodeAnswer(in.substr(in.find("\r\n\r\n") + 4));
    ASSERT_FALSE(answer.fault);
    EXPECT_EQ(remote::ParseDataPacket(answer.body).rows.size(), 50u);
}

// An outside import into the SQLite file (a large transaction, which spills its changes into the file before
// it commits) does not stall the calls: the journal is a write-ahead log.
TEST(OutsideImport, DoesNotStallTheCalls) {
    const WithoutProxies noProxies;
    const testsupport::TempDir folder("orvane-import");
    const std::string file = (folder / "orvane.db").string();
    orvane::Database database(file, {true, true, 2, 1000ms});
    orvane::Server server(database);
    server.Start("127.0.0.1", 0);
    sqlite3* import = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &import), SQLITE_OK);
    sqlite3_busy_timeout(import, 5000);
    ASSERT_EQ(
        sqlite3_exec(import,
                     "PRAGMA cache_size = 10; BEGIN; WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT "
                     "i + 1 FROM n WHERE i < 200000) INSERT INTO role_rights SELECT 9, i, 1 FROM n",
                     nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(import);
    testsupport::RawHttpClient client(server.Port());
    client.send(post(remote::EncodeRequest(
        {"XO_OrvaneWebS", "pGetRoleRights", "GetRecords", {{"ROLE_KEY", rtl::Variant(1)}}})));
    const testsupport::HttpResponse r = client.read(10s);
    EXPECT_EQ(r.status, 200) << remote::DecodeAnswer(r.body).body;
    sqlite3_exec(import, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(import);
}

// A factory's history past what one answer may carry: the fault says how many rows there are and how to ask
// for fewer, in the client's language. (A client keeps every row of a dataset in memory, so streaming the
// answer would only move the limit there.)
TEST(LargeHistory, ATooLargeListIsAFaultSayingHowManyRowsAndHowToNarrowThem) {
    const WithoutProxies noProxies;
    const testsupport::TempDir folder("orvane-history");
    orvane::Database database((folder / "orvane.db").string());
    // 700 dealers of 200 KB of memo each: 140 MB of packet, past the 128 MiB limit.
    database.ExecScript(ManyDealersSql(700, false) +
                        "; UPDATE dealers SET config = printf('%.*c', 200000, 'x')");
    orvane::Server server(database);
    server.Start("127.0.0.1", 0);
    testsupport::RawHttpClient client(server.Port());
    client.send(post(remote::EncodeRequest({"XO_OrvaneWebS", "pJxs", "GetRecords", {}})));
    const testsupport::HttpResponse r = client.read(60s);
    EXPECT_EQ(r.status, 500);
    const remote::Answer a = remote::DecodeAnswer(r.body);
    ASSERT_TRUE(a.fault);
    EXPECT_NE(a.body.find("数据提供者 pJxs 的结果过大：数据包超过协议允许的 128 MiB（写到第 "),
              std::string::npos)
        << a.body;
    EXPECT_NE(a.body.find(" 行时，表 dealers 共 700 行）；请给出参数 ROLE_KEY 只取其中一部分，或分批导出"),
              std::string::npos)
        << a.body;
}

} // namespace
