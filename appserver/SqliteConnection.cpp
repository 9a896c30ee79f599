// The embedded back end: one SQLite connection per worker, tables STRICT. The SQL function orvane_fits (the
// test the providers apply to what they read) serves the text checks of files an earlier Orvane made.
#include "FieldValues.h"
#include "OrvaneDatabase.h"
#include "SqlConnection.h"

#include <sqlite3.h>
#include <stdexcept>
#include <thread>

namespace orvane {

namespace {

// Implements the SQL function orvane_fits(value, kind, n), which gives 1 when the value passes and
// 0 otherwise. A NULL value always passes. Only the first letter of the kind counts: 'W' picks
// WideString, 'S' picks String, and anything else, NULL included, picks Memo.
void sqliteFits(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    // sqlite3_value_text is called before sqlite3_value_bytes, so the length is that of the UTF-8
    // text form even when the stored value was a number or a blob.
    std::string_view s(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                       std::size_t(sqlite3_value_bytes(argv[0])));
    const char* kind = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    using T = remote::FieldType;
    T type = kind && *kind == 'W' ? T::WideString : kind && *kind == 'S' ? T::String : T::Memo;
    // The value passes exactly when TextProblem has nothing to report, that is, when it returns
    // empty text; the third argument is passed through as an int.
    sqlite3_result_int(ctx, detail::TextProblem(s, type, sqlite3_value_int(argv[2])).empty() ? 1 : 0);
}

// Reads the columns of the row the statement is stepped onto. It holds the raw statement without
// owning it, so it is only valid inside query's stepping loop.
class SqliteRow : public SqlRow {
public:
    explicit SqliteRow(sqlite3_stmt* s) : m_s(s) {}
    // SQLITE_TEXT falls to the default case; Boolean is never reported by this back end.
    Kind kind(int col) const override {
        switch (sqlite3_column_type(m_s, col)) {
        case SQLITE_NULL:
            return Kind::Null;
        case SQLITE_INTEGER:
            return Kind::Integer;
        case SQLITE_FLOAT:
            return Kind::Real;
        case SQLITE_BLOB:
            return Kind::Bytes;
        default:
            return Kind::Text;
        }
    }
    int64_t integer(int col) const override { return sqlite3_column_int64(m_s, col); }
    double real(int col) const override { return sqlite3_column_double(m_s, col); }
    // The text is fetched before the byte count, as in sqliteFits, so the length matches the text
    // form.
    std::string text(int col) const override {
        const unsigned char* t = sqlite3_column_text(m_s, col);
        return std::string(reinterpret_cast<const char*>(t), std::size_t(sqlite3_column_bytes(m_s, col)));
    }
    std::string bytes(int col) const override {
        const void* b = sqlite3_column_blob(m_s, col);
        return std::string(static_cast<const char*>(b), std::size_t(sqlite3_column_bytes(m_s, col)));
    }

private:
    sqlite3_stmt* m_s;
};

using Clock = std::chrono::steady_clock;

// How long a statement without a deadline waits for another writer's lock.
constexpr std::chrono::milliseconds LockWait{5000};

class SqliteConnection : public SqlConnection {
public:
    SqliteConnection(const std::string& file, bool create, std::chrono::milliseconds deadline)
        : m_deadline(deadline) {
        // NOMUTEX drops SQLite's own locking, so one connection must never be used by two threads
        // at once.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open may still return a handle; it carries the more precise message and
            // must be closed anyway. Closing a null handle does nothing.
            std::string why = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            sqlite3_close(m_db);
            throw std::runtime_error("无法打开数据库 " + file + "：" + why);
        }
        // The deadline is checked while a statement runs and while it waits for a lock.
        sqlite3_busy_handler(m_db, waitForLock, this);
        // Every 1000 virtual-machine steps pastDeadline may interrupt the statement, which makes
        // the prepare or step fail; throwIfLate then turns that failure into StatementTimeout. The
        // busy handler is installed even without a deadline, so lock waits stay bounded by
        // LockWait.
        if (deadline > NoDeadline)
            sqlite3_progress_handler(m_db, 1000, pastDeadline, this);
        sqlite3_create_function(m_db, "orvane_fits", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                sqliteFits, nullptr, nullptr);
    }
    ~SqliteConnection() override { sqlite3_close(m_db); }

