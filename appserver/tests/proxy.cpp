// Orvane deployed as docs/orvane.md says: two Orvane processes behind nginx, with the documentation's own
// nginx block, under many clients at once. Every client reaches Orvane from the proxy's address, so a
// bound per address must not turn them away. ORVANE_PROXY_CLIENTS and ORVANE_PROXY_SECONDS set the load
// (default 100 clients for 2 seconds); the figures are printed.
#include "OrvaneFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Returns the variable read as an int when it is set and not empty; std::atoi yields 0 for text
// that is not a number, so a non-numeric setting means 0 rather than the fallback.
int setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// The nginx block of the deployment section, with the upstreams and the proxy on the given ports.
std::string documentedNginxBlock(int first, int second, int proxy) {
    const std::string doc = testsupport::ReadWholeFile(testsupport::SourceFile("docs/orvane.md"));
    // The 9 skipped below is the length of the fence opener "```nginx\n", so the block starts just
    // after it and the closing fence is searched for from there.
    const std::size_t begin = doc.find("```nginx\n");
    const std::size_t end = doc.find("```", begin + 9);
    // The npos check on begin also covers the case where begin + 9 wraps around and end is found
    // anyway.
    if (begin == std::string::npos || end == std::string::npos)
        return {};
    std::string block = doc.substr(begin + 9, end - begin - 9);
    const std::pair<std::string, std::string> ports[] = {
        {"127.0.0.1:8091", "127.0.0.1:" + std::to_string(first)},
        {"127.0.0.1:8092", "127.0.0.1:" + std::to_string(second)},
        {"listen 8088;", "listen 127.0.0.1:" + std::to_string(proxy) + ";"},
    };
    // Only the first occurrence of each documented address is replaced; if any one is missing, an
    // empty string is returned, which the test reports as a block without the documented ports.
    for (const auto& [from, to] : ports) {
        const std::size_t at = block.find(from);
        if (at == std::string::npos)
            return {};
        block.replace(at, from.size(), to);
    }
    return block;
}

// nginx in the foreground, one process, everything it writes inside `folder`.
std::string nginxConfig(const fs::path& folder, const std::string& block) {
    const std::string f = folder.string();
    // daemon off and master_process off keep nginx as one foreground process that
    // BackgroundProcess can signal directly, and every pid, log and temp path points into folder;
    // the documented block is placed inside the http context.
    return "daemon off;\nmaster_process off;\nworker_rlimit_nofile 16384;\npid " + f + "/nginx.pid;\n" +
           "error_log " + f + "/error.log;\nevents { worker_connections 8192; }\nhttp {\n" +
           "access_log off;\nclient_body_temp_path " + f + "/body;\nproxy_temp_path " + f + "/proxy;\n" +
           "fastcgi_temp_path " + f + "/fastcgi;\nuwsgi_temp_path " + f + "/uwsgi;\nscgi_temp_path " + f +
           "/scgi;\n" + block + "}\n";
}

// A port counts as up once a plain TCP connection to it succeeds; the probe sends no request.
bool listening(int port) {
    testsupport::RawHttpClient probe(port);
    return probe.connected();
}

// Totals for one run: ms holds one latency per request, successful or not, and firstFailure keeps
// the first failing reply as text.
struct Load {
    long answered = 0, failed = 0;
    std::vector<double> ms;
    std::string firstFailure;
};

// `clients` clients, each on a keep-alive connection of its own, asking for a role's rights for `seconds`.
Load runClients(int port, int clients, int seconds) {
    const std::string body = remote::EncodeRequest(
        {"XO_OrvaneWebS", "pGetRoleRights", "GetRecords", {{"ROLE_KEY", rtl::Variant(1)}}});
    // Each thread writes only its own Load, so nothing is shared during the run; the results are
    // merged only after each join.
    std::vector<Load> each(std::size_t(clients), Load{});
    std::vector<std::thread> threads;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            Load& mine = each[std::size_t(i)];
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(30, 0);
            while (std::chrono::steady_clock::now() < until) {
                const auto start = std::chrono::steady_clock::now();
                auto r = client.Post(orvane::ServicePath, body, "application/octet-stream");
                mine.ms.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
                bool good = false;
                if (r && r->status == 200) {
                    remote::Answer a = remote::DecodeAnswer(r->body);
                    // A reply counts as good only with status 200, no fault and exactly four rows
                    // in its data packet.
                    good = !a.fault && remote::ParseDataPacket(a.body).rows.size() == 4;
                }
                ++(good ? mine.answered : mine.failed);
                // Keeps the first failure per client, either the status with up to 200 bytes of
                // the body, or httplib's error when no response came back.
                if (!good && mine.firstFailure.empty())
                    mine.firstFailure = r ? std::to_string(r->status) + " " + r->body.substr(0, 200)
                                          : httplib::to_string(r.error());
            }
        });
    Load all;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        threads[i].join();
        all.answered += each[i].answered;
        all.failed += each[i].failed;
        all.ms.insert(all.ms.end(), each[i].ms.begin(), each[i].ms.end());
        // The merged firstFailure comes from the lowest-numbered client that failed.
        if (all.firstFailure.empty())
            all.firstFailure = each[i].firstFailure;
    }
    std::sort(all.ms.begin(), all.ms.end());
    return all;
}

