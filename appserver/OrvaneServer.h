#pragma once
// The HTTP side of the application server: one POST path that takes a binary request and answers with a
// data packet or a fault. Connections are served by one event loop, so a held or slow connection costs no
// worker; the SQL runs on a small pool of workers, one database connection each.

#include "OrvaneDatabase.h"
#include "RequestLog.h"
#include "remote/WireCodec.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

inline constexpr const char* ServicePath = remote::ServicePath;
inline constexpr const char* DefaultServerName = remote::DefaultServerName;

struct ServerOptions {
    std::string serverName = DefaultServerName; // UTF-8; requests naming another server get a fault
    // SQL workers, one database connection each (SqlConnections): half of them, at least one, answer the
    // calls with large answers, the others the small ones; calls that need no database have their own.
    int workers = 4;
    int maxConnections = 4096;
    // Connections from one address; a trusted proxy's connections are not bounded by it.
    int maxConnectionsPerPeer = 32;
    // Addresses of reverse proxies in front: their clients share their address, and the client's own
    // address comes from X-Forwarded-For. A wrong address is a std::runtime_error at Start.
    std::vector<std::string> trustedProxies;
    // A request's headers and body must arrive within this, however they trickle in.
    std::chrono::milliseconds requestDeadline{10000};
    // A keep-alive connection with no next request is closed after this.
    std::chrono::milliseconds idleTimeout{5000};
    std::chrono::milliseconds writeTimeout{30000};
    RequestLog* log = nullptr; // none: nothing is logged
    // Sees every reply before it is sent (monitoring, tests); called on a worker or the event loop.
    std::function<void(const struct Reply&)> observer;
};

// What one call produced: the envelope, its status, and what the log tells.
struct Reply {
    int status = 200;
    std::string body;
    std::string provider;
    std::size_t rows = 0;
    std::string fault; // the fault's text, when one
};

class Server {
public:
    Server(Database& database, ServerOptions options);
    explicit Server(Database& database, std::string serverName = DefaultServerName);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds host:port (port 0 picks a free one; an IPv6 host without brackets) and serves on threads of
    // its own. std::runtime_error when the address cannot be bound.
    void Start(const std::string& host, int port);
    // Takes no new connection and closes the idle ones; requests already arriving and answers under way
    // are finished (on a connection that is then closed) for at most `grace`, and what is left is cut.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds::zero());
    int Port() const { return m_port; }
    // Requests that reached the service path so far.
    long RequestCount() const { return m_requests.load(); }

    // The answer to request bytes. Every failure is a fault envelope with its status.
    Reply Handle(const std::string& requestBytes);

    struct Impl;

private:
    // The request in `bytes`; false with the fault refusing it in `refusal`.
    bool decode(const std::string& bytes, remote::Request& request, Reply& refusal);
    Reply answer(const remote::Request& request);

    Database& m_database;
    ServerOptions m_options;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    std::atomic<long> m_requests{0};
};

// The database connections a server with these options uses.
int SqlConnections(const ServerOptions& options);

// Text safe for a fault: valid UTF-8 without controls, invalid bytes and controls shown as '?'.
std::string CleanFaultText(std::string_view text);

} // namespace orvane
