// What a dataset does when the server is down, silent, or answers with something that is not an answer:
// a clear, typed error each time, and the dataset stays closed.
#include "OrvaneFixture.h"
#include "remote/RemoteErrors.h"
#include "rtl/GbkText.h"
#include "uDM.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// An HTTP server that answers every call with the bytes and status a test chooses.
class ScriptedServer {
public:
    ScriptedServer() {
        m_http.Post(orvane::ServicePath, [this](const httplib::Request& req, httplib::Response& res) {
            userAgent = req.get_header_value("User-Agent");
            contentType = req.get_header_value("Content-Type");
            res.status = status;
            res.set_content(body, "application/octet-stream");
        });
        // A proxy is asked for the whole URL; answer it so a test can tell it was used.
        m_http.set_error_handler(
            [this](const httplib::Request& req, httplib::Response&) { proxied = req.target; });
        m_port = m_http.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_http.listen_after_bind(); });
    }
    ~ScriptedServer() {
        m_http.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + orvane::ServicePath; }
    int status = 200;
    std::string body;
    std::string userAgent, contentType, proxied;

private:
    httplib::Server m_http;
    int m_port = 0;
    std::thread m_thread;
};

// A keep-alive peer on plain sockets: answers the first call on each connection, then breaks the
// connection at the next in the way a test chooses; counts the connections it took.
class BreakingPeer {
public:
    enum Break { CloseBeforeAnswering, CloseInsideTheAnswer };
    explicit BreakingPeer(Break how) : m_how(how) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), size);
        listen(m_listen, 8);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~BreakingPeer() {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        if (int c = m_conn.load(); c >= 0)
            shutdown(c, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + orvane::ServicePath; }
    int connections() const { return m_connections.load(); }

private:
    void run() {
        while (!m_stop) {
            int c = accept(m_listen, nullptr, nullptr);
            if (c < 0)
                return;
            ++m_connections;
            m_conn = c;
            std::string in;
            for (int call = 1; !m_stop && readRequest(c, in); ++call) {
                const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nanswer";
                if (call == 1) {
                    (void)send(c, whole.data(), whole.size(), MSG_NOSIGNAL);
                    continue;
                }
                if (m_how == CloseInsideTheAnswer)
                    (void)send(c, whole.data(), whole.size() - 3, MSG_NOSIGNAL);
                break;
            }
            m_conn = -1;
            close(c);
        }
    }
    // One request's head and body, whatever pieces they come in.
    static bool readRequest(int c, std::string& in) {
        char buf[4096];
        std::size_t end;
        while ((end = in.find("\r\n\r\n")) == std::string::npos || in.size() < end + 4 + length(in, end)) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            in.append(buf, std::size_t(n));
        }
        in.erase(0, end + 4 + length(in, end));
        return true;
    }
    static std::size_t length(const std::string& in, std::size_t end) {
        std::size_t at = in.find("Content-Length: ");
        return at < end ? std::stoul(in.substr(at + 16)) : 0;
    }
    Break m_how;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_conn{-1};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// The channel keeps its connection; when the server breaks it, the call goes again on a fresh connection
