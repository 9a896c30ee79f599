#pragma once
// The storage interface Orvane's providers read through, and the two back ends behind it: SQLite (the
// embedded default) and PostgreSQL (libpq). Every value is bound as a parameter, never pasted into SQL.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

// A value bound to or read from SQL: null, integer, double, text (UTF-8) or bytes.
struct Blob {
    std::string bytes;
};
using SqlValue = std::variant<std::monostate, int64_t, double, std::string, Blob>;

// One row of a query as the back end delivers it.
class SqlRow {
public:
    enum class Kind { Null, Integer, Real, Text, Bytes, Boolean };
    virtual ~SqlRow() = default;
    virtual Kind kind(int col) const = 0;
    virtual int64_t integer(int col) const = 0;   // Integer, Boolean (0/1)
    virtual double real(int col) const = 0;       // Real, Integer
    virtual std::string text(int col) const = 0;  // Text as stored (may be invalid UTF-8 in SQLite)
    virtual std::string bytes(int col) const = 0; // Bytes
};

// A statement that ran past its connection's deadline; what() says so, with the back end's own detail.
class StatementTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rows going into one table, in the order of its columns; finish() once the last is added. Dropped before
// finish(), the rows are not taken (the statement fails, so the transaction must be rolled back).
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void add(const std::vector<SqlValue>& values) = 0;
    virtual void finish() = 0;
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    // A sink for rows of `table`'s `columns` (a comma-separated list): one INSERT a row here; PostgreSQL
    // streams them by COPY, which saves a round trip a row.
    virtual std::unique_ptr<RowSink> appendTo(const std::string& table, const std::string& columns,
                                              std::size_t count);
    virtual void exec(const std::string& sql) = 0;
    // `sql` numbers its parameters $1, $2 … in the order of `args`; rows are handed over one at a time.
    // StatementTimeout when it is not done (waits for locks and the rows handed over included) within the
    // connection's statement deadline.
    virtual void query(const std::string& sql, const std::vector<SqlValue>& args,
                       const std::function<void(const SqlRow&)>& each) = 0;
};

// No deadline on a connection's statements.
inline constexpr std::chrono::milliseconds NoDeadline{0};

// "5 秒" or "500 毫秒", for messages and log lines.
std::string DurationText(std::chrono::milliseconds duration);
// The text of a statement deadline that passed, with the back end's detail.
std::string DeadlineText(std::chrono::milliseconds deadline, const std::string& detail);

// A SQLite file, made when `create` is set and it is not there. std::runtime_error naming the file when it
// cannot be opened.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& file, bool create,
                                          std::chrono::milliseconds deadline = NoDeadline);
// A PostgreSQL database by its postgresql:// URL; a lost connection is made again before the next
// statement. std::runtime_error naming the URL (without its password) when it cannot be reached.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url,
                                            std::chrono::milliseconds deadline = NoDeadline);
// The URL with any password left out, for messages and logs.
std::string WithoutPassword(const std::string& url);

} // namespace orvane
