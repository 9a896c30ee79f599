/*
 * Serves provider answers and database maintenance over a fixed pool of SqlConnection objects held
 * in m_idle under m_lock. Lease borrows one connection, waiting on m_freed, and gives it back when
 * destroyed. The constructor opens one connection, checks or creates the schema on it, and only
 * then opens the rest. Answer runs a provider definition and streams its rows into an
 * AnswerStream, leasing a connection only when the provider asks for one. Check and CopyTo read
 * every table through readColumn, which applies the same field checks as answers do.
 */
#include "OrvaneDatabase.h"

#include "AnswerStream.h"
#include "FieldValues.h"
#include "OrvaneSchema.h"
#include "Providers.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace orvane {

using remote::Cell;
using remote::FieldDesc;
using T = remote::FieldType;

class Database::Lease {
public:
    explicit Lease(Database& db) : m_db(db) {
        std::unique_lock lock(db.m_lock);
        // Blocks until some connection is idle. The pool's size is fixed once the constructor
        // ends, so no more leases are out at once than there are connections.
        db.m_freed.wait(lock, [&] { return !db.m_idle.empty(); });
        m_conn = std::move(db.m_idle.back());
        db.m_idle.pop_back();
    }
    // Gives the connection back and wakes one waiter, also when the holder's work threw.
    ~Lease() {
        std::lock_guard lock(m_db.m_lock);
        m_db.m_idle.push_back(std::move(m_conn));
        m_db.m_freed.notify_one();
    }
    SqlConnection& operator*() { return *m_conn; }
    SqlConnection* operator->() { return m_conn.get(); }

private:
    Database& m_db;
    std::unique_ptr<SqlConnection> m_conn;
};

std::string DurationText(std::chrono::milliseconds duration) {
    // For example, 30000 shows as "30 秒" and 1500 as "1500 毫秒".
    return duration.count() % 1000 == 0 ? std::to_string(duration.count() / 1000) + " 秒"
                                        : std::to_string(duration.count()) + " 毫秒";
}

std::string DeadlineText(std::chrono::milliseconds deadline, const std::string& detail) {
    return "语句超时：" + DurationText(deadline) + "内未完成，已取消（" + detail + "）";
}

bool Database::IsPostgres(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

Database::Database(const std::string& target, OpenOptions options)
    : m_target(target), m_postgres(IsPostgres(target)) {
    // Only a SQLite file is checked for existence here; a PostgreSQL target is found out by
    // connecting.
    if (!m_postgres && !options.create && !std::filesystem::exists(target))
        throw std::runtime_error("数据库 " + target + " 不存在（要新建请加 --create）");
    m_deadline = options.statementDeadline;
    auto first =
        m_postgres ? OpenPostgres(target, m_deadline) : OpenSqlite(target, options.create, m_deadline);
    m_idle.push_back(std::move(first));
    try {
        // Readers and one writer at once: an outside import never stalls the calls. (The file must then be
        // on a local disk, as SQLite's shared memory needs.)
        if (!m_postgres)
            m_idle.front()->query("PRAGMA journal_mode=WAL", {}, [](const SqlRow&) {});
        const std::vector<std::string> missing = missingTables(*m_idle.front());
        // When every table is missing, the database is new. When only some are missing, the error
        // lists those names and nothing is created.
        if (missing.size() == TableNames().size()) {
            if (!options.create)
                throw std::runtime_error("没有 Orvane 的数据表（要新建请加 --create）");
            createSchema(options.sampleData);
        } else if (!missing.empty()) {
            std::string names;
            for (const std::string& name : missing)
                names += (names.empty() ? "" : "、") + name;
            throw std::runtime_error("缺少数据表 " + names +
                                     "（其余的表已在：请补全这些表，或换一个数据库）");
        }
    } catch (const std::exception& e) {
        // A failure opening the first connection comes before the try and is not wrapped. For
        // PostgreSQL, the target shown passes through WithoutPassword.
        throw std::runtime_error("无法使用数据库 " + (m_postgres ? WithoutPassword(target) : target) + "：" +
                                 e.what());
    }
    // The remaining connections are opened after the schema exists, and the pool always holds at
    // least one. With connections = 4, three more are opened; with 0 or less, none.
    for (int i = 1; i < std::max(1, options.connections); ++i)
        m_idle.push_back(connect());
}

Database::~Database() = default;

std::unique_ptr<SqlConnection> Database::connect() {
    // Later connections never create the database.
    return m_postgres ? OpenPostgres(m_target, m_deadline) : OpenSqlite(m_target, false, m_deadline);
}

std::vector<std::string> Database::missingTables(SqlConnection& conn) const {
    std::vector<std::string> missing = TableNames();
    conn.query(m_postgres ? "SELECT tablename FROM pg_tables WHERE schemaname = current_schema()"
                          : "SELECT name FROM sqlite_master WHERE type = 'table'",
               {}, [&](const SqlRow& r) {
                   const std::string name = r.text(0);
                   // Each table found is struck from the list, and tables that are not Orvane's
                   // are ignored.
                   missing.erase(std::remove(missing.begin(), missing.end(), name), missing.end());
               });
    return missing;
}

void Database::createSchema(bool withSamples) {
    // Several servers may start at once on one database: one makes the tables, the others wait for it and
    // then find them.
    SqlConnection& conn = *m_idle.front();
    // The write lock is taken first, a transaction-scoped advisory lock on PostgreSQL and an
    // immediate write transaction on SQLite. The missing tables are then checked again, so a
    // server that lost the race commits at once and returns.
    conn.exec(m_postgres ? "BEGIN; SELECT pg_advisory_xact_lock(4242)" : "BEGIN IMMEDIATE");
    if (missingTables(conn).empty()) {
        conn.exec("COMMIT");
        return;
    }
    std::string script = detail::SchemaDdl(m_postgres);
    if (withSamples)
        script += detail::SampleData(m_postgres);
    // The tables and the sample rows commit together, and that commit releases the lock.
    script += "COMMIT;";
    m_idle.front()->exec(script);
}

void Database::ExecScript(const std::string& sql) {
    Lease conn(*this);
    conn->exec(sql);
}

const std::vector<std::string>& Database::ProviderNames() {
    // Built once, in the order ProviderDefs gives.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const detail::ProviderDef& s : detail::ProviderDefs())
            n.push_back(s.name);
        return n;
    }();
    return names;
}

