// The PostgreSQL back end (libpq): text results, parameters bound by number, integer columns as numeric.
#include "OrvaneDatabase.h"
#include "SqlConnection.h"

#include <charconv>
#include <cstdlib>
#include <libpq-fe.h>
#include <stdexcept>

namespace orvane {

std::string WithoutPassword(const std::string& url) {
    std::string out = url;
    // ?password=… or &password=… among the parameters
    const std::size_t query = out.find('?');
    // Starts at the '?' and then visits each '&'. The parameter name begins one past `at`, so the
    // value begins 10 past it. With no '?' the loop does not run.
    for (std::size_t at = query; at != std::string::npos && at < out.size(); at = out.find('&', at + 1)) {
        if (out.compare(at + 1, 9, "password=") != 0)
            continue;
        // The value runs to the next '&' or to the end of the text.
        const std::size_t end = std::min(out.find('&', at + 1), out.size());
        out.replace(at + 10, end - at - 10, "***");
    }
    auto scheme = out.find("://");
    auto at = out.find('@');
    // An '@' after the '?' belongs to a parameter, not to the user part, so only the query masking
    // above applies.
    if (scheme == std::string::npos || at == std::string::npos || (query != std::string::npos && at > query))
        return out;
    auto colon = out.find(':', scheme + 3);
    // A ':' that comes only after the '@' is the host's port, not a password separator, so it is
    // left alone.
    if (colon == std::string::npos || colon > at)
        return out;
    return out.substr(0, colon) + ":***" + out.substr(at);
}

namespace {

// libpq's texts end in a line feed, which a message or a log line must not carry.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The connection broke under a statement.
class ConnectionLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// PostgreSQL's code for a statement cancelled, by its deadline among others.
constexpr std::string_view QueryCanceled = "57014";

// One row of a result read in single-row mode. run sets that mode, so each PGresult holds one row
// and every accessor reads row 0. The row does not own the result; run clears it after the
// callback returns.
class PgRow : public SqlRow {
public:
    explicit PgRow(PGresult* r) : m_r(r) {}
    Kind kind(int col) const override {
        if (PQgetisnull(m_r, 0, col))
            return Kind::Null;
        // PQftype gives the column's type OID, and any type not listed here is read as Text.
        switch (PQftype(m_r, col)) {
        case 16:
            return Kind::Boolean;
        case 17:
            return Kind::Bytes;
        case 20:
        case 21:
        case 23:
            return Kind::Integer;
        case 1700:
            // Integer columns are numeric (see the schema): a whole number is an integer, "7.00" included.
            return wholeNumber(col) ? Kind::Integer : Kind::Real;
        case 700:
        case 701:
            return Kind::Real;
        default:
            return Kind::Text;
        }
    }
    int64_t integer(int col) const override {
        const char* v = PQgetvalue(m_r, 0, col);
        // A boolean arrives as the text "t" or "f".
        if (PQftype(m_r, col) == 16)
            return *v == 't' ? 1 : 0;
        int64_t out = 0;
        // When the text does not start with a number, out stays 0.
        std::from_chars(v, v + PQgetlength(m_r, 0, col), out); // stops at a numeric's ".00"
        return out;
    }
    double real(int col) const override { return std::strtod(PQgetvalue(m_r, 0, col), nullptr); }
    std::string text(int col) const override {
        return std::string(PQgetvalue(m_r, 0, col), std::size_t(PQgetlength(m_r, 0, col)));
    }
    // A bytea value arrives in escaped text form. PQunescapeBytea returns a buffer that libpq
    // allocated, so it is copied and then released with PQfreemem.
    std::string bytes(int col) const override {
        std::size_t n = 0;
        unsigned char* b =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(m_r, 0, col)), &n);
        if (!b)
            throw std::runtime_error("二进制值无法读取");
        std::string out(reinterpret_cast<char*>(b), n);
        PQfreemem(b);
        return out;
    }

private:
    // A numeric's text is a whole number that fits 64 bits: digits, then only zeros after the point.
    bool wholeNumber(int col) const {
        // Examples: "7.00" gives digits "7", which parses whole, and only zeros follow the point,
        // so it is whole. "7.50" is not whole, and "-3" is. A value beyond int64 makes from_chars
        // fail with out of range, so it is read as Real.
        std::string_view v(PQgetvalue(m_r, 0, col), std::size_t(PQgetlength(m_r, 0, col)));
        std::string_view digits = v.substr(0, v.find('.'));
        int64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc() || end != digits.data() + digits.size())
            return false;
        // Whole when there is no point at all, or only zeros after it ("7." included).
        return digits.size() == v.size() ||
               v.find_first_not_of('0', digits.size() + 1) == std::string_view::npos;
    }
    PGresult* m_r;
};