// only if no byte of an answer came, and otherwise fails as it would have.
TEST(KeptConnection, ABrokenConnectionIsRetriedOnlyWhenNoAnswerHadBegun) {
    WithoutProxies noProxies;
    struct Case {
        const char* what;
        BreakingPeer::Break how;
        bool answered;
        int connections;
    };
    const Case cases[] = {
        {"closed before answering", BreakingPeer::CloseBeforeAnswering, true, 2},
        {"closed inside the answer", BreakingPeer::CloseInsideTheAnswer, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BreakingPeer peer(c.how);
        remote::HttpChannel channel;
        channel.TargetURL = peer.url();
        channel.TimeoutMs = 5000;
        EXPECT_EQ(channel.Dispatch("first", "application/octet-stream"), "answer");
        if (c.answered)
            EXPECT_EQ(channel.Dispatch("second", "application/octet-stream"), "answer");
        else
            EXPECT_THROW(channel.Dispatch("second", "application/octet-stream"), remote::EMalformedAnswer);
        EXPECT_EQ(peer.connections(), c.connections);
    }
}

class Failures : public testing::Test {
protected:
    void SetUp() override {
        dm = new uDM::TfDM(&owner);
        dm->ROChannel->ConnectTimeoutMs = 2000;
        dm->ROChannel->TimeoutMs = 2000;
    }
    // Opens ClientDataSet1 and hands back the error it raised; the dataset must be closed afterwards.
    template <class Error> Error openFails() {
        try {
            dm->ClientDataSet1->Open();
        } catch (const Error& e) {
            EXPECT_FALSE(dm->ClientDataSet1->Active());
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "other error: " << rtl::GbkToUtf8(e.what());
            throw;
        }
        ADD_FAILURE() << "opened";
        throw std::logic_error("opened");
    }
    rtl::TComponent owner;
    uDM::TfDM* dm = nullptr;
};

TEST_F(Failures, ServerDownIsARefusedConnection) {
    int port;
    {
        testsupport::LoopbackSocket closed(false);
        port = closed.port();
    }
    dm->ROChannel->TargetURL = "http://127.0.0.1:" + std::to_string(port) + orvane::ServicePath;
    auto e = openFails<remote::EConnectionRefused>();
    EXPECT_NE(rtl::GbkToUtf8(e.Message()).find(std::to_string(port)), std::string::npos);
}

TEST_F(Failures, APortThatNeverAnswersTimesOutWithinTheLimit) {
    using std::chrono::milliseconds;
    testsupport::LoopbackSocket silent(true); // accepts connections in the kernel, never reads or writes
    dm->ROChannel->TargetURL = "http://127.0.0.1:" + std::to_string(silent.port()) + orvane::ServicePath;
    const milliseconds limit(300);
    dm->ROChannel->TimeoutMs = limit.count();
    const auto start = std::chrono::steady_clock::now();
    openFails<remote::ETimeout>();
    const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    // It waited for the limit, not for the connection's own (2 s here), nor gave up at once; the margin
    // is for a loaded machine.
    EXPECT_GE(waited, limit);
    EXPECT_LT(waited, limit + milliseconds(1000));
}

TEST_F(Failures, BadAnswersAreTypedErrors) {
    ScriptedServer server;
    dm->ROChannel->TargetURL = server.url();
    remote::DataPacket packet;
    packet.fields = {{"ID", remote::FieldType::Integer, 0, false, false}};
    const std::string good = remote::EncodeAnswer(remote::WriteDataPacket(packet));
    remote::DataPacket wrongType;
    wrongType.fields = {{"ID", remote::FieldType::WideString, 10, false, false}};

    server.status = 500;
    server.body = "Internal Server Error";
    EXPECT_EQ(openFails<remote::EHttpStatus>().Status(), 500);
    server.status = 404;
    server.body = "<html>not here</html>";
    EXPECT_EQ(openFails<remote::EHttpStatus>().Status(), 404);

    server.status = 200;
    server.body = good.substr(0, good.size() - 5);
    openFails<remote::EMalformedAnswer>();
    server.body = "<html><body>proxy login</body></html>";
    openFails<remote::EMalformedAnswer>();
    server.body = remote::EncodeAnswer("<DATAPACKET><METADATA><FIELDS>");
    openFails<remote::EMalformedAnswer>();
    server.body = remote::EncodeAnswer(remote::WriteDataPacket(wrongType));
    auto mismatch = openFails<remote::EFieldMismatch>();
    EXPECT_EQ(mismatch.DataSetName(), "ClientDataSet1");
    EXPECT_EQ(mismatch.FieldName(), "ID");

    server.status = 500;
    server.body = remote::EncodeFault("EDatabaseError", "数据库已锁定");
    EXPECT_EQ(rtl::GbkToUtf8(openFails<remote::EServerFault>().Message()), "数据库已锁定");

    server.status = 200;
    server.body = std::string(100000, 'x');
    dm->ROChannel->MaxAnswerBytes = 50000;
    openFails<remote::EAnswerTooLarge>();
}

TEST_F(Failures, TheChannelSendsItsSettingsAndHonoursTheProxyVariables) {
    ScriptedServer server;
    remote::DataPacket packet;
    packet.fields = {{"ID", remote::FieldType::Integer, 0, false, false}};
    server.body = remote::EncodeAnswer(remote::WriteDataPacket(packet));
    dm->ROChannel->TargetURL = server.url();
    dm->cdsRMethod->Open();
    EXPECT_EQ(server.userAgent, "RemObjects SDK");
    EXPECT_EQ(server.contentType, "application/octet-stream");

    // Through a proxy: the call goes to the proxy, not to the (closed) port in the URL.
    int closedPort;
    {
        testsupport::LoopbackSocket closed(false);
        closedPort = closed.port();
    }
    const std::string target = "http://127.0.0.1:" + std::to_string(closedPort) + orvane::ServicePath;
    {
        const testsupport::ScopedEnv proxy(
            "http_proxy", server.url().substr(0, server.url().find(orvane::ServicePath)).c_str());
        dm->cdsRMethod->Close();
        dm->ROChannel->TargetURL = target;
        EXPECT_THROW(dm->cdsRMethod->Open(), remote::EHttpStatus);
    }
    EXPECT_EQ(server.proxied, target);
}

TEST_F(Failures, OrvaneAnswersGarbageWithAFaultAndKeepsServing) {
    const testsupport::TempDir folder("orvane-garbage");
    orvane::Database database((folder / "orvane.db").string());
    orvane::Server server(database);
    server.Start("127.0.0.1", 0);
    remote::HttpChannel channel;
    channel.TargetURL = "http://127.0.0.1:" + std::to_string(server.Port()) + orvane::ServicePath;
    remote::BinMessage message;
    for (const std::string& garbage : {std::string(), std::string("QRMB\x01\x01\x00\x00\xff\xff\xff\x7f", 12),
                                       remote::EncodeAnswer("<x/>"), std::string(2 << 20, 'a')}) {
        try {
            message.DecodeAnswer(channel.Dispatch(garbage, "application/octet-stream"));
            ADD_FAILURE() << "accepted";
        } catch (const remote::EServerFault& e) {
            EXPECT_FALSE(e.Message().empty());
        } catch (const remote::EHttpStatus& e) {
            EXPECT_EQ(e.Status(), 413); // the request was larger than the server takes
        }
    }
    dm->ROChannel->TargetURL = channel.TargetURL;
    dm->ClientDataSet1->Open();
    EXPECT_EQ(dm->ClientDataSet1->RecordCount(), 3);
    server.Stop();
}

} // namespace
