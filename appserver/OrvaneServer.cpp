#include "OrvaneServer.h"

#include "remote/RemoteErrors.h"
#include "rtl/GbkText.h"
#include "rtl/Process.h"

// Before Asio: its coroutine header uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

namespace orvane {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::string CleanFaultText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        const char32_t c = rtl::DecodeUtf8At(text, i, len);
        // A fault is one message: of the controls only line feed and tab stay.
        if (len != 0 && IsXmlText(text.substr(i, len)) && (c >= 0x20 || c == '\n' || c == '\t')) {
            out += text.substr(i, len);
            i += len;
        } else {
            out += '?';
            ++i;
        }
    }
    return out;
}

namespace {

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Internal Server Error";
    }
}

// How long a connection may linger after its last answer before it is closed.
constexpr std::chrono::milliseconds LingerTime{2000};
// A request still arriving after this (or half its deadline, when shorter) is a slow one, whose connection
// may make room for a new one.
constexpr std::chrono::milliseconds SlowRequest{1000};

// An address as one key, whichever family the listening socket took it in.
asio::ip::address plainAddress(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

class Session;

int largeWorkers(const ServerOptions& o) {
    return std::max(1, o.workers / 2);
}
int smallWorkers(const ServerOptions& o) {
    return std::max(1, o.workers - o.workers / 2);
}

// " 5 秒内" or " 500 毫秒内", for log lines.
std::string within(std::chrono::milliseconds limit) {
    return " " + DurationText(limit) + "内";
}

Reply faultReply(int status, const char* faultClass, const std::string& text) {
    Reply r;
    r.status = status;
    r.fault = CleanFaultText(text);
    r.body = remote::EncodeFault(faultClass, r.fault);
    return r;
}

} // namespace

int SqlConnections(const ServerOptions& options) {
    return smallWorkers(options) + largeWorkers(options);
}

struct Server::Impl {
    Server& owner;
    const ServerOptions& options;
    // Declared before the loop, so sessions ending while it is torn down still find them.
    std::mutex peersLock;
    // The counted connections, by the address they come from.
    std::map<std::string, std::vector<Session*>> open;
    int connections = 0;
    std::condition_variable drained; // a counted connection ended
    // Set on the loop once Stop began: answers end their connection instead of keeping it.
    std::atomic<bool> stopping{false};
    std::vector<asio::ip::address> trusted;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer pause{io};
    // Decoding and the calls that need no database; the SQL lanes of small and of large answers.
    asio::thread_pool quick{2}, small, large;
    std::thread loop;

    Impl(Server& s, const ServerOptions& o)
        : owner(s), options(o), small(std::size_t(smallWorkers(o))), large(std::size_t(largeWorkers(o))) {
        for (const std::string& text : o.trustedProxies) {
            boost::system::error_code ec;
            trusted.push_back(plainAddress(asio::ip::make_address(text, ec)));
            if (ec)
                throw std::runtime_error("受信任的代理地址无效：" + text);
        }
    }

    bool decode(const std::string& bytes, remote::Request& request, Reply& refusal) {
        return owner.decode(bytes, request, refusal);
    }
    Reply answer(const remote::Request& request) { return owner.answer(request); }
    void log(const std::string& text) {
        if (options.log)
            options.log->Line(text);
    }
    // A refusal's line, at most RefusalLines a second: a client knocking without end does not fill the
    // disk. The next line written says how many were left out.
    void logRefusal(const std::string& text) {
        std::unique_lock guard(peersLock);
        const auto now = std::chrono::steady_clock::now();
        if (now - refusalSecond >= std::chrono::seconds(1)) {
            refusalSecond = now;
            refusalLines = 0;
        }
        if (++refusalLines > RefusalLines) {
            ++refusalsUnlogged;
            return;
        }
        const long unlogged = std::exchange(refusalsUnlogged, 0);
        guard.unlock();
        log(text + (unlogged ? "（此前另有 " + std::to_string(unlogged) + " 次拒绝未记录）" : ""));
    }
    static constexpr int RefusalLines = 20;
    std::chrono::steady_clock::time_point refusalSecond;
    int refusalLines = 0;
    long refusalsUnlogged = 0;
    bool isTrusted(const asio::ip::address& address) const {
        return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
    }
    void accept();
    void admit(tcp::socket socket);
    void closeIdle();
    // Stops counting a connection; under peersLock.
    void forget(Session* session, const std::string& address) {
        auto& mine = open[address];
        mine.erase(std::find(mine.begin(), mine.end(), session));
        if (mine.empty())
            open.erase(address);
        --connections;
    }
    void release(Session* session, const std::string& address, bool& counted) {
        std::lock_guard guard(peersLock);
        if (counted)
            forget(session, address);
        counted = false;
        drained.notify_all();
    }
};

