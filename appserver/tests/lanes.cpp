// Orvane under a stuck database: a statement past its deadline is a fault naming the provider, a call that
// needs no database never waits behind SQL, and a small call never waits behind large answers.
#include "Dealers.h"
#include "OrvaneFixture.h"

#include <algorithm>
#include <atomic>

#include <chrono>
#include <future>
#include <libpq-fe.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string post(const std::string& body) {
    return "POST " + std::string(orvane::ServicePath) +
           " HTTP/1.1\r\nHost: orvane\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string call(const std::string& provider, std::vector<remote::RequestParam> params = {}) {
    return post(remote::EncodeRequest({"XO_OrvaneWebS", provider, "GetRecords", std::move(params)}));
}

std::string roleRights() {
    return call("pGetRoleRights", {{"ROLE_KEY", rtl::Variant(1)}});
}

// Another program holding PostgreSQL tables locked, as an open transaction of an operator's tool does. (An
// outside writer cannot stall SQLite's readers: its journal is a write-ahead log.)
class Locker {
public:
    Locker(const std::string& url, const std::string& tables) : m_pg(PQconnectdb(url.c_str())) {
        PQclear(PQexec(m_pg, ("BEGIN; LOCK TABLE " + tables + " IN ACCESS EXCLUSIVE MODE").c_str()));
    }
    ~Locker() { PQfinish(m_pg); }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

private:
    PGconn* m_pg;
};

struct Answered {
    testsupport::HttpResponse response;
    std::chrono::milliseconds after;
};

// A call on a connection of its own, answered in the background.
std::future<Answered> inBackground(int port, const std::string& bytes) {
    return std::async(std::launch::async, [port, bytes] {
        testsupport::RawHttpClient client(port);
        const auto start = Clock::now();
        client.send(bytes);
        testsupport::HttpResponse r = client.read(20s);
        return Answered{r, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
    });
}

std::string faultOf(const testsupport::HttpResponse& r) {
    remote::Answer a = remote::DecodeAnswer(r.body);
    return a.fault ? a.body : std::string();
}

class StuckDatabase : public testing::TestWithParam<Backend>, protected OrvaneServing {
protected:
    void SetUp() override {
        orvane::ServerOptions options;
        options.workers = 2; // one worker in each SQL lane
        serve(GetParam(), options, {true, true, 2, 1000ms});
    }
    void TearDown() override { stopServing(); }
};

TEST_P(StuckDatabase, CallsPastTheDeadlineFaultWhileCallsWithoutSqlAreAnsweredAtOnce) {
    std::vector<std::future<Answered>> stuck;
    {
        const Locker lock(target, "role_rights, dealers");
        for (int i = 0; i < 3; ++i) {
            stuck.push_back(inBackground(server->Port(), roleRights()));
            stuck.push_back(inBackground(server->Port(), call("pJxs")));
        }
        std::this_thread::sleep_for(200ms); // both SQL lanes are waiting for the lock now
        const Answered quick = inBackground(server->Port(), call("dpRemoteMethod")).get();
        EXPECT_EQ(quick.response.status, 200);
        EXPECT_LT(quick.after, 500ms);
        for (std::size_t i = 0; i < stuck.size(); ++i) {
            const Answered late = stuck[i].get();
            const std::string provider = i % 2 ? "pJxs" : "pGetRoleRights";
            EXPECT_EQ(late.response.status, 500);
            EXPECT_NE(
                faultOf(late.response).find("数据提供者 " + provider + " 查询失败：语句超时：1 秒内未完成"),
                std::string::npos)
                << faultOf(late.response);
            EXPECT_EQ(faultOf(late.response).find('\n'), std::string::npos) << "PostgreSQL's line feed kept";
            // Each waited its own deadline behind the ones before it in its lane, never without end.
            EXPECT_LT(late.after, 5s);
        }
    }
    EXPECT_EQ(inBackground(server->Port(), roleRights()).get().response.status, 200);
}

// The large answers' lane is stuck, the small calls' lane is not.
TEST_P(StuckDatabase, SmallCallsNeverWaitBehindLargeAnswers) {
    const Locker lock(target, "dealers");
    std::vector<std::future<Answered>> large;
    for (int i = 0; i < 4; ++i)
        large.push_back(inBackground(server->Port(), call("pJxs")));
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 3; ++i) {
        const Answered small = inBackground(server->Port(), roleRights()).get();
        EXPECT_EQ(small.response.status, 200);
        EXPECT_LT(small.after, 500ms);
    }
    for (auto& f : large)
        EXPECT_EQ(f.get().response.status, 500);
}

