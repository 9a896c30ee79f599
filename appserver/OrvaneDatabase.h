#pragma once
// The application server's data: a SQLite file with the tables behind the five providers, created with a
// few rows of sample data on first start. Every value a client sends is bound as an SQL parameter.

#include "DataPacket.h"
#include "WireCodec.h"

#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace orvane {

// A failure the client should hear about as a fault; the message is UTF-8.
class ProviderError : public std::exception {
public:
    explicit ProviderError(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class Database {
public:
    // Opens (or creates) the file; std::runtime_error naming the file when it cannot.
    explicit Database(const std::string& fileName);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The provider names this server knows, in a fixed order.
    static const std::vector<std::string>& ProviderNames();

    // The records of a provider for the parameters. ProviderError for an unknown provider, a parameter the
    // provider does not take, or a parameter of the wrong kind.
    remote::DataPacket GetRecords(const std::string& provider,
                                  const std::vector<remote::RequestParam>& params);

    // Runs SQL text written by our own code (setup of tests and benchmarks); never client input.
    void ExecScript(const std::string& sql);

private:
    void createSchema();
    sqlite3* m_db = nullptr;
    std::mutex m_lock;
    std::string m_fileName;
};

} // namespace orvane