namespace {

// What a connection is doing, which decides whether it may be closed to make room for a new one.
enum class Phase { Reading, Busy, Idle, Lingering };

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server::Impl& srv, tcp::socket socket, std::string address, std::string peer, bool viaProxy)
        : m_srv(srv), m_socket(std::move(socket)), m_timer(m_socket.get_executor()),
          m_address(std::move(address)), m_peer(std::move(peer)), m_viaProxy(viaProxy) {}
    ~Session() { m_srv.release(this, m_address, counted); }

    void start() { readRequest(); }
    // Answers "busy" at once, without reading a request, and closes.
    void refuse(const std::string& why) {
        m_started = std::chrono::steady_clock::now();
        send(faultReply(503, "EServerBusy", "服务器繁忙，拒绝连接：" + why + "，请稍后再试"), false);
    }
    // Closes the connection for a new one; it is no longer counted.
    void evict() {
        m_evicted = true;
        disarm();
        m_srv.log(m_peer + (m_phase == Phase::Reading ? " 请求过慢" : " 空闲") +
                  "，连接已关闭，为新连接让位");
        boost::system::error_code ignored;
        m_socket.cancel(ignored);
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    }
    // At a stop: closes the connection if it waits for a next request, which it will not get.
    void closeIfIdle() {
        if (m_phase != Phase::Idle)
            return;
        m_evicted = true;
        disarm();
        boost::system::error_code ignored;
        m_socket.cancel(ignored);
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    }
    // The connection's rank as room for a new one, lower first; none while it is working for its client.
    std::optional<std::pair<int, std::chrono::steady_clock::time_point>> roomRank() const {
        switch (m_phase) {
        case Phase::Lingering:
            return std::pair(0, m_since);
        case Phase::Idle:
            return std::pair(1, m_since);
        case Phase::Reading:
            if (std::chrono::steady_clock::now() - m_started >
                std::min(SlowRequest, m_srv.options.requestDeadline / 2))
                return std::pair(2, m_started);
            return std::nullopt;
        case Phase::Busy:
            break;
        }
        return std::nullopt;
    }

    const std::string& address() const { return m_address; }
    bool counted = false; // under the server's peersLock