// The milliseconds of PostgreSQL's own "SELECT 1" on a connection of its own: the peer in the same run.
double peerMs(PGconn* peer) {
    const auto start = Clock::now();
    PQclear(PQexec(peer, "SELECT 1"));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double msOf(const Answered& a) {
    return double(a.after.count());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Figures, not a check (ORVANE_LANE_FIGURES=1): a lock held 5 s on the dealers while four users open
// them, then eight users opening 100,000 dealers for 8 s; a small call against PostgreSQL's SELECT 1.
TEST(LaneFigures, StuckLockAndEightUsersAgainstSelectOne) {
    if (!std::getenv("ORVANE_LANE_FIGURES"))
        GTEST_SKIP() << "set ORVANE_LANE_FIGURES=1 for the figures";
    const WithoutProxies noProxies;
    PgCluster& pg = PgCluster::Shared();
    ASSERT_TRUE(pg.Running()) << pg.Problem();
    const std::string url = pg.FreshDatabase();
    orvane::Database database(url);
    database.ExecScript(ManyDealersSql(100000, true));
    orvane::Server server(database);
    server.Start("127.0.0.1", 0);
    PGconn* peer = PQconnectdb(url.c_str());
    {
        const Locker lock(url, "dealers");
        const auto locked = Clock::now();
        std::vector<std::future<Answered>> stuck;
        for (int i = 0; i < 4; ++i)
            stuck.push_back(inBackground(server.Port(), call("pJxs")));
        std::this_thread::sleep_for(300ms);
        auto method = inBackground(server.Port(), call("dpRemoteMethod"));
        auto small = inBackground(server.Port(), roleRights());
        const double selectOne = peerMs(peer);
        std::this_thread::sleep_until(locked + 5s);
        std::printf("lock held 5 s: dpRemoteMethod %.0f ms, pGetRoleRights %.0f ms, SELECT 1 %.1f ms\n",
                    msOf(method.get()), msOf(small.get()), selectOne);
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> users;
    for (int i = 0; i < 8; ++i)
        users.emplace_back([&] {
            while (!done)
                inBackground(server.Port(), call("pJxs")).get();
        });
    std::vector<double> smallMs, peerTimes;
    for (const auto until = Clock::now() + 8s; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
        smallMs.push_back(msOf(inBackground(server.Port(), roleRights()).get()));
        peerTimes.push_back(peerMs(peer));
    }
    done = true;
    for (auto& u : users)
        u.join();
    std::printf(
        "8 users opening 100,000 dealers: pGetRoleRights p50 %.0f ms (%zu calls), SELECT 1 p50 %.1f ms\n",
        median(smallMs), smallMs.size(), median(peerTimes));
    PQfinish(peer);
}

INSTANTIATE_TEST_SUITE_P(Backends, StuckDatabase, testing::Values(Backend::PostgreSQL), backendName);

// SQLite's statements have the deadline too: a long one is cancelled, naming the provider.
TEST(SqliteDeadline, ALongStatementIsCancelledNamingTheProvider) {
    const WithoutProxies noProxies;
    const testsupport::TempDir folder("orvane-deadline");
    orvane::Database database((folder / "orvane.db").string(), {true, true, 2, 50ms});
    database.ExecScript(ManyDealersSql(30000, false));
    orvane::Server server(database);
    server.Start("127.0.0.1", 0);
    const Answered late = inBackground(server.Port(), call("pJxs")).get();
    EXPECT_EQ(late.response.status, 500);
    EXPECT_NE(faultOf(late.response)
                  .find("数据提供者 pJxs 查询失败：语句超时：50 毫秒内未完成，已取消（interrupted）"),
              std::string::npos)
        << faultOf(late.response);
    EXPECT_EQ(inBackground(server.Port(), roleRights()).get().response.status, 200);
}

} // namespace
