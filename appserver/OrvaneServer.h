#pragma once
// The HTTP side of the application server: one POST path that takes a binary request and answers with a
// data packet or a fault.

#include "OrvaneDatabase.h"
#include "WireCodec.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace orvane {

inline constexpr const char* ServicePath = remote::ServicePath;
inline constexpr const char* DefaultServerName = remote::DefaultServerName;

class Server {
public:
    // `serverName` is UTF-8; requests naming another server are answered with a fault.
    Server(Database& database, std::string serverName = DefaultServerName);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds host:port (port 0 picks a free one) and serves on a thread of its own. std::runtime_error when
    // the address cannot be bound.
    void Start(const std::string& host, int port);
    // Serves on the calling thread until Stop() (from another thread or a signal watcher).
    void Run(const std::string& host, int port);
    void Stop();
    int Port() const { return m_port; }
    // Requests that reached the service path so far.
    long RequestCount() const { return m_requests.load(); }

    // The answer bytes for request bytes, and the HTTP status to send them with.
    std::string Handle(const std::string& requestBytes, int& status);

private:
    void bind(const std::string& host, int port);

    Database& m_database;
    std::string m_serverName;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<long> m_requests{0};
};

} // namespace orvane