private:
    void enter(Phase phase) {
        m_phase = phase;
        m_since = std::chrono::steady_clock::now();
    }

    // Runs `onExpire` unless the phase ends first; a later phase makes an earlier timer harmless.
    void arm(std::chrono::milliseconds limit, const char* phase) {
        unsigned gen = ++m_generation;
        m_timer.expires_after(limit);
        m_timer.async_wait([self = shared_from_this(), gen, phase](boost::system::error_code ec) {
            if (ec || gen != self->m_generation)
                return;
            self->m_expired = phase;
            boost::system::error_code ignored;
            self->m_socket.cancel(ignored);
        });
    }
    void disarm() {
        ++m_generation;
        m_timer.cancel();
    }

    void waitForNext() {
        if (m_buffer.size() > 0) // a pipelined request is already here
            return readRequest();
        enter(Phase::Idle);
        arm(m_srv.options.idleTimeout, "idle");
        m_socket.async_read_some(
            m_buffer.prepare(8192), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                if (self->m_evicted)
                    return self->close();
                self->disarm();
                if (ec && self->m_expired)
                    self->m_srv.log(self->m_peer + " 空闲超时：保持的连接在" +
                                    within(self->m_srv.options.idleTimeout) + "没有下一个请求，连接已关闭");
                if (ec)
                    return self->close();
                self->m_buffer.commit(n);
                self->readRequest();
            });
    }

    void readRequest() {
        m_expired = nullptr;
        m_client.clear();
        enter(Phase::Reading);
        m_started = m_since;
        m_parser.emplace();
        m_parser->header_limit(16 * 1024);
        m_parser->body_limit(remote::MaxRequestBytes + 16);
        arm(m_srv.options.requestDeadline, "request");
        http::async_read(
            m_socket, m_buffer, *m_parser,
            [self = shared_from_this()](boost::system::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(boost::system::error_code ec) {
        if (m_evicted)
            return close();
        disarm();
        enter(Phase::Busy);
        if (m_expired) {
            m_timedOut = true;
            m_srv.log(m_peer + " 超时：请求未在" + within(m_srv.options.requestDeadline) +
                      "收完，连接已关闭");
            return send(faultReply(408, "EBadRequest", "请求超时：未在限定时间内收完"), false);
        }
        if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset)
            return close();
        if (ec == http::error::body_limit)
            return send(
                faultReply(413, "EBadRequest",
                           "请求过大：超过 " + std::to_string(remote::MaxRequestBytes + 16) + " 字节"),
                false);
        if (ec)
            return send(faultReply(400, "EBadRequest", "请求无效：" + ec.message()), false);

        auto& req = m_parser->get();
        bool keepAlive = req.keep_alive();
        if (m_viaProxy) {
            const auto forwarded = req["X-Forwarded-For"];
            m_client = forwardedClient(std::string_view(forwarded.data(), forwarded.size()));
        }
        if (req.target() != ServicePath)
            return send(faultReply(404, "EBadRequest", "没有这个地址：" + std::string(req.target())),
                        keepAlive);
        if (req.method() != http::verb::post)
            return send(faultReply(405, "EBadRequest", "只接受 POST 请求"), keepAlive);
        std::string body = std::move(req.body());
        m_parser.reset();
        asio::post(m_srv.quick, [self = shared_from_this(), body = std::move(body), keepAlive]() mutable {
            remote::Request request;
            Reply refusal;
            const bool decoded = self->m_srv.decode(body, request, refusal);
            body = std::string();
            if (!decoded)
                return self->reply(std::move(refusal), keepAlive);
            const Lane lane = Database::LaneOf(request.provider);
            auto run = [self, request = std::move(request), keepAlive] {
                self->reply(self->m_srv.answer(request), keepAlive);
            };
            if (lane == Lane::NoDatabase)
                run();
            else
                asio::post(lane == Lane::Large ? self->m_srv.large : self->m_srv.small, std::move(run));
        });
    }

    // Hands a reply made on a worker to the connection's loop.
    void reply(Reply reply, bool keepAlive) {
        asio::post(m_socket.get_executor(),
                   [self = shared_from_this(), reply = std::move(reply), keepAlive]() mutable {
                       self->send(std::move(reply), keepAlive);
                   });
    }

    void send(Reply reply, bool keepAlive) {
        enter(Phase::Busy);
        m_reply = std::move(reply);
        if (m_srv.options.observer)
            m_srv.options.observer(m_reply);
        m_keepAlive = keepAlive && m_reply.status < 400 && !m_srv.stopping;
        m_head = "HTTP/1.1 " + std::to_string(m_reply.status) + " " + reason(m_reply.status) +
                 "\r\nServer: Orvane\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(m_reply.body.size()) + "\r\n" + (m_keepAlive ? "" : "Connection: close\r\n") +
                 "\r\n";
        // Logged before sending, so a line is there by the time the client has its answer.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        m_started);
        std::string line = m_client + m_peer + " " + (m_reply.provider.empty() ? "-" : m_reply.provider) +
                           " " + std::to_string(m_reply.status) + " rows=" + std::to_string(m_reply.rows) +
                           " bytes=" + std::to_string(m_reply.body.size()) +
                           " ms=" + std::to_string(ms.count());
        if (!m_reply.fault.empty())
            line += " fault=" + m_reply.fault;
        if (m_reply.status == 503)
            m_srv.logRefusal(line);
        else
            m_srv.log(line);
        m_expired = nullptr;
        m_sent = 0;
        writeMore();
    }

    // The write deadline is on progress: it starts again whenever bytes moved, so a slow line gets a large
    // answer whole and only a stalled one is cut.
    void writeMore() {
        arm(m_srv.options.writeTimeout, "write");
        // Head and body leave in one gathered write, so a keep-alive client never waits on a delayed ACK.
        std::array<asio::const_buffer, 2> buffers{asio::buffer(m_head), asio::buffer(m_reply.body)};
        auto rest = boost::beast::buffers_suffix(buffers);
        rest.consume(m_sent);
        m_socket.async_write_some(
            rest, [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                self->disarm();
                self->m_sent += n;
                if (!ec && self->m_sent < self->m_head.size() + self->m_reply.body.size())
                    return self->writeMore();
                self->written(ec);
            });
    }

    void written(boost::system::error_code ec) {
        if (ec)
            m_srv.log(m_peer + (m_expired ? " 发送超时，连接已关闭" : " 发送失败：" + ec.message()));
        bool large = m_reply.body.size() > (4u << 20);
        m_reply = Reply{};
        m_head.clear();
        // A large answer's memory goes back to the system once it is sent.
        if (large)
            rtl::ReleaseFreeMemory();
        if (ec)
            return close();
        if (m_keepAlive && !m_srv.stopping)
            return waitForNext();
        lingerClose();
    }

    // The client a trusted proxy names: the last address in X-Forwarded-For that is not a trusted proxy
    // itself (what came before it, the client could have written). Empty when there is none.
    std::string forwardedClient(std::string_view header) const {
        while (!header.empty()) {
            std::size_t comma = header.rfind(',');
            std::string_view item = comma == std::string_view::npos ? header : header.substr(comma + 1);
            header = header.substr(0, comma == std::string_view::npos ? 0 : comma);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
                item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
                item.remove_suffix(1);
            boost::system::error_code ec;
            auto address = plainAddress(asio::ip::make_address(item, ec));
            if (ec)
                return {};
            if (!m_srv.isTrusted(address))
                return address.to_string() + "@";
        }
        return {};
    }

    // Stops sending, then reads what the client may still be sending for a moment, so the answer is not
    // lost to a reset.
    void lingerClose() {
        enter(Phase::Lingering);
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        arm(LingerTime, "linger");
        drain();
    }
    void drain() {
        m_buffer.consume(m_buffer.size());
        m_socket.async_read_some(m_buffer.prepare(65536), [self = shared_from_this()](
                                                              boost::system::error_code ec, std::size_t n) {
            self->m_drained += n;
            if (ec || self->m_evicted || self->m_drained > 4 * remote::MaxRequestBytes) {
                self->disarm();
                // A connection already logged for its late request says so once.
                if (ec && self->m_expired && !self->m_timedOut)
                    self->m_srv.log(self->m_peer + " 超时：答复后" + within(LingerTime) +
                                    "对方未断开，连接已关闭");
                return self->close();
            }
            self->drain();
        });
    }

    void close() {
        boost::system::error_code ignored;
        m_socket.close(ignored);
    }

    Server::Impl& m_srv;
    tcp::socket m_socket;
    asio::steady_timer m_timer;
    std::string m_address, m_peer;
    std::string m_client; // "ADDRESS@" of the client a trusted proxy forwards this request for
    bool m_viaProxy;
    Phase m_phase = Phase::Reading;
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
    bool m_evicted = false;
    boost::beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    unsigned m_generation = 0;
    const char* m_expired = nullptr;
    std::chrono::steady_clock::time_point m_started;
    Reply m_reply;
    std::string m_head;
    bool m_keepAlive = false;
    bool m_timedOut = false;
    std::size_t m_drained = 0;
    std::size_t m_sent = 0; // of the head and body under way
};

} // namespace