// A parameter's text as PostgreSQL reads it (a blob's are its bytes, sent in binary).
std::string parameterText(const SqlValue& a) {
    // Doubles go through to_chars, which writes the shortest text that reads back as the same
    // value.
    if (std::holds_alternative<int64_t>(a))
        return std::to_string(std::get<int64_t>(a));
    if (std::holds_alternative<double>(a)) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(a));
        return std::string(buf, r.ptr);
    }
    if (std::holds_alternative<std::string>(a))
        return std::get<std::string>(a);
    // A blob's raw bytes; run sends these with format 1 (binary).
    return std::get<Blob>(a).bytes;
}

// Rows streamed into a table by COPY in its text format, a buffer at a time.
class CopySink : public RowSink {
public:
    // m_failed must not return, because start, flush and finish go on as if it threw. The callback
    // that PgConnection passes always throws.
    CopySink(PGconn* conn, const std::function<void(const std::string&)>& failed)
        : m_conn(conn), m_failed(failed) {}
    ~CopySink() override {
        if (m_open) { // not finished: the server refuses what it got, and the transaction fails
            PQputCopyEnd(m_conn, "复制中断");
            while (PGresult* r = PQgetResult(m_conn))
                PQclear(r);
        }
    }
    // PQexec switches the connection into COPY IN mode. The error text is copied before PQclear
    // frees the result. On failure m_failed throws before m_open is set, so the destructor never
    // ends a copy that never began.
    void start(const std::string& sql) {
        PGresult* r = PQexec(m_conn, sql.c_str());
        const bool ready = PQresultStatus(r) == PGRES_COPY_IN;
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        if (!ready)
            m_failed(why);
        m_open = true;
    }
    // Writes one line of COPY text format: fields separated by tabs, a null as \N, and a line feed
    // at the end.
    void add(const std::vector<SqlValue>& values) override {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                m_buffer += '\t';
            if (std::holds_alternative<std::monostate>(values[i])) {
                m_buffer += "\\N";
                continue;
            }
            if (std::holds_alternative<Blob>(values[i])) {
                static const char hex[] = "0123456789abcdef";
                // The buffer gets \\x and then two lowercase hex digits per byte. COPY's
                // unescaping turns the doubled backslash into one, which leaves bytea's hex input
                // form; for example, bytes 0x01 0xAB become \\x01ab.
                m_buffer += "\\\\x";
                for (unsigned char c : std::get<Blob>(values[i]).bytes) {
                    m_buffer += hex[c >> 4];
                    m_buffer += hex[c & 15];
                }
                continue;
            }
            for (char c : parameterText(values[i])) {
                // Backslashes and the three control characters that delimit COPY text are escaped,
                // so a value cannot split a field or a row.
                switch (c) {
                case '\\':
                    m_buffer += "\\\\";
                    break;
                case '\n':
                    m_buffer += "\\n";
                    break;
                case '\r':
                    m_buffer += "\\r";
                    break;
                case '\t':
                    m_buffer += "\\t";
                    break;
                default:
                    m_buffer += c;
                }
            }
        }
        m_buffer += '\n';
        // Sends the buffer once it reaches 1 MiB (1 << 20 bytes), which bounds memory on large
        // loads.
        if (m_buffer.size() >= (1u << 20))
            flush();
    }
    void finish() override {
        flush();
        // Cleared before anything can throw, so the destructor does not send a second end.
        m_open = false;
        if (PQputCopyEnd(m_conn, nullptr) != 1)
            m_failed(PQerrorMessage(m_conn));
        std::string why;
        // After the end, the server reports the outcome. Every result is drained so the connection
        // is ready for its next command, and the first failure's text is kept.
        while (PGresult* r = PQgetResult(m_conn)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK && why.empty())
                why = PQresultErrorMessage(r);
            PQclear(r);
        }
        if (!why.empty())
            m_failed(why);
    }

