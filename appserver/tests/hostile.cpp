// Orvane against clients a factory network has: pipelining, half-closing, trickling, idle and too many
// connections, and requests that are not what the wire document says. Every refusal is a fault envelope.
#include "OrvaneFixture.h"
#include "remote/RemoteErrors.h"
#include "rtl/GbkText.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <zlib.h>

namespace {

using namespace std::chrono_literals;

using Response = testsupport::HttpResponse;
using RawClient = testsupport::RawHttpClient;

std::string post(const std::string& body, const std::string& path = orvane::ServicePath) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: orvane\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string request(const std::string& provider, std::vector<remote::RequestParam> params = {}) {
    return remote::EncodeRequest({"XO_OrvaneWebS", provider, "GetRecords", std::move(params)});
}

std::string roleRights(int role) {
    return request("pGetRoleRights", {{"ROLE_KEY", rtl::Variant(role)}});
}

int rowsOf(const Response& r) {
    remote::Answer a = remote::DecodeAnswer(r.body);
    return a.fault ? -1 : int(remote::ParseDataPacket(a.body).rows.size());
}

std::string faultOf(const Response& r) {
    remote::Answer a = remote::DecodeAnswer(r.body);
    EXPECT_TRUE(a.fault) << "status " << r.status;
    return a.body;
}

class Hostile : public testing::Test, protected OrvaneServing {
protected:
    void SetUp() override {
        log = std::make_unique<orvane::RequestLog>(logFile());
        orvane::ServerOptions options;
        options.requestDeadline = 1000ms;
        options.idleTimeout = 500ms;
        options.maxConnectionsPerPeer = 4;
        options.log = log.get();
        serve(Backend::SQLite, options);
    }
    void TearDown() override {
        stopServing();
        log.reset();
    }
    std::string logFile() const { return (logDir / "orvane.log").string(); }
    std::string logText() const { return testsupport::ReadWholeFile(logFile()); }
    testsupport::TempDir logDir{"orvane-log"};
    std::unique_ptr<orvane::RequestLog> log;
};

TEST_F(Hostile, PipelinedRequestsAreAnsweredInOrderOnOneConnection) {
    RawClient c(server->Port());
    c.send(post(roleRights(1)) + post(roleRights(2)) + post(request("dpRemoteMethod")));
    for (int expected : {4, 2, 1}) {
        Response r = c.read(5s);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(rowsOf(r), expected);
    }
    c.send(post(roleRights(1))); // and the connection is still good for the next
    EXPECT_EQ(rowsOf(c.read(5s)), 4);
    // One line per request: peer, provider, status, rows, bytes, milliseconds.
    std::string text = logText();
    EXPECT_NE(text.find("127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find(" pGetRoleRights 200 rows=4 bytes="), std::string::npos) << text;
    EXPECT_NE(text.find(" dpRemoteMethod 200 rows=1 bytes="), std::string::npos) << text;
}

TEST_F(Hostile, AClientThatHalfClosesAfterItsRequestStillGetsTheAnswer) {
    RawClient c(server->Port());
    c.send(post(roleRights(2)));
    c.shutdownWrite();
    Response r = c.read(5s);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(rowsOf(r), 2);
    EXPECT_TRUE(c.closedWithin(2s));
}

TEST_F(Hostile, TricklingAndIdleClientsAreCutWhileOthersAreServed) {
    RawClient trickler(server->Port(), "127.0.0.2");
    RawClient idle(server->Port(), "127.0.0.3");
    const std::string whole = post(roleRights(1));
    auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    // One byte every 100 ms: the read never stalls for long, but the request as a whole is late.
    while (std::chrono::steady_clock::now() - start < 1500ms && sent < whole.size()) {
        trickler.send(whole.substr(sent++, 1));
        RawClient good(server->Port());
        good.send(post(roleRights(2)));
        EXPECT_EQ(rowsOf(good.read(2s)), 2);
        std::this_thread::sleep_for(100ms);
    }
    Response late = trickler.read(2s);
    EXPECT_EQ(late.status, 408);
    EXPECT_NE(faultOf(late).find("超时"), std::string::npos);
    EXPECT_TRUE(trickler.closedWithin(3s));
    EXPECT_TRUE(idle.closedWithin(3s)); // never sent a byte: the same deadline
    // A keep-alive connection with nothing more to ask is closed after the idle time.
    RawClient kept(server->Port());
    kept.send(post(roleRights(1)));
    EXPECT_EQ(kept.read(2s).status, 200);
    EXPECT_TRUE(kept.closedWithin(2s));
    EXPECT_NE(logText().find("超时"), std::string::npos) << logText();
}

// Every connection a deadline closes leaves one line naming its peer and which deadline it was.
TEST_F(Hostile, EachConnectionClosedByADeadlineIsLoggedOnce) {
    struct Case {
        const char* what;
        std::string send;
        bool answered;    // reads an answer first
        const char* line; // what the line says after the peer
    };
    const std::string closing = [] {
        std::string p = post(roleRights(1));
        return p.insert(p.find("\r\n") + 2, "Connection: close\r\n");
    }();
    const Case cases[] = {
        {"idle after a keep-alive answer", post(roleRights(1)), true,
         " 空闲超时：保持的连接在 500 毫秒内没有下一个请求"},
        {"never sends a byte", "", false, " 超时：请求未在 1 秒内收完"},
        {"half a request", post(roleRights(1)).substr(0, 20), false, " 超时：请求未在 1 秒内收完"},
        {"stays open after its last answer", closing, true, " 超时：答复后 2 秒内对方未断开"},
    };
    // All at once, each held open to the end, so a second line for one of them would show.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const Case& c : cases) {
        clients.push_back(std::make_unique<RawClient>(server->Port()));
        clients.back()->send(c.send);
    }
    auto linesOf = [&](const RawClient& client) {
        const std::string peer = client.peer() + " ";
        std::vector<std::string> lines;
        std::istringstream text(logText());
        for (std::string one; std::getline(text, one);)
            if (one.find(peer) != std::string::npos && one.find("连接已关闭") != std::string::npos)
                lines.push_back(one.substr(one.find(peer) + peer.size() - 1));
        return lines;
    };
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        if (cases[i].answered) {
            EXPECT_EQ(clients[i]->read(5s).status, 200);
        }
        ASSERT_TRUE(clients[i]->closedWithin(5s));
        // After an answer the server has only stopped sending: the close itself may come later.
        for (auto until = std::chrono::steady_clock::now() + 5s;
             linesOf(*clients[i]).empty() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(50ms);
    }
    // Past the time a refused request's connection lingers.
    std::this_thread::sleep_for(2500ms);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::vector<std::string> lines = linesOf(*clients[i]);
        ASSERT_EQ(lines.size(), 1u) << logText();
        EXPECT_EQ(lines[0].substr(0, std::strlen(cases[i].line)), cases[i].line) << lines[0];
    }
}

TEST_F(Hostile, OnePeerCannotTakeMoreThanItsShareOfConnections) {
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(std::make_unique<RawClient>(server->Port(), "127.0.0.5"));
    std::this_thread::sleep_for(100ms);
    // Four requests under way, none slow yet: the fifth is told the server is busy, in words, and closed.
    RawClient extra(server->Port(), "127.0.0.5");
    Response busy = extra.read(2s);
    EXPECT_EQ(busy.status, 503);
    EXPECT_NE(faultOf(busy).find("服务器繁忙，拒绝连接：同一地址的连接已达上限 4"), std::string::npos)
        << faultOf(busy);
    EXPECT_TRUE(extra.closedWithin(3s));
    RawClient other(server->Port());
    other.send(post(roleRights(1)));
    EXPECT_EQ(rowsOf(other.read(2s)), 4);
    EXPECT_NE(logText().find("127.0.0.5"), std::string::npos);
    EXPECT_NE(logText().find("拒绝连接"), std::string::npos) << logText();
}

// An office behind one address: connections kept idle after their answer, or a request that has been
// arriving for long, make room for a new connection instead of locking the others out.
TEST_F(Hostile, IdleOrSlowConnectionsMakeRoomForANewOneFromTheirAddress) {
    std::vector<std::unique_ptr<RawClient>> kept;
    for (int i = 0; i < 4; ++i) {
        kept.push_back(std::make_unique<RawClient>(server->Port(), "127.0.0.6"));
        kept.back()->send(post(roleRights(1)));
        ASSERT_EQ(rowsOf(kept.back()->read(2s)), 4);
    }
    for (int i = 0; i < 6; ++i) {
        RawClient next(server->Port(), "127.0.0.6");
        next.send(post(roleRights(2)));
        EXPECT_EQ(rowsOf(next.read(2s)), 2) << i;
    }
    EXPECT_TRUE(kept.front()->closedWithin(1s)); // the longest idle went first
    EXPECT_NE(logText().find(" 空闲，连接已关闭，为新连接让位"), std::string::npos) << logText();

    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<RawClient>(server->Port(), "127.0.0.7"));
        slow.back()->send(post(roleRights(1)).substr(0, 30));
    }
    std::this_thread::sleep_for(700ms); // past half the request deadline, short of all of it
    RawClient next(server->Port(), "127.0.0.7");
    next.send(post(roleRights(2)));
    EXPECT_EQ(rowsOf(next.read(2s)), 2);
    EXPECT_NE(logText().find(" 请求过慢，连接已关闭，为新连接让位"), std::string::npos) << logText();
}