// The connection that may be closed to make room, among `sessions`: one lingering after its answer, else
// the longest idle, else the slowest request; none while all are working. Under peersLock.
Session* roomAmong(const std::vector<Session*>& sessions, Session* best = nullptr) {
    auto rankOf = [](Session* s) { return s->roomRank(); };
    for (Session* s : sessions) {
        auto rank = rankOf(s);
        if (rank && (!best || *rank < *rankOf(best)))
            best = s;
    }
    return best;
}

void Server::Impl::accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors or memory: say so once per pause, and try again shortly instead of spinning.
            log("无法接受连接：" + ec.message());
            pause.expires_after(std::chrono::milliseconds(100));
            pause.async_wait([this](boost::system::error_code e) {
                if (!e && acceptor.is_open())
                    accept();
            });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

// Counts a new connection against the bounds, closing an idle or slow one to make room when that is
// needed and possible; otherwise it is answered "busy". A trusted proxy's address is not bounded.
void Server::Impl::admit(tcp::socket socket) {
    boost::system::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    const asio::ip::address ip = plainAddress(remote.address());
    const std::string address = ec ? "?" : ip.to_string();
    const std::string peer = ip.is_v6() ? "[" + address + "]:" + std::to_string(remote.port())
                                        : address + ":" + std::to_string(remote.port());
    const bool viaProxy = !ec && isTrusted(ip);
    socket.set_option(tcp::no_delay(true), ec);
    auto session = std::make_shared<Session>(*this, std::move(socket), address, peer, viaProxy);
    std::string refused;
    std::shared_ptr<Session> room;
    {
        std::lock_guard guard(peersLock);
        auto mine = open.find(address);
        const bool peerFull =
            !viaProxy && mine != open.end() && int(mine->second.size()) >= options.maxConnectionsPerPeer;
        if (peerFull || connections >= options.maxConnections) {
            Session* victim = nullptr;
            if (peerFull)
                victim = roomAmong(mine->second);
            else
                for (const auto& [from, sessions] : open)
                    victim = roomAmong(sessions, victim);
            if (victim && (room = victim->weak_from_this().lock())) {
                victim->counted = false;
                forget(victim, peerFull ? address : room->address());
            } else {
                refused = peerFull ? "同一地址的连接已达上限 " + std::to_string(options.maxConnectionsPerPeer)
                                   : "连接总数已达上限 " + std::to_string(options.maxConnections);
            }
        }
        if (refused.empty()) {
            ++connections;
            open[address].push_back(session.get());
            session->counted = true;
        }
    }
    if (room)
        room->evict();
    if (refused.empty())
        session->start();
    else
        session->refuse(refused);
}