private:
    void flush() {
        if (!m_buffer.empty() && PQputCopyData(m_conn, m_buffer.data(), int(m_buffer.size())) != 1)
            m_failed(PQerrorMessage(m_conn));
        m_buffer.clear();
    }
    PGconn* m_conn;
    std::function<void(const std::string&)> m_failed;
    std::string m_buffer;
    bool m_open = false;
};

// Wraps one libpq connection. Every public call first makes sure the connection is up, and each
// failure becomes an exception. The exception is ConnectionLost when libpq marks the connection
// bad, which lets query retry.
class PgConnection : public SqlConnection {
public:
    PgConnection(const std::string& url, std::chrono::milliseconds deadline)
        : m_url(url), m_deadline(deadline) {
        // The server keeps the deadline itself, on every connection made again after a loss too.
        const std::string options = "-c statement_timeout=" + std::to_string(deadline.count());
        // With expand_dbname set to 1, libpq reads a URI or key=value string passed as dbname as a
        // full connection string, so url can carry the host, user and password. The options string
        // passes -c statement_timeout to the server in milliseconds.
        const char* keys[] = {"dbname", "options", nullptr};
        const char* values[] = {url.c_str(), options.c_str(), nullptr};
        m_conn = PQconnectdbParams(keys, values, 1);
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::string why = trimmed(PQerrorMessage(m_conn));
            PQfinish(m_conn);
            throw std::runtime_error("无法连接数据库 " + WithoutPassword(url) + "：" + why);
        }
        // Makes text in both directions UTF-8, whatever the server's own encoding is.
        PQsetClientEncoding(m_conn, "UTF8");
    }
    ~PgConnection() override { PQfinish(m_conn); }

    void exec(const std::string& sql) override {
        reconnectIfLost();
        PGresult* r = PQexec(m_conn, sql.c_str());
        auto st = PQresultStatus(r);
        std::string why = trimmed(PQresultErrorMessage(r));
        PQclear(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            // A failed statement inside a transaction leaves that transaction aborted, and the
            // server refuses every later statement in it. Rolling back returns the connection to
            // idle.
            if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
                PQclear(PQexec(m_conn, "ROLLBACK"));
            throw std::runtime_error(why);
        }
    }

    // A kept connection the server ended meanwhile (a restart, pg_terminate_backend, an idle cut) is found
    // dead only when used: a read outside a transaction that has handed over no row yet runs once more on a
    // fresh connection.
    void query(const std::string& sql, const std::vector<SqlValue>& args,
               const std::function<void(const SqlRow&)>& each) override {
        reconnectIfLost();
        // Taken before the statement runs: only a statement outside any transaction can run again
        // on a fresh connection without losing earlier work.
        const bool alone = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
        bool handed = false;
        const auto counted = [&](const SqlRow& row) {
            handed = true;
            each(row);
        };
        try {
            run(sql, args, counted);
        } catch (const ConnectionLost&) {
            // Running again after rows were handed over would give the caller those rows twice.
            if (!alone || handed)
                throw;
            // PQreset closes the connection and reopens it with the same parameters, so
            // statement_timeout is set again. reconnectIfLost throws if the connection is still
            // down, and a second loss during the rerun propagates.
            PQreset(m_conn);
            reconnectIfLost();
            run(sql, args, counted);
        }
    }

    std::unique_ptr<RowSink> appendTo(const std::string& table, const std::string& columns,
                                      std::size_t) override {
        reconnectIfLost();
        auto sink =
            std::make_unique<CopySink>(m_conn, [this](const std::string& why) { failed(trimmed(why)); });
        // The third argument is not used here. The table and column names go into the COPY
        // statement as given.
        sink->start("COPY " + table + " (" + columns + ") FROM STDIN");
        return sink;
    }