// Behind a trusted proxy every client has its address: the proxy is not bounded per address, and each
// request's line names the client the proxy forwards for; a forged or broken header names none.
TEST(TrustedProxy, IsNotBoundedPerAddressAndNamesTheForwardedClient) {
    const WithoutProxies noProxies;
    const testsupport::TempDir folder("orvane-proxy");
    orvane::Database database((folder / "orvane.db").string(), {true, true, 1});
    orvane::RequestLog log((folder / "orvane.log").string());
    orvane::ServerOptions options;
    options.maxConnectionsPerPeer = 2;
    options.trustedProxies = {"127.0.0.9", "::ffff:127.0.0.10"};
    options.log = &log;
    orvane::Server server(database, options);
    server.Start("127.0.0.1", 0);
    auto forwarded = [](const std::string& header) {
        std::string p = post(roleRights(1));
        return p.insert(p.find("\r\n") + 2, "X-Forwarded-For: " + header + "\r\n");
    };
    struct Case {
        const char* from;
        std::string header;
        std::string client; // what the line names before "@", or "" for the proxy alone
    };
    const Case cases[] = {
        {"127.0.0.9", "10.1.2.3", "10.1.2.3"},
        {"127.0.0.9", "1.1.1.1, 10.1.2.4, 127.0.0.10", "10.1.2.4"},
        {"127.0.0.10", "2001:db8::7", "2001:db8::7"},
        {"127.0.0.9", "10.1.2.5 pJxs 200 rows=1", ""},
        {"127.0.0.9", "not-an-address", ""},
    };
    std::vector<std::unique_ptr<RawClient>> held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        for (int i = 0; i < 3; ++i) // more than two, all kept open
            held.push_back(std::make_unique<RawClient>(server.Port(), c.from));
        RawClient client(server.Port(), c.from);
        client.send(forwarded(c.header));
        ASSERT_EQ(rowsOf(client.read(2s)), 4);
        const std::string text = testsupport::ReadWholeFile(folder / "orvane.log");
        const std::string expected = " " + (c.client.empty() ? "" : c.client + "@") + client.peer() + " ";
        EXPECT_NE(text.find(expected + "pGetRoleRights 200"), std::string::npos) << expected << text;
    }
    // An address not named stays bounded.
    held.clear();
    std::vector<std::unique_ptr<RawClient>> direct;
    for (int i = 0; i < 2; ++i)
        direct.push_back(std::make_unique<RawClient>(server.Port(), "127.0.0.11"));
    std::this_thread::sleep_for(100ms);
    RawClient extra(server.Port(), "127.0.0.11");
    EXPECT_EQ(extra.read(2s).status, 503);
}

