#include "OrvaneServer.h"

#include "remote/RemoteErrors.h"
#include "rtl/GbkText.h"

// Before Asio: its coroutine header uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <malloc.h>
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
    default:
        return "Internal Server Error";
    }
}

// How long a connection may linger after its last answer before it is closed.
constexpr std::chrono::milliseconds LingerTime{2000};

// " 5 秒内" or " 500 毫秒内", for log lines.
std::string within(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? " " + std::to_string(limit.count() / 1000) + " 秒内"
                                     : " " + std::to_string(limit.count()) + " 毫秒内";
}

Reply faultReply(int status, const char* faultClass, const std::string& text) {
    Reply r;
    r.status = status;
    r.fault = CleanFaultText(text);
    r.body = remote::EncodeFault(faultClass, r.fault);
    return r;
}

} // namespace

struct Server::Impl {
    Server& owner;
    const ServerOptions& options;
    // Declared before the loop, so sessions ending while it is torn down still find them.
    std::mutex peersLock;
    std::map<std::string, int> peers;
    int connections = 0;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer pause{io};
    asio::thread_pool workers;
    std::thread loop;

    Impl(Server& s, const ServerOptions& o)
        : owner(s), options(o), workers(std::size_t(std::max(1, o.workers))) {}

    void log(const std::string& text) {
        if (options.log)
            options.log->Line(text);
    }
    void accept();
    void release(const std::string& peer) {
        std::lock_guard guard(peersLock);
        --connections;
        if (--peers[peer] <= 0)
            peers.erase(peer);
    }
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server::Impl& srv, tcp::socket socket, std::string address, std::string peer)
        : m_srv(srv), m_socket(std::move(socket)), m_timer(m_socket.get_executor()),
          m_address(std::move(address)), m_peer(std::move(peer)) {}
    ~Session() { m_srv.release(m_address); }

    void start() { readRequest(); }