double percentile(const std::vector<double>& sorted, double p) {
    // Index floor(size × p) clamped to the last element, e.g. 10 samples with p 0.99 gives
    // floor(9.9) = 9 and p 0.5 gives 5; empty input gives 0.
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * p))];
}

TEST(BehindNginx, TheDocumentedDeploymentServesManyClientsWithoutErrors) {
    const WithoutProxies noProxies;
    const fs::path nginx = testsupport::FindProgram("nginx").empty() ? fs::path("/usr/sbin/nginx")
                                                                     : testsupport::FindProgram("nginx");
    ASSERT_TRUE(fs::exists(nginx)) << "nginx is not installed (scripts/install-deps.sh installs it)";
    const testsupport::TempDir temp("orvane-nginx");
    const fs::path folder = temp.path();
    // The Orvane executable is expected next to this test binary.
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "Orvane";
    const int ports[2] = {testsupport::FreeLoopbackPort(), testsupport::FreeLoopbackPort()};
    std::vector<std::unique_ptr<testsupport::BackgroundProcess>> orvanes;
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        std::vector<std::string> args{exe.string(),
                                      "--db",
                                      (folder / "orvane.db").string(),
                                      "--listen",
                                      "127.0.0.1:" + std::to_string(ports[i]),
                                      "--log",
                                      (folder / ("orvane-" + n + ".log")).string()};
        // Only the first process creates the database with sample data; the second starts after
        // the first is listening, so it opens the same file once it exists.
        if (i == 0)
            args.insert(args.end(), {"--create", "--sample-data"});
        if (!std::getenv("ORVANE_PROXY_UNTRUSTED"))
            args.insert(args.end(), {"--trusted-proxy", "127.0.0.1"});
        orvanes.push_back(std::make_unique<testsupport::BackgroundProcess>(args, folder / ("out-" + n),
                                                                           folder / ("err-" + n)));
        ASSERT_TRUE(orvanes.back()->waitFor([&] { return listening(ports[i]); }))
            << testsupport::ReadWholeFile(folder / ("err-" + n));
    }
    const int proxyPort = testsupport::FreeLoopbackPort();
    const std::string block = documentedNginxBlock(ports[0], ports[1], proxyPort);
    ASSERT_FALSE(block.empty()) << "docs/orvane.md has no nginx block with the documented ports";
    testsupport::WriteWholeFile(folder / "nginx.conf", nginxConfig(folder, block));
    // -p sets nginx's prefix to folder, and -e sends early errors there before the config is read.
    testsupport::BackgroundProcess proxy({nginx.string(), "-p", folder.string(), "-e",
                                          (folder / "error.log").string(), "-c",
                                          (folder / "nginx.conf").string()},
                                         folder / "nginx-out", folder / "nginx-err");
    ASSERT_TRUE(proxy.waitFor([&] { return listening(proxyPort); }))
        << testsupport::ReadWholeFile(folder / "nginx-err");

    const int clients = setting("ORVANE_PROXY_CLIENTS", 100);
    const Load load = runClients(proxyPort, clients, setting("ORVANE_PROXY_SECONDS", 2));
    std::printf("%d clients through nginx: %ld answered, %ld errors, p50 %.1f ms, p99 %.1f ms\n", clients,
                load.answered, load.failed, percentile(load.ms, 0.5), percentile(load.ms, 0.99));
    EXPECT_EQ(load.failed, 0) << load.firstFailure;
    // Requires more answers than clients, meaning clients averaged more than one request each, so
    // keep-alive connections were reused through nginx.
    EXPECT_GT(load.answered, clients);
    // SIGQUIT asks nginx for a graceful shutdown and SIGTERM stops each Orvane; both are expected
    // to exit with 0.
    EXPECT_EQ(proxy.stop(SIGQUIT), 0);
    for (auto& orvane : orvanes)
        EXPECT_EQ(orvane->stop(SIGTERM), 0);
}

} // namespace