TEST_F(Hostile, HttpRefusalsComeAsFaultEnvelopes) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"unknown path", post(roleRights(1), "/ENT/AppSvr.dll/Other"), 404},
        {"GET", "GET " + std::string(orvane::ServicePath) + " HTTP/1.1\r\nHost: orvane\r\n\r\n", 405},
        {"over the limit", post(std::string(remote::MaxRequestBytes + 17, 'a')), 413},
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"not an envelope", post("<xml/>"), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(server->Port());
        client.send(c.bytes);
        Response r = client.read(5s);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(faultOf(r).empty());
    }
    // The largest request the document allows still reaches the decoder (and is answered as a request).
    RawClient client(server->Port());
    client.send(post(std::string(remote::MaxRequestBytes + 16, 'a')));
    EXPECT_EQ(client.read(5s).status, 400);
}

// A request of `count` null parameters P0, P1 …, written by hand as the client refuses to send so many; the
// last one repeats the first when `repeat` is set.
std::string parameterFlood(std::size_t count, bool repeat) {
    std::string bytes = request("pGetRoleRights");
    bytes[bytes.size() - 2] = char(count & 0xFF);
    bytes[bytes.size() - 1] = char(count >> 8);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "P" + std::to_string(repeat && i + 1 == count ? 0 : i);
        for (int b = 0; b < 4; ++b)
            bytes += char((name.size() >> (8 * b)) & 0xFF);
        bytes += name;
        bytes += char(0);
    }
    for (int b = 0; b < 4; ++b)
        bytes[std::size_t(8 + b)] = bytes[std::size_t(12 + b)] =
            char(((bytes.size() - 16) >> (8 * b)) & 0xFF);
    return bytes;
}

