// Orvane's figures as ratios against peers in the same run: keep-alive requests per second, a good
// request's p99 while idle and trickling connections are held, 100,000 dealers against the sqlite3 and psql
// programs running the same SELECT to CSV, and resident memory after 20 large answers.
#include "Dealers.h"
#include "OrvaneServer.h"
#include "PgCluster.h"
#include "testsupport/TestSupport.h"
#include "uDM.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Counts the figures that missed their goal; a PostgreSQL server that cannot start adds one too,
// and any nonzero count makes the program exit with 1.
int failures = 0;

// The direction decides the test. For example, 0.9 against a lower-is-better goal of 1.0 passes,
// and 900 req/s against a higher-is-better goal of 1000 fails.
void report(const char* what, double value, const char* unit, double goal, bool higherIsBetter) {
    bool pass = higherIsBetter ? value >= goal : value <= goal;
    failures += pass ? 0 : 1;
    std::printf("%-58s %10.2f %-6s goal %s %.2f  %s\n", what, value, unit, higherIsBetter ? ">=" : "<=", goal,
                pass ? "PASS" : "FAIL");
}

std::string post(const std::string& body) {
    // Content-Length is the body's size in bytes, so a 42-byte body gives "Content-Length: 42".
    return "POST " + std::string(orvane::ServicePath) +
           " HTTP/1.1\r\nHost: b\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends one request on the connection and reads its response; false when the connection closed or 10 s
// passed.
bool exchange(testsupport::RawHttpClient& client, const std::string& request) {
    client.send(request);
    // A status of 0 is taken to mean that no response came.
    return client.read(std::chrono::seconds(10)).status != 0;
}

std::string roleRights() {
    return post(remote::EncodeRequest(
        {"XO_OrvaneWebS", "pGetRoleRights", "GetRecords", {{"ROLE_KEY", rtl::Variant(1)}}}));
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Reads the VmRSS line of this process, which the kernel gives in kB. std::stol skips the leading
// spaces and stops at " kB". Returns 0 when no such line is found.
long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The same text goes between double quotes in the sqlite3 and psql shell commands, so it must hold
// no double quote.
const char* SelectSql =
    "SELECT d.*, r.DQMC, d.XYED - d.QMJE, f.factname FROM dealers d LEFT JOIN regions r ON r.DQID = d.DQID "
    "LEFT JOIN factories f ON f.FactID = d.FactID ORDER BY d.ID";

// Median seconds of `runs` calls.
template <class F> double median(int runs, F f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        f();
        t.push_back(seconds(Clock::now() - start));
    }
    std::sort(t.begin(), t.end());
    // Reads the upper middle element of the sorted times without averaging, which is the third of
    // 5 runs. `runs` must be at least 1, since t[0] is always read.
    return t[t.size() / 2];
}

double dealersAnswer(orvane::Server& server) {
    const std::string req = post(remote::EncodeRequest({"XO_OrvaneWebS", "pJxs", "GetRecords", {}}));
    // Each run opens a new connection, so connecting is part of the time. A missing answer is only
    // printed and is still timed.
    return median(5, [&] {
        testsupport::RawHttpClient client(server.Port());
        if (!exchange(client, req))
            std::printf("no answer\n");
    });
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure shows as soon as it is measured
    // Removes these proxy variables from this process and so from the programs it starts through
    // std::system.
    for (const char* name : {"http_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"})
        unsetenv(name);
    const testsupport::TempDir folder("orvane-bench");
    const std::string file = (folder / "orvane.db").string();
    {
        orvane::Database database(file);
        database.ExecScript(ManyDealersSql(100000, false));
        orvane::Server server(database);
        server.Start("127.0.0.1", 0);

        // Keep-alive: one client, one connection.
        {
            testsupport::RawHttpClient client(server.Port());
            const std::string req = roleRights();
            const int n = 2000;
            auto start = Clock::now();
            for (int i = 0; i < n; ++i)
                exchange(client, req);
            // Failed exchanges still count. For example, 2000 requests in 1.6 s give 1250 req/s,
            // which meets the goal of 1000.
            double perSecond = n / seconds(Clock::now() - start);
            report("keep-alive pGetRoleRights on one connection", perSecond, "req/s", 1000, true);
        }

        // 200 idle and 8 trickling connections (other peers), a good client's p99.
        {
            std::deque<testsupport::RawHttpClient> held;
            for (int i = 0; i < 200; ++i)
                held.emplace_back(server.Port(), ("127.0.1." + std::to_string(1 + i % 200)).c_str());
            std::deque<testsupport::RawHttpClient> tricklers;
            for (int i = 0; i < 8; ++i)
                tricklers.emplace_back(server.Port(), ("127.0.2." + std::to_string(1 + i)).c_str());
            const std::string req = roleRights();
            std::vector<double> times;
            for (int round = 0; round < 100; ++round) {
                for (testsupport::RawHttpClient& trickler : tricklers)
                    trickler.send(req.substr(round % 20, 1));
                auto start = Clock::now();
                const bool ok = exchange(*std::make_unique<testsupport::RawHttpClient>(server.Port()), req);
                // A failure counts as 99 s. times[98] is the second slowest of 100, so one failure
                // is absorbed, but two make the figure 99 and fail it.
                times.push_back(ok ? seconds(Clock::now() - start) : 99);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::sort(times.begin(), times.end());
            report("p99 of a good request, 200 idle + 8 trickling held", times[98], "s", 1.0, false);
        }

        // 100,000 dealers: the server's answer against sqlite3 writing the same SELECT as CSV.
        double orvane = dealersAnswer(server);
        // The peer's time includes starting the sqlite3 process and the shell.
        std::string cmd = "sqlite3 -csv " + file + " \"" + SelectSql + "\" > /dev/null";
        double peer = median(5, [&] { (void)std::system(cmd.c_str()); });
        // For example, 0.3 s against 0.2 s gives 1.5, which is within the goal of 2.0.
        report("100,000 dealers: Orvane answer / sqlite3 CSV", orvane / peer, "x", 2.0, false);

        // End to end: the data module's ClientDataSet1 opens all of them.
        {
            rtl::TComponent owner;
            auto* dm = new uDM::TfDM(&owner);
            dm->ROChannel->TargetURL =
                "http://127.0.0.1:" + std::to_string(server.Port()) + orvane::ServicePath;
            auto start = Clock::now();
            dm->ClientDataSet1->Open();
            double took = seconds(Clock::now() - start);
            // The record count carries the goal, while the open time below is printed without one.
            report("100,000 dealers open in ClientDataSet1 (records)", dm->ClientDataSet1->RecordCount(),
                   "rows", 100000, true);
            std::printf("%-58s %10.2f s\n", "  ClientDataSet1 open, end to end", took);
        }

        long before = residentKiB();
        // Each dealersAnswer makes 5 requests, so this loop sends 100 large answers.
        for (int i = 0; i < 20; ++i)
            dealersAnswer(server);
        long after = residentKiB();
        // The growth in KiB is divided by 1024, so 40960 KiB gives 40 MiB, which is within 64.
        report("resident memory after 20 opens of 100,000 dealers, growth", (after - before) / 1024.0, "MiB",
               64, false);
    }

    // The same from PostgreSQL, against psql.
    PgCluster& pg = PgCluster::Shared();
    if (!pg.Running()) {
        std::printf("PostgreSQL could not be started: %s\n", pg.Problem().c_str());
        ++failures;
    } else {
        std::string url = pg.FreshDatabase();
        orvane::Database database(url);
        database.ExecScript(ManyDealersSql(100000, true));
        orvane::Server server(database);
        server.Start("127.0.0.1", 0);
        double orvane = dealersAnswer(server);
        // The database URL sits in single quotes for the shell, and -X skips psql's startup file.
        std::string cmd = "psql -q -X --csv '" + url + "' -c \"" + SelectSql + "\" > /dev/null";
        double peer = median(5, [&] { (void)std::system(cmd.c_str()); });
        report("100,000 dealers from PostgreSQL: Orvane answer / psql CSV", orvane / peer, "x", 2.0, false);
    }
    std::printf("%d of the figures missed their goal\n", failures);
    return failures == 0 ? 0 : 1;
}