private:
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
        arm(m_srv.options.idleTimeout, "idle");
        m_socket.async_read_some(
            m_buffer.prepare(8192), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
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
        m_started = std::chrono::steady_clock::now();
        m_parser.emplace();
        m_parser->header_limit(16 * 1024);
        m_parser->body_limit(remote::MaxRequestBytes + 16);
        arm(m_srv.options.requestDeadline, "request");
        http::async_read(
            m_socket, m_buffer, *m_parser,
            [self = shared_from_this()](boost::system::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(boost::system::error_code ec) {
        disarm();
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
        if (req.target() != ServicePath)
            return send(faultReply(404, "EBadRequest", "没有这个地址：" + std::string(req.target())),
                        keepAlive);
        if (req.method() != http::verb::post)
            return send(faultReply(405, "EBadRequest", "只接受 POST 请求"), keepAlive);
        std::string body = std::move(req.body());
        m_parser.reset();
        asio::post(m_srv.workers, [self = shared_from_this(), body = std::move(body), keepAlive]() mutable {
            Reply reply = self->m_srv.owner.Handle(body);
            body.clear();
            body.shrink_to_fit();
            asio::post(self->m_socket.get_executor(), [self, reply = std::move(reply), keepAlive]() mutable {
                self->send(std::move(reply), keepAlive);
            });
        });
    }

    void send(Reply reply, bool keepAlive) {
        m_reply = std::move(reply);
        if (m_srv.options.observer)
            m_srv.options.observer(m_reply);
        m_keepAlive = keepAlive && m_reply.status < 400;
        m_head = "HTTP/1.1 " + std::to_string(m_reply.status) + " " + reason(m_reply.status) +
                 "\r\nServer: Orvane\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(m_reply.body.size()) + "\r\n" + (m_keepAlive ? "" : "Connection: close\r\n") +
                 "\r\n";
        // Logged before sending, so a line is there by the time the client has its answer.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        m_started);
        std::string line = m_peer + " " + (m_reply.provider.empty() ? "-" : m_reply.provider) + " " +
                           std::to_string(m_reply.status) + " rows=" + std::to_string(m_reply.rows) +
                           " bytes=" + std::to_string(m_reply.body.size()) +
                           " ms=" + std::to_string(ms.count());
        if (!m_reply.fault.empty())
            line += " fault=" + m_reply.fault;
        m_srv.log(line);
        m_expired = nullptr;
        arm(m_srv.options.writeTimeout, "write");
        std::array<asio::const_buffer, 2> buffers{asio::buffer(m_head), asio::buffer(m_reply.body)};
        // Head and body leave in one gathered write, so a keep-alive client never waits on a delayed ACK.
        asio::async_write(m_socket, buffers,
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              self->disarm();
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
            malloc_trim(0);
        if (ec)
            return close();
        if (m_keepAlive)
            return waitForNext();
        lingerClose();
    }

    // Stops sending, then reads what the client may still be sending for a moment, so the answer is not
    // lost to a reset.
    void lingerClose() {
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        arm(LingerTime, "linger");
        drain();
    }
    void drain() {
        m_buffer.consume(m_buffer.size());
        m_socket.async_read_some(m_buffer.prepare(65536),
                                 [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                                     self->m_drained += n;
                                     if (ec || self->m_drained > 4 * remote::MaxRequestBytes) {
                                         self->disarm();
                                         // A connection already logged for its late request says so once.
                                         if (ec && self->m_expired && !self->m_timedOut)
                                             self->m_srv.log(self->m_peer + " 超时：答复后" +
                                                             within(LingerTime) + "对方未断开，连接已关闭");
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
};

} // namespace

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
        {
            boost::system::error_code e2;
            auto remote = socket.remote_endpoint(e2);
            std::string address = e2 ? "?" : remote.address().to_string();
            std::string peer = remote.address().is_v6() ? "[" + address + "]:" + std::to_string(remote.port())
                                                        : address + ":" + std::to_string(remote.port());
            std::string refused;
            {
                std::lock_guard guard(peersLock);
                if (connections >= options.maxConnections)
                    refused = "连接总数已达上限 " + std::to_string(options.maxConnections);
                else if (peers[address] >= options.maxConnectionsPerPeer)
                    refused = "同一地址的连接已达上限 " + std::to_string(options.maxConnectionsPerPeer);
                else {
                    ++connections;
                    ++peers[address];
                }
            }
            if (!refused.empty()) {
                log(peer + " 拒绝连接：" + refused);
                socket.close(e2);
            } else {
                socket.set_option(tcp::no_delay(true), e2);
                std::make_shared<Session>(*this, std::move(socket), address, peer)->start();
            }
        }
        accept();
    });
}

Server::Server(Database& database, ServerOptions options)
    : m_database(database), m_options(std::move(options)) {}

Server::Server(Database& database, std::string serverName) : m_database(database) {
    m_options.serverName = std::move(serverName);
}

Server::~Server() {
    Stop();
}

Reply Server::Handle(const std::string& requestBytes) {
    ++m_requests;
    std::string provider;
    try {
        remote::Request request = remote::DecodeRequest(requestBytes);
        provider = CleanFaultText(request.provider);
        if (request.serverName != m_options.serverName)
            throw ProviderError("服务器上没有名为 " + request.serverName + " 的服务");
        if (request.method != "GetRecords")
            throw ProviderError("不支持的方法 " + request.method);
        ProviderAnswer answer = m_database.Answer(request.provider, request.params, m_options.serverName);
        Reply r;
        r.body = std::move(answer.envelope);
        r.rows = answer.rows;
        r.provider = provider;
        return r;
    } catch (const ProviderError& e) {
        Reply r = faultReply(500, "EProviderError", e.message());
        r.provider = provider;
        return r;
    } catch (const remote::ERequestTooLarge& e) {
        return faultReply(413, "EBadRequest", "请求无效：" + rtl::GbkToUtf8(e.Message()));
    } catch (const remote::EMalformedRequest& e) {
        return faultReply(400, "EBadRequest", "请求无效：" + rtl::GbkToUtf8(e.Message()));
    } catch (const std::exception& e) {
        Reply r = faultReply(500, "EServerError", std::string("服务器内部错误：") + e.what());
        r.provider = provider;
        return r;
    }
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

void Server::Stop() {
    if (!m_impl)
        return;
    asio::post(m_impl->io, [impl = m_impl.get()] {
        boost::system::error_code ignored;
        impl->acceptor.close(ignored);
    });
    m_impl->io.stop();
    if (m_impl->loop.joinable())
        m_impl->loop.join();
    m_impl->workers.join();
    m_impl.reset();
}

} // namespace orvane