// CPU seconds of this process (the server runs in it).
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Parameter names are checked in linear time, and their count is bounded before any is read.
TEST_F(Hostile, AFloodOfParametersIsAnsweredAtOnce) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        const char* named;
    };
    const Case cases[] = {
        {"65,535 null parameters", parameterFlood(65535, false), 400, "参数过多：65535 个，最多 1024 个"},
        {"as many as allowed, one twice", parameterFlood(1024, true), 400, "参数 P0 重复"},
        {"as many as allowed", parameterFlood(1024, false), 500, "不接受参数"},
        // The same size in one parameter: the peer the flood's cost is measured against.
        {"one parameter of the same size",
         request("pGetRoleRights", {{"ROLE_KEY", rtl::Variant(rtl::Utf8ToWide(std::string(720000, 'a')))}}),
         500, "ROLE_KEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(server->Port());
        const double before = cpuSeconds();
        client.send(post(c.bytes));
        const Response r = client.read(2s);
        std::printf("%s (%zu bytes): %.3f s CPU\n", c.what, c.bytes.size(), cpuSeconds() - before);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(faultOf(r).find(c.named), std::string::npos) << faultOf(r);
    }
    remote::Request tooMany{"XO_OrvaneWebS", "pGetRoleRights", "GetRecords", {}};
    tooMany.params.resize(remote::MaxRequestParams + 1);
    EXPECT_THROW(remote::EncodeRequest(tooMany), remote::ERemoteError);
}