private:
    void run(const std::string& sql, const std::vector<SqlValue>& args,
             const std::function<void(const SqlRow&)>& each) {
        // texts keeps each converted value alive until PQsendQueryParams has sent it, and values
        // point into texts. A null argument passes a null pointer, which libpq sends as SQL NULL.
        std::vector<std::string> texts(args.size());
        std::vector<const char*> values(args.size());
        std::vector<int> lengths(args.size()), formats(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            const SqlValue& a = args[i];
            if (std::holds_alternative<std::monostate>(a)) {
                values[i] = nullptr;
                continue;
            }
            texts[i] = parameterText(a);
            formats[i] = std::holds_alternative<Blob>(a) ? 1 : 0;
            values[i] = texts[i].data();
            lengths[i] = int(texts[i].size());
        }
        // Passing no types array lets the server infer each parameter's type. The final 0 asks for
        // text results, which PgRow parses.
        if (!PQsendQueryParams(m_conn, sql.c_str(), int(args.size()), nullptr, values.data(), lengths.data(),
                               formats.data(), 0))
            failed(trimmed(PQerrorMessage(m_conn)));
        // This must come after the send and before the first PQgetResult. Each row then arrives as
        // its own PGRES_SINGLE_TUPLE result, and a final PGRES_TUPLES_OK with no rows ends a
        // successful query, so the whole result is never held in memory.
        PQsetSingleRowMode(m_conn);
        std::string error;
        bool late = false;
        bool stopped = false;
        while (PGresult* r = PQgetResult(m_conn)) {
            auto st = PQresultStatus(r);
            if (st == PGRES_SINGLE_TUPLE && !stopped) {
                try {
                    each(PgRow(r));
                } catch (...) {
                    // Stop the server sending the rest, then drain what is on its way.
                    stopped = true;
                    // PQcancel asks the server, over a separate connection, to stop the statement.
                    // The buffer receives an error text that is not used.
                    if (PGcancel* c = PQgetCancel(m_conn)) {
                        char buf[256];
                        PQcancel(c, buf, sizeof buf);
                        PQfreeCancel(c);
                    }
                    // The connection cannot send another command until PQgetResult has returned
                    // null.
                    while (PGresult* rest = PQgetResult(m_conn))
                        PQclear(rest);
                    PQclear(r);
                    throw;
                }
            } else if (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK && error.empty()) {
                error = trimmed(PQresultErrorMessage(r));
                const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                // SQLSTATE 57014 while a deadline is set (above NoDeadline) is taken as
                // statement_timeout firing, so it is reported as StatementTimeout rather than as a
                // plain failure.
                late = m_deadline > NoDeadline && code && code == QueryCanceled;
            }
            PQclear(r);
        }
        if (late)
            throw StatementTimeout(DeadlineText(m_deadline, error));
        if (!error.empty())
            failed(error);
    }

    // Throws ConnectionLost only when libpq marks the connection bad; query catches that for its
    // retry. Any other failure is a plain runtime_error.
    [[noreturn]] void failed(const std::string& why) {
        if (PQstatus(m_conn) == CONNECTION_BAD)
            throw ConnectionLost("查询失败：" + why);
        throw std::runtime_error("查询失败：" + why);
    }

    // Calls PQreset once on a connection that is not OK. If the connection is still down, it
    // throws so that no statement runs on a dead connection; the URL in the message has its
    // password masked.
    void reconnectIfLost() {
        if (PQstatus(m_conn) != CONNECTION_OK)
            PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw std::runtime_error("数据库 " + WithoutPassword(m_url) + " 的连接已断开");
    }
    std::string m_url;
    std::chrono::milliseconds m_deadline;
    PGconn* m_conn = nullptr;
};

} // namespace

// The constructor connects at once and throws runtime_error when it cannot, so a returned
// connection is already connected.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url, std::chrono::milliseconds deadline) {
    return std::make_unique<PgConnection>(url, deadline);
}

} // namespace orvane
