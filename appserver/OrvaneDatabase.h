#pragma once
// The application server's data: the tables behind the five providers, in a SQLite file (the embedded
// default) or a PostgreSQL database (`postgresql://…`). Every value a client sends is bound as an SQL
// parameter; every value read is checked against its field and never converted.

#include "SqlConnection.h"
#include "remote/DataPacket.h"
#include "remote/WireCodec.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {

namespace detail {
struct ProviderDef;
}

// A failure the client should hear about as a fault; the message is UTF-8.
class ProviderError : public std::exception {
public:
    explicit ProviderError(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    // The whole text, NUL characters from a request included.
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// Where a call waits for a worker: one that needs no database never waits behind SQL, and a small one
// never behind a large answer.
enum class Lane { NoDatabase, Small, Large };

struct OpenOptions {
    bool create = false;     // make the database (file or schema) when it is not there yet
    bool sampleData = false; // fill a newly made database with a few sample rows
    int connections = 4;     // connections in the pool (one per worker)
    // Each statement's deadline, waits for locks included (NoDeadline: none, as for --copy-to).
    std::chrono::milliseconds statementDeadline{30000};
};

// The encoded answer of one call, and what the request log tells about it.
struct ProviderAnswer {
    std::string envelope;
    std::size_t rows = 0;
};

class Database {
public:
    // `target` is a SQLite file or a postgresql:// URL. std::runtime_error naming it when it cannot be
    // opened, does not exist (without `create`), or has no Orvane tables (without `create`).
    explicit Database(const std::string& target, OpenOptions options = {true, true, 4});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    static bool IsPostgres(const std::string& target);
    // The provider names this server knows, in a fixed order.
    static const std::vector<std::string>& ProviderNames();
    // The lane of a provider's calls; NoDatabase for a name no provider has (its fault needs none).
    static Lane LaneOf(const std::string& provider);
    // The tables, in the order dpExec lists and --copy-to copies them.
    static const std::vector<std::string>& TableNames();

    // The answer envelope of a provider for the parameters, written while the rows are read. ProviderError
    // for an unknown provider, a parameter it does not take or cannot convert, a value that does not fit
    // its field (naming provider, table, record key and field) or an answer past the protocol's limits.
    ProviderAnswer Answer(const std::string& provider, const std::vector<remote::RequestParam>& params,
                          const std::string& serverName = "XO_OrvaneWebS");
    // The same records as a packet (tests and tools).
    remote::DataPacket GetRecords(const std::string& provider,
                                  const std::vector<remote::RequestParam>& params);

    // Runs SQL text written by our own code (setup of tests and benchmarks); never client input.
    void ExecScript(const std::string& sql);
    // What is wrong in the database, at most `most` items: SQLite's integrity check, and every value that
    // does not fit its field (naming table, record and field), which the schema's checks cannot all see.
    std::vector<std::string> Check(std::size_t most);
    // Copies every table into `target`, whose tables must be empty. Returns the rows copied.
    std::size_t CopyTo(Database& target);

    const std::string& Target() const { return m_target; }

private:
    class Lease;
    static std::string tooLargeText(const detail::ProviderDef& def, std::size_t sent, SqlConnection* conn,
                                    const std::string& limit);
    std::unique_ptr<SqlConnection> connect();
    // The Orvane tables the database does not have.
    std::vector<std::string> missingTables(SqlConnection& conn) const;
    void createSchema(bool sampleData);

    std::string m_target;
    bool m_postgres = false;
    std::chrono::milliseconds m_deadline = NoDeadline;
    std::mutex m_lock;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<SqlConnection>> m_idle;
};

// Whether UTF-8 text is valid and carries only characters XML 1.0 allows (tab, line feed and carriage
// return the only controls; no U+FFFE / U+FFFF); `units` gets its length in UTF-16 code units.
bool IsXmlText(std::string_view utf8, std::size_t* units = nullptr);

} // namespace orvane