// A log an operator can trust: a name from a request never starts a line of its own, a client knocking
// without end writes a bounded number of lines, and a full disk loses whole lines, never half of one.
TEST_F(Hostile, TheLogKeepsOneLinePerEventAndBoundsRefusals) {
    const std::string forged = "x\n2026-01-01T00:00:00.000Z 10.9.9.9:1 pJxs 200 rows=1\r\n";
    RawClient client(server->Port());
    client.send(post(request(forged)));
    EXPECT_EQ(client.read(2s).status, 500);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(std::make_unique<RawClient>(server->Port(), "127.0.0.8"));
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 200; ++i) {
        RawClient knock(server->Port(), "127.0.0.8");
        EXPECT_EQ(knock.read(2s).status, 503);
    }
    std::istringstream text(logText());
    int refusals = 0;
    for (std::string line; std::getline(text, line);) {
        EXPECT_EQ(line.rfind("2026-01-01T", 0), std::string::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        refusals += line.find("拒绝连接") != std::string::npos;
    }
    EXPECT_NE(logText().find(" x\\n2026-01-01T00:00:00.000Z 10.9.9.9:1 pJxs 200 rows=1?\\n 500 "),
              std::string::npos)
        << logText();
    EXPECT_GE(refusals, 1);
    EXPECT_LE(refusals, 60);

#if !defined(__SANITIZE_THREAD__) // the log's thread would start in a child forked from a threaded process
    const std::string full = (logDir / "full.log").string();
    const int status = testsupport::RunWithFileSizeLimit(5000, [&] {
        {
            orvane::RequestLog small(full);
            for (int i = 0; i < 200; ++i)
                small.Line("127.0.0.1:1 pJxs 200 rows=" + std::to_string(i) + " " + std::string(60, 'a'));
        }
        const std::string kept = testsupport::ReadWholeFile(full);
        return !kept.empty() && kept.size() <= 5000 && kept.back() == '\n' ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
#endif
}

// Requests differing from the document in one byte are refused with a fault naming what is wrong.
TEST_F(Hostile, RequestsAreTakenExactlyAsDocumented) {
    std::string good = request("pGetRoleRights", {{"ROLE_KEY", rtl::Variant(true)}});
    std::string reserved = good;
    reserved[7] = 1;
    std::string boolTwo = good;
    boolTwo.back() = 2;
    std::string twice =
        request("pGetRoleRights", {{"ROLE_KEY", rtl::Variant(1)}, {"ROLE_KEY", rtl::Variant(2)}});
    std::string body = good.substr(16);
    uLongf size = compressBound(uLong(body.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
             uLong(body.size()));
    packed.resize(size);
    std::string compressed = good.substr(0, 16) + packed;
    compressed[6] = 1;
    for (int i = 0; i < 4; ++i)
        compressed[8 + i] = char((packed.size() >> (8 * i)) & 0xFF);
    struct Case {
        const char* what;
        std::string bytes;
        const char* named;
    };
    const Case cases[] = {
        {"reserved byte", reserved, "消息头无效"},
        {"boolean of 2", boolTwo, "布尔值无效"},
        {"parameter twice", twice, "重复"},
        {"compressed request", compressed, "不得压缩"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::Reply r = server->Handle(c.bytes);
        EXPECT_EQ(r.status, 400);
        expectCleanReply(r);
        EXPECT_NE(r.fault.find(c.named), std::string::npos) << r.fault;
    }
    // A name from the request shows whole in the fault, whatever bytes it has.
    orvane::Reply named = server->Handle(request(std::string("p\0\xff名", 6)));
    expectCleanReply(named);
    EXPECT_NE(named.fault.find("没有名为 p??名 的数据提供者"), std::string::npos) << named.fault;
    // A boolean is not a role key: the provider says which parameter and which type.
    orvane::Reply r = server->Handle(good);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.fault.find("数据提供者 pGetRoleRights 的参数 ROLE_KEY 应为整数，而不是布尔值"),
              std::string::npos)
        << r.fault;
}

TEST(FaultText, InvalidUtf8AndControlsAreShownAsQuestionMarks) {
    const char raw[] = "a\0b\xff\xc3(中";
    EXPECT_EQ(orvane::CleanFaultText(std::string(raw, sizeof raw - 1)), "a?b?"
                                                                        "?(中");
    EXPECT_EQ(orvane::CleanFaultText("第一行\n第二行"), "第一行\n第二行");
}

// Sequences that are not UTF-8 are refused whole, however their lead byte looks, and a fault text shows
// each of their bytes as a question mark; the characters XML allows pass as they are.
TEST(FaultText, EveryMalformedSequenceIsRefused) {
    struct Case {
        const char* bytes;
        const char* why;
    };
    const Case refused[] = {
        {"\xC0\x80", "overlong NUL"},
        {"\xC1\xBF", "overlong ASCII"},
        {"\xE0\x80\xAF", "overlong three-byte form"},
        {"\xE0\x9F\xBF", "overlong below U+0800"},
        {"\xF0\x8F\xBF\xBF", "overlong four-byte form"},
        {"\xED\xA0\x80", "surrogate"},
        {"\xF4\x90\x80\x80", "past U+10FFFF"},
        {"\xF5\x80\x80\x80", "lead byte past F4"},
        {"\xE4\xB8", "cut three-byte sequence"},
        {"\xF0\x9F\x98", "cut four-byte sequence"},
        {"\xE4\xB8\xE4\xB8\xAD", "cut sequence before a whole one"},
        {"\x80", "stray continuation byte"},
        {"\xFF", "byte that is never UTF-8"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.why);
        const std::string bad = c.bytes;
        EXPECT_FALSE(orvane::IsXmlText(bad));
        EXPECT_FALSE(orvane::IsXmlText("a" + bad + "b"));
        const std::string shown = orvane::CleanFaultText(bad + "x");
        EXPECT_TRUE(orvane::IsXmlText(shown)) << shown;
        EXPECT_EQ(shown.back(), 'x');
        EXPECT_LT(shown.size(), bad.size() + 1 + 3 * bad.size()) << shown;
    }
    const std::pair<const char*, std::size_t> accepted[] = {
        {"\xC2\x80", 1}, {"中文", 2}, {"\xEF\xBF\xBD", 1}, {"\xF0\x9F\x98\x80", 2}, {"\xF4\x8F\xBF\xBD", 2}};
    for (const auto& [text, units] : accepted) {
        std::size_t n = 0;
        EXPECT_TRUE(orvane::IsXmlText(text, &n)) << text;
        EXPECT_EQ(n, units) << text;
        EXPECT_EQ(orvane::CleanFaultText(text), text);
    }
    EXPECT_EQ(orvane::CleanFaultText("\xC0\x80x"), "??x");
    EXPECT_EQ(orvane::CleanFaultText("\xE4\xB8x"), "??x");
    EXPECT_EQ(orvane::CleanFaultText("\xE4\xB8\xE4\xB8\xAD"), "??中");
    EXPECT_EQ(orvane::CleanFaultText("\xED\xA0\x80"), "???");
}

} // namespace