Lane Database::LaneOf(const std::string& provider) {
    for (const detail::ProviderDef& def : detail::ProviderDefs())
        if (def.name == provider)
            return def.lane;
    return Lane::NoDatabase;
}

const std::vector<std::string>& Database::TableNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const detail::TableDef& t : detail::TableDefs())
            n.push_back(t.name);
        return n;
    }();
    return names;
}

ProviderAnswer Database::Answer(const std::string& provider, const std::vector<remote::RequestParam>& params,
                                const std::string& serverName) {
    const detail::ProviderDef& def = detail::FindProvider(provider);
    AnswerStream stream(remote::DefaultCompressThreshold);
    std::string& out = stream.Pending();
    remote::AppendPacketHead(out, def.fields);
    // One cell per field; the provider fills them before each row callback.
    std::vector<Cell> cells(def.fields.size());
    std::size_t rows = 0;
    // Leased lazily the first time the provider asks for a connection, and held until Answer
    // returns. A provider that never asks takes no connection from the pool.
    std::optional<Lease> lease;
    detail::ProviderCall call{def,
                              detail::ProviderArgs(def, params),
                              serverName,
                              cells,
                              [&]() -> SqlConnection& {
                                  if (!lease)
                                      lease.emplace(*this);
                                  return **lease;
                              },
                              [&] {
                                  remote::AppendPacketRow(out, def.fields, cells);
                                  ++rows;
                                  stream.Flush();
                              }};
    try {
        def.rows(call);
        remote::AppendPacketTail(out);
        return ProviderAnswer{stream.Finish(), rows};
    } catch (const AnswerTooLarge& e) {
        // The leased connection, if there is one, is passed on so the message can give the table's
        // row count.
        throw ProviderError(tooLargeText(def, rows, lease ? &**lease : nullptr, e.message()));
    }
}

// What a client is told when a provider's rows pass the protocol's limit: how many there are, and how to
// ask for fewer. The client keeps every row of a dataset in memory, so a larger answer would not help it.
std::string Database::tooLargeText(const detail::ProviderDef& def, std::size_t sent, SqlConnection* conn,
                                   const std::string& limit) {
    std::string counted = "写到第 " + std::to_string(sent) + " 行时";
    // Counted only when a connection was leased and the provider reads a table.
    if (conn && !def.table.empty()) {
        try {
            conn->query("SELECT count(*) FROM " + def.table, {}, [&](const SqlRow& r) {
                counted += "，表 " + def.table + " 共 " + std::to_string(r.integer(0)) + " 行";
            });
        } catch (const std::exception&) {
            // The count only helps the text; the fault stands without it.
        }
    }
    // A provider with filtered SQL is told to use its first parameter.
    const std::string narrow =
        def.filteredSql.empty() ? "请缩小范围" : "请给出参数 " + def.params.front() + " 只取其中一部分";
    return "数据提供者 " + def.name + " 的" + limit + "（" + counted + "）；" + narrow + "，或分批导出";
}

remote::DataPacket Database::GetRecords(const std::string& provider,
                                        const std::vector<remote::RequestParam>& params) {
    // Decodes the same envelope a client receives.
    return remote::ParseDataPacket(remote::DecodeAnswer(Answer(provider, params).envelope).body);
}