void Server::Impl::closeIdle() {
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard guard(peersLock);
        for (const auto& [from, mine] : open)
            for (Session* s : mine)
                if (auto held = s->weak_from_this().lock())
                    sessions.push_back(std::move(held));
    }
    for (const auto& s : sessions)
        s->closeIfIdle();
}

Server::Server(Database& database, ServerOptions options)
    : m_database(database), m_options(std::move(options)) {}

Server::Server(Database& database, std::string serverName) : m_database(database) {
    m_options.serverName = std::move(serverName);
}

Server::~Server() {
    Stop();
}

bool Server::decode(const std::string& bytes, remote::Request& request, Reply& refusal) {
    ++m_requests;
    try {
        request = remote::DecodeRequest(bytes);
        std::string problem;
        if (request.serverName != m_options.serverName)
            problem = "服务器上没有名为 " + request.serverName + " 的服务";
        else if (request.method != "GetRecords")
            problem = "不支持的方法 " + request.method;
        if (problem.empty())
            return true;
        refusal = faultReply(500, "EProviderError", problem);
        refusal.provider = CleanFaultText(request.provider);
    } catch (const remote::ERequestTooLarge& e) {
        refusal = faultReply(413, "EBadRequest", "请求无效：" + rtl::GbkToUtf8(e.Message()));
    } catch (const remote::EMalformedRequest& e) {
        refusal = faultReply(400, "EBadRequest", "请求无效：" + rtl::GbkToUtf8(e.Message()));
    } catch (const std::exception& e) {
        refusal = faultReply(500, "EServerError", std::string("服务器内部错误：") + e.what());
    }
    return false;
}