    void exec(const std::string& sql) override {
        char* error = nullptr;
        // On failure, an open transaction is rolled back before throwing, so the connection is not
        // left inside a failed transaction.
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string why = error ? error : "?";
            sqlite3_free(error);
            if (!sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw std::runtime_error(why);
        }
    }

    void query(const std::string& sql, const std::vector<SqlValue>& args,
               const std::function<void(const SqlRow&)>& each) override {
        // The deadline covers the whole call, including time spent in `each`. The destructor
        // clears it on every exit, exceptions included.
        const Deadline running(*this);
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
            // The deadline is checked first, so a prepare cut short by the interrupt is reported
            // as a timeout and not as a ProviderError.
            throwIfLate();
            throw ProviderError(std::string("查询无法准备：") + sqlite3_errmsg(m_db));
        }
        // The statement is finalized on every exit, including an exception thrown from `each`.
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
        for (std::size_t i = 0; i < args.size(); ++i) {
            // Bind indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, and a
            // monostate falls through to NULL.
            int at = int(i) + 1;
            const SqlValue& a = args[i];
            if (std::holds_alternative<int64_t>(a))
                sqlite3_bind_int64(raw, at, std::get<int64_t>(a));
            else if (std::holds_alternative<double>(a))
                sqlite3_bind_double(raw, at, std::get<double>(a));
            else if (std::holds_alternative<std::string>(a))
                sqlite3_bind_text(raw, at, std::get<std::string>(a).data(),
                                  int(std::get<std::string>(a).size()), SQLITE_TRANSIENT);
            else if (std::holds_alternative<Blob>(a))
                sqlite3_bind_blob(raw, at, std::get<Blob>(a).bytes.data(),
                                  int(std::get<Blob>(a).bytes.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(raw, at);
        }
        SqliteRow row(raw);
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
            each(row);
        // Any end other than SQLITE_DONE throws; that covers an error as well as SQLITE_INTERRUPT
        // caused by pastDeadline.
        if (rc != SQLITE_DONE) {
            throwIfLate();
            throw std::runtime_error(std::string("查询失败：") + sqlite3_errmsg(m_db));
        }
    }

private:
    // The deadline of the statement under way, while one is.
    class Deadline {
    public:
        // Without a deadline, m_until stays at max. pastDeadline never reaches that value, and
        // waitForLock reads it as "no deadline".
        explicit Deadline(SqliteConnection& c) : m_c(c) {
            if (c.m_deadline > NoDeadline)
                c.m_until = Clock::now() + c.m_deadline;
        }
        // The reset lets a lock wait outside query, for example in exec, fall back to LockWait.
        ~Deadline() { m_c.m_until = Clock::time_point::max(); }

    private:
        SqliteConnection& m_c;
    };

    void throwIfLate() const {
        if (m_deadline > NoDeadline && Clock::now() >= m_until)
            throw StatementTimeout(DeadlineText(m_deadline, sqlite3_errmsg(m_db)));
    }
    static int pastDeadline(void* self) {
        return Clock::now() >= static_cast<SqliteConnection*>(self)->m_until;
    }
    // SQLite passes count 0 on the first call of each lock wait, which is where the wait's start
    // is recorded. Returning 0 gives up with SQLITE_BUSY; returning 1 retries. Example: with no
    // deadline and a first call at time t, retries go on until t+5000 ms, sleeping 1 ms for the
    // first ten tries and 5 ms after that.
    static int waitForLock(void* self, int count) {
        auto* c = static_cast<SqliteConnection*>(self);
        if (count == 0)
            c->m_lockWaitFrom = Clock::now();
        const auto limit = c->m_until != Clock::time_point::max() ? c->m_until : c->m_lockWaitFrom + LockWait;
        if (Clock::now() >= limit)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 1 : 5));
        return 1;
    }

    sqlite3* m_db = nullptr;
    const std::chrono::milliseconds m_deadline;
    Clock::time_point m_until = Clock::time_point::max();
    Clock::time_point m_lockWaitFrom;
};

} // namespace

// Open failures surface as the constructor's std::runtime_error.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& file, bool create,
                                          std::chrono::milliseconds deadline) {
    return std::make_unique<SqliteConnection>(file, create, deadline);
}

} // namespace orvane