namespace {

// "ROLE_KEY, RESOURCE_KEY, …": a table's columns in their order.
std::string columnList(const detail::TableDef& t) {
    std::string cols;
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        cols += (i ? ", " : "") + std::string(t.columns[i].name);
    return cols;
}

// Reads column `i` of a row of `t` into `cell`; the text naming table, record and field when it does not fit.
std::string readColumn(const detail::TableDef& t, const SqlRow& r, std::size_t i, Cell& cell) {
    const detail::Column& c = t.columns[i];
    FieldDesc f{c.name, c.type, c.width, false, false};
    std::string why = detail::ReadCell(r, int(i), f, cell);
    if (why.empty())
        return why;
    // The record's key comes from the table's first column.
    const FieldDesc key{t.columns[0].name, t.columns[0].type, 0, false, false};
    return std::string("表 ") + t.name + " 中 " + detail::KeyText(r, key) + " 的记录的字段 " + c.name +
           " 的值无效（" + why + "）";
}

} // namespace

std::vector<std::string> Database::Check(std::size_t most) {
    std::vector<std::string> problems;
    Lease conn(*this);
    if (!m_postgres)
        conn->query("PRAGMA integrity_check", {}, [&](const SqlRow& r) {
            // SQLite returns a single "ok" row when sound; any other row is a problem, kept while
            // fewer than `most` are listed.
            if (r.text(0) != "ok" && problems.size() < most)
                problems.push_back("完整性检查：" + r.text(0));
        });
    Cell cell;
    for (const detail::TableDef& t : detail::TableDefs())
        conn->query("SELECT " + columnList(t) + " FROM " + t.name + " ORDER BY " + t.order, {},
                    [&](const SqlRow& r) {
                        // Once `most` problems are listed, the query still visits the rest of the
                        // rows but adds nothing.
                        for (std::size_t i = 0; i < t.columns.size() && problems.size() < most; ++i)
                            if (std::string why = readColumn(t, r, i, cell); !why.empty())
                                problems.push_back(why);
                    });
    return problems;
}

std::unique_ptr<RowSink> SqlConnection::appendTo(const std::string& table, const std::string& columns,
                                                 std::size_t count) {
    // Runs one parameterised INSERT per row; finish has nothing left to do.
    class Inserts : public RowSink {
    public:
        Inserts(SqlConnection& conn, std::string insert) : m_conn(conn), m_insert(std::move(insert)) {}
        void add(const std::vector<SqlValue>& values) override {
            m_conn.query(m_insert, values, [](const SqlRow&) {});
        }
        void finish() override {}

    private:
        SqlConnection& m_conn;
        std::string m_insert;
    };
    std::string marks;
    for (std::size_t i = 0; i < count; ++i)
        marks += (i ? ", $" : "$") + std::to_string(i + 1);
    return std::make_unique<Inserts>(*this,
                                     "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")");
}

std::size_t Database::CopyTo(Database& target) {
    std::size_t copied = 0;
    Lease from(*this);
    Lease to(target);
    // Copying into rows already there would double them: the target's tables must be empty.
    for (const detail::TableDef& t : detail::TableDefs())
        to->query(std::string("SELECT count(*) FROM ") + t.name, {}, [&](const SqlRow& r) {
            if (r.integer(0) > 0)
                throw std::runtime_error(std::string("目标数据库的表 ") + t.name + " 不为空（" +
                                         std::to_string(r.integer(0)) + " 行）：只能复制到空表");
        });
    // All tables are copied in one transaction on the target.
    to->exec("BEGIN");
    try {
        for (const detail::TableDef& t : detail::TableDefs()) {
            const std::string cols = columnList(t);
            const std::unique_ptr<RowSink> sink = to->appendTo(t.name, cols, t.columns.size());
            std::vector<SqlValue> values(t.columns.size());
            Cell cell;
            from->query(std::string("SELECT ") + cols + " FROM " + t.name + " ORDER BY " + t.order, {},
                        [&](const SqlRow& r) {
                            for (std::size_t i = 0; i < t.columns.size(); ++i) {
                                const detail::Column& c = t.columns[i];
                                if (std::string why = readColumn(t, r, i, cell); !why.empty())
                                    throw std::runtime_error(why);
                                // Each checked cell is converted for binding: NULL stays NULL, and
                                // booleans become "true"/"false" text for a PostgreSQL target or
                                // 0/1 otherwise. Blobs are wrapped in Blob and other text passes
                                // as a string.
                                if (cell.null)
                                    values[i] = std::monostate{};
                                else if (c.type == T::Integer)
                                    values[i] = int64_t(cell.v.i);
                                else if (c.type == T::Boolean)
                                    values[i] = target.m_postgres
                                                    ? SqlValue(std::string(cell.v.b ? "true" : "false"))
                                                    : SqlValue(int64_t(cell.v.b));
                                else if (c.type == T::Float || c.type == T::DateTime)
                                    values[i] = cell.v.d;
                                else if (c.type == T::Blob)
                                    values[i] = Blob{cell.text};
                                else
                                    values[i] = cell.text;
                            }
                            sink->add(values);
                            ++copied;
                        });
            sink->finish();
        }
        to->exec("COMMIT");
    } catch (...) {
        try {
            // A failed rollback is swallowed so that the original exception is rethrown.
            to->exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
    // The count of rows copied across all tables.
    return copied;
}

} // namespace orvane