Reply Server::answer(const remote::Request& request) {
    const std::string provider = CleanFaultText(request.provider);
    Reply r;
    try {
        ProviderAnswer answer = m_database.Answer(request.provider, request.params, m_options.serverName);
        r.body = std::move(answer.envelope);
        r.rows = answer.rows;
    } catch (const ProviderError& e) {
        r = faultReply(500, "EProviderError", e.message());
    } catch (const std::exception& e) {
        r = faultReply(500, "EServerError", std::string("服务器内部错误：") + e.what());
    }
    r.provider = provider;
    return r;
}

Reply Server::Handle(const std::string& requestBytes) {
    remote::Request request;
    Reply refusal;
    return decode(requestBytes, request, refusal) ? answer(request) : refusal;
}

void Server::Start(const std::string& host, int port) {
    m_impl = std::make_unique<Impl>(*this, m_options);
    boost::system::error_code ec;
    tcp::resolver resolver(m_impl->io);
    auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
    if (ec || found.empty())
        throw std::runtime_error("无法解析监听地址 " + host + "：" + ec.message());
    tcp::endpoint endpoint = found.begin()->endpoint();
    auto& acc = m_impl->acceptor;
    acc.open(endpoint.protocol(), ec);
    if (!ec)
        acc.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acc.bind(endpoint, ec);
    if (!ec)
        acc.listen(1024, ec);
    if (ec) {
        m_impl.reset();
        throw std::runtime_error("无法在 " + host + ":" + std::to_string(port) + " 上监听：" + ec.message());
    }
    m_port = acc.local_endpoint().port();
    m_impl->accept();
    m_impl->loop = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

void Server::Stop(std::chrono::milliseconds grace) {
    if (!m_impl)
        return;
    asio::post(m_impl->io, [impl = m_impl.get()] {
        boost::system::error_code ignored;
        impl->acceptor.close(ignored);
        {
            std::lock_guard guard(impl->peersLock);
            impl->stopping = true;
        }
        impl->drained.notify_all();
        impl->closeIdle();
    });
    if (grace.count() > 0) {
        std::unique_lock guard(m_impl->peersLock);
        const bool done = m_impl->drained.wait_for(
            guard, grace, [impl = m_impl.get()] { return impl->stopping && impl->connections == 0; });
        const int left = m_impl->connections;
        guard.unlock();
        if (!done)
            m_impl->log("停止：" + DurationText(grace) + "内仍有 " + std::to_string(left) +
                        " 个连接未完成答复，已断开");
    }
    m_impl->io.stop();
    if (m_impl->loop.joinable())
        m_impl->loop.join();
    for (asio::thread_pool* pool : {&m_impl->quick, &m_impl->small, &m_impl->large})
        pool->join();
    m_impl.reset();
}

} // namespace orvane
