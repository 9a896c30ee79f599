#include "OrvaneDatabase.h"

#include "AnswerStream.h"
#include "DateTime.h"
#include "GbkText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdexcept>

namespace orvane {

using remote::Cell;
using remote::FieldDesc;
using remote::FieldType;

// ---- Text checks ------------------------------------------------------------------------------------

bool IsXmlText(std::string_view s, std::size_t* units) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        } else {
            return false;
        }
        if (s.size() - i < std::size_t(len))
            return false;
        for (int k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if ((cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        n += cp >= 0x10000 ? 2 : 1;
        i += std::size_t(len);
    }
    if (units)
        *units = n;
    return true;
}

namespace {

// Bytes the text takes in GBK on the client: ASCII one, everything else two.
std::size_t gbkBytes(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += c < 0x80 ? 1 : ((c & 0xC0) != 0x80 ? 2 : 0);
    return n;
}

// Why a text does not fit a field; empty when it does.
std::string textProblem(std::string_view s, FieldType type, int width) {
    std::size_t units = 0;
    if (!IsXmlText(s, &units))
        return "含有无效的 UTF-8 或 XML 不能表示的字符";
    if (type == FieldType::WideString && units > std::size_t(width))
        return "超过宽度 " + std::to_string(width) + " 个字符";
    if (type == FieldType::String && gbkBytes(s) > std::size_t(width))
        return "超过宽度 " + std::to_string(width) + " 字节";
    return {};
}

// Dates the packets can carry: 0100-01-01 up to the end of 9999-12-31.
constexpr double MinDate = -657434.0;
constexpr double MaxDate = 2958466.0;

// ---- Tables and providers ---------------------------------------------------------------------------

struct Column {
    const char* name;
    FieldType type;
    int width;
    bool notNull;
};

struct TableDef {
    const char* name;
    std::vector<Column> columns;
    const char* primaryKey; // empty: none
    const char* order;      // the key the rows are copied and listed by
};

using T = FieldType;

const std::vector<TableDef>& tableDefs() {
    static const std::vector<TableDef> all = {
        {"role_rights",
         {{"ROLE_KEY", T::Integer, 0, true},
          {"RESOURCE_KEY", T::Integer, 0, true},
          {"RIGHT_VALUE", T::Integer, 0, false}},
         "",
         "ROLE_KEY, RESOURCE_KEY, RIGHT_VALUE"},
        {"applet_rights",
         {{"APPLET_KEY", T::Integer, 0, true},
          {"ROLE_KEY", T::Integer, 0, true},
          {"RIGHT_VALUE", T::Integer, 0, false},
          {"TARGET_DIR_TYPE", T::Integer, 0, false},
          {"APPLET_DISCRIPTION", T::String, 120, false}},
         "",
         "APPLET_KEY, ROLE_KEY"},
        {"regions", {{"DQID", T::Integer, 0, true}, {"DQMC", T::WideString, 12, false}}, "DQID", "DQID"},
        {"factories",
         {{"FactID", T::Integer, 0, true}, {"factname", T::WideString, 30, false}},
         "FactID",
         "FactID"},
        {"dealers",
         {{"ID", T::Integer, 0, true},
          {"BH", T::WideString, 12, false},
          {"MC", T::WideString, 20, false},
          {"QC", T::WideString, 40, false},
          {"DQID", T::Integer, 0, false},
          {"LXR", T::WideString, 16, false},
          {"DH", T::WideString, 20, false},
          {"CZ", T::WideString, 20, false},
          {"DZ", T::WideString, 60, false},
          {"YB", T::WideString, 6, false},
          {"WZ", T::WideString, 40, false},
          {"DY", T::WideString, 40, false},
          {"KHYH", T::WideString, 30, false},
          {"YHZH", T::WideString, 30, false},
          {"NSH", T::WideString, 20, false},
          {"QCJE", T::Float, 0, false},
          {"YXJE", T::Float, 0, false},
          {"QMJE", T::Float, 0, false},
          {"XYED", T::Float, 0, false},
          {"ZT", T::Boolean, 0, false},
          {"BZ", T::WideString, 40, false},
          {"ITMP", T::Integer, 0, false},
          {"Cardimg", T::Blob, 0, false},
          {"CreateDate", T::DateTime, 0, false},
          {"FactID", T::Integer, 0, false},
          {"ExpireDate", T::DateTime, 0, false},
          {"ExpireInfo", T::WideString, 100, false},
          {"config", T::Memo, 0, false}},
         "ID",
         "ID"},
        {"role_dealers",
         {{"ROLE_KEY", T::Integer, 0, true}, {"DEALER_ID", T::Integer, 0, true}},
         "ROLE_KEY, DEALER_ID",
         "ROLE_KEY, DEALER_ID"},
    };
    return all;
}

struct ProviderDef {
    std::string name;
    std::string table;             // where the rows come from, for messages
    std::vector<FieldDesc> fields; // in the SELECT's column order; the first is the record's key
    std::string sql;               // parameters as $1
    std::string filteredSql;       // when the optional parameter is given (empty: none)
    std::vector<std::string> params;
};

FieldDesc fd(const char* name, FieldType type, int size = 0, bool required = false, bool readOnly = false) {
    return FieldDesc{name, type, size, required, readOnly};
}

const std::vector<ProviderDef>& providerDefs() {
    static const std::vector<ProviderDef> all = [] {
        std::vector<ProviderDef> v;
        v.push_back({"dpRemoteMethod",
                     "",
                     {fd("SERVER_NAME", T::WideString, 40), fd("SERVER_TIME", T::DateTime),
                      fd("VERSION", T::WideString, 20)},
                     "",
                     "",
                     {}});
        v.push_back({"dpExec",
                     "",
                     {fd("TABLE_NAME", T::WideString, 40, true), fd("ROW_COUNT", T::Integer, 0, true)},
                     "",
                     "",
                     {}});
        v.push_back({"pGetRoleRights",
                     "role_rights",
                     {fd("ROLE_KEY", T::Integer, 0, true), fd("RESOURCE_KEY", T::Integer, 0, true),
                      fd("RIGHT_VALUE", T::Integer)},
                     "SELECT ROLE_KEY, RESOURCE_KEY, RIGHT_VALUE FROM role_rights WHERE ROLE_KEY = $1 "
                     "ORDER BY ROLE_KEY, RESOURCE_KEY, RIGHT_VALUE",
                     "",
                     {"ROLE_KEY"}});
        v.push_back({"pRoleAppletRights",
                     "applet_rights",
                     {fd("APPLET_KEY", T::Integer, 0, true), fd("ROLE_KEY", T::Integer, 0, true),
                      fd("RIGHT_VALUE", T::Integer), fd("TARGET_DIR_TYPE", T::Integer),
                      fd("APPLET_DISCRIPTION", T::String, 120)},
                     "SELECT APPLET_KEY, ROLE_KEY, RIGHT_VALUE, TARGET_DIR_TYPE, APPLET_DISCRIPTION "
                     "FROM applet_rights WHERE ROLE_KEY = $1 ORDER BY APPLET_KEY, ROLE_KEY",
                     "",
                     {"ROLE_KEY"}});
        std::vector<FieldDesc> dealerFields;
        std::string dealers = "SELECT ";
        for (const Column& c : tableDefs()[4].columns) {
            dealerFields.push_back(fd(c.name, c.type, c.width));
            dealers += std::string("d.") + c.name + ", ";
        }
        dealerFields.push_back(fd("aDQMC", T::WideString, 12, false, true));
        dealerFields.push_back(fd("aSJJE", T::Float, 0, false, true));
        dealerFields.push_back(fd("factname", T::WideString, 30, false, true));
        dealers +=
            "r.DQMC, d.XYED - d.QMJE, f.factname FROM dealers d LEFT JOIN regions r ON r.DQID = d.DQID "
            "LEFT JOIN factories f ON f.FactID = d.FactID";
        v.push_back(
            {"pJxs",
             "dealers",
             dealerFields,
             dealers + " ORDER BY d.ID",
             dealers +
                 " WHERE d.ID IN (SELECT DEALER_ID FROM role_dealers WHERE ROLE_KEY = $1) ORDER BY d.ID",
             {"ROLE_KEY"}});
        return v;
    }();
    return all;
}

// ---- Schema -----------------------------------------------------------------------------------------

std::string columnDdl(const Column& c, bool postgres) {
    std::string n = c.name;
    std::string out = n + " ";
    std::string check;
    switch (c.type) {
    case T::Integer:
        // PostgreSQL's integer would round a numeric 1.5 to 2 on assignment, before any check could see
        // it; as numeric the value arrives as written, and the check keeps only whole numbers in range.
        out += postgres ? "numeric" : "INTEGER";
        check = n + " BETWEEN -2147483648 AND 2147483647";
        if (postgres)
            check += " AND " + n + " = trunc(" + n + ")";
        break;
    case T::Float:
        out += postgres ? "double precision" : "REAL";
        check = postgres ? n + " > '-Infinity' AND " + n + " < 'Infinity'"
                         : n + " BETWEEN -1.7976931348623157e308 AND 1.7976931348623157e308";
        break;
    case T::DateTime:
        out += postgres ? "double precision" : "REAL";
        check = n + " >= -657434 AND " + n + " < 2958466";
        break;
    case T::Boolean:
        out += postgres ? "boolean" : "INTEGER";
        if (!postgres)
            check = n + " IN (0, 1)";
        break;
    case T::Blob:
        out += postgres ? "bytea" : "BLOB";
        break;
    case T::WideString:
    case T::String:
    case T::Memo: {
        out += postgres ? "text" : "TEXT";
        const char* kind = c.type == T::WideString ? "W" : c.type == T::String ? "S" : "M";
        if (!postgres) {
            check = std::string("orvane_fits(") + n + ", '" + kind + "', " + std::to_string(c.width) + ")";
        } else {
            // UTF-8 and the absence of NUL the database guarantees itself.
            check = n + " !~ '[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\ufffe\\uffff]'";
            if (c.type == T::WideString)
                check += " AND char_length(" + n + ") + char_length(regexp_replace(" + n +
                         ", '[^\\U00010000-\\U0010FFFF]', '', 'g')) <= " + std::to_string(c.width);
            else if (c.type == T::String)
                check += " AND char_length(" + n + ") + char_length(regexp_replace(" + n +
                         ", '[\\x01-\\x7f]', '', 'g')) <= " + std::to_string(c.width);
        }
        break;
    }
    }
    if (c.notNull)
        out += " NOT NULL";
    if (!check.empty())
        out += " CHECK (" + check + ")";
    return out;
}

std::string schemaDdl(bool postgres) {
    std::string out;
    for (const TableDef& t : tableDefs()) {
        out += std::string("CREATE TABLE ") + t.name + " (";
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            out += (i ? ", " : "") + columnDdl(t.columns[i], postgres);
        if (*t.primaryKey)
            out += std::string(", PRIMARY KEY (") + t.primaryKey + ")";
        out += postgres ? ");\n" : ") STRICT;\n";
    }
    return out;
}

std::string sampleData(bool postgres) {
    std::string png = postgres ? "'\\x89504E47'" : "x'89504E47'";
    return R"SQL(
INSERT INTO role_rights VALUES (1, 30, 1), (1, 10, 1), (1, 20, 0), (1, 5, NULL), (2, 40, 1), (2, 10, 0);
INSERT INTO applet_rights VALUES
    (101, 1, 1, 0, '订单管理'), (102, 1, 1, 1, '生产排程'), (103, 1, 0, 2, '报表中心'),
    (101, 2, 1, 0, '订单管理');
INSERT INTO regions VALUES (1, '华北'), (2, '华东'), (3, '华南');
INSERT INTO factories VALUES (1, '佛山一厂'), (2, '成都二厂');
INSERT INTO dealers VALUES
    (1, 'JX001', '华美家具', '北京华美家具经销部', 1, '张伟', '010-88886666', '010-88886667',
     '北京市朝阳区建国路88号', '100022', 'www.huamei.cn', 'zw@huamei.cn', '中国工商银行北京分行',
     '6222000011112222', '91110105MA01', 10000.5, 2500.25, 7500.25, 50000, TRUE, '老客户', 0, )SQL" +
           png + R"SQL(,
     45292.5, 1, 46022, '一年后续签', '{"折扣":0.95}'),
    (2, 'JX002', '江南木作', '上海江南木作家居有限公司', 2, '李娜', '021-66668888', NULL,
     '上海市浦东新区世纪大道100号', '200120', NULL, NULL, '中国建设银行上海分行', '6227000033334444',
     '91310115MA02', 0, 1200, 800, 20000, TRUE, NULL, 1, NULL, 45300, 2, NULL, NULL, NULL),
    (3, 'JX003', '岭南居', '广州岭南居整体橱柜店', 3, '王芳', '020-12345678', NULL, '广州市天河区体育西路1号',
     '510620', NULL, NULL, NULL, NULL, NULL, 300, 0, 300, 0, FALSE, '暂停合作', 0, NULL, 45000.25, 1, NULL, NULL,
     NULL);
INSERT INTO role_dealers VALUES (1, 1), (1, 3), (2, 2);
)SQL";
}

// ---- SQLite -----------------------------------------------------------------------------------------

void sqliteFits(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    std::string_view s(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                       std::size_t(sqlite3_value_bytes(argv[0])));
    const char* kind = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    FieldType type = kind && *kind == 'W' ? T::WideString : kind && *kind == 'S' ? T::String : T::Memo;
    sqlite3_result_int(ctx, textProblem(s, type, sqlite3_value_int(argv[2])).empty() ? 1 : 0);
}

class SqliteRow : public SqlRow {
public:
    explicit SqliteRow(sqlite3_stmt* s) : m_s(s) {}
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

class SqliteConnection : public SqlConnection {
public:
    SqliteConnection(const std::string& file, bool create) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            std::string why = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            sqlite3_close(m_db);
            throw std::runtime_error("无法打开数据库 " + file + "：" + why);
        }
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_create_function(m_db, "orvane_fits", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                sqliteFits, nullptr, nullptr);
    }
    ~SqliteConnection() override { sqlite3_close(m_db); }

    void exec(const std::string& sql) override {
        char* error = nullptr;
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
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
            throw ProviderError(std::string("查询无法准备：") + sqlite3_errmsg(m_db));
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
        for (std::size_t i = 0; i < args.size(); ++i) {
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
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("查询失败：") + sqlite3_errmsg(m_db));
    }

private:
    sqlite3* m_db = nullptr;
};

// ---- PostgreSQL -------------------------------------------------------------------------------------

// The URL with any password left out, for messages and logs.
std::string withoutPassword(const std::string& url) {
    auto scheme = url.find("://");
    auto at = url.find('@');
    if (scheme == std::string::npos || at == std::string::npos)
        return url;
    auto colon = url.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at)
        return url;
    return url.substr(0, colon) + ":***" + url.substr(at);
}

class PgRow : public SqlRow {
public:
    explicit PgRow(PGresult* r) : m_r(r) {}
    Kind kind(int col) const override {
        if (PQgetisnull(m_r, 0, col))
            return Kind::Null;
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
        if (PQftype(m_r, col) == 16)
            return *v == 't' ? 1 : 0;
        int64_t out = 0;
        std::from_chars(v, v + PQgetlength(m_r, 0, col), out); // stops at a numeric's ".00"
        return out;
    }
    double real(int col) const override { return std::strtod(PQgetvalue(m_r, 0, col), nullptr); }
    std::string text(int col) const override {
        return std::string(PQgetvalue(m_r, 0, col), std::size_t(PQgetlength(m_r, 0, col)));
    }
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
        std::string_view v(PQgetvalue(m_r, 0, col), std::size_t(PQgetlength(m_r, 0, col)));
        std::string_view digits = v.substr(0, v.find('.'));
        int64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc() || end != digits.data() + digits.size())
            return false;
        return digits.size() == v.size() ||
               v.find_first_not_of('0', digits.size() + 1) == std::string_view::npos;
    }
    PGresult* m_r;
};

class PgConnection : public SqlConnection {
public:
    explicit PgConnection(const std::string& url) : m_url(url) {
        m_conn = PQconnectdb(url.c_str());
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::string why = PQerrorMessage(m_conn);
            PQfinish(m_conn);
            while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
                why.pop_back();
            throw std::runtime_error("无法连接数据库 " + withoutPassword(url) + "：" + why);
        }
        PQsetClientEncoding(m_conn, "UTF8");
    }
    ~PgConnection() override { PQfinish(m_conn); }

    void exec(const std::string& sql) override {
        reconnectIfLost();
        PGresult* r = PQexec(m_conn, sql.c_str());
        auto st = PQresultStatus(r);
        std::string why = PQresultErrorMessage(r);
        PQclear(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
                PQclear(PQexec(m_conn, "ROLLBACK"));
            throw std::runtime_error(why);
        }
    }

    void query(const std::string& sql, const std::vector<SqlValue>& args,
               const std::function<void(const SqlRow&)>& each) override {
        reconnectIfLost();
        std::vector<std::string> texts(args.size());
        std::vector<const char*> values(args.size());
        std::vector<int> lengths(args.size()), formats(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            const SqlValue& a = args[i];
            if (std::holds_alternative<std::monostate>(a)) {
                values[i] = nullptr;
                continue;
            }
            if (std::holds_alternative<int64_t>(a)) {
                texts[i] = std::to_string(std::get<int64_t>(a));
            } else if (std::holds_alternative<double>(a)) {
                char buf[64];
                auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(a));
                texts[i].assign(buf, r.ptr);
            } else if (std::holds_alternative<std::string>(a)) {
                texts[i] = std::get<std::string>(a);
            } else {
                texts[i] = std::get<Blob>(a).bytes;
                formats[i] = 1;
            }
            values[i] = texts[i].data();
            lengths[i] = int(texts[i].size());
        }
        if (!PQsendQueryParams(m_conn, sql.c_str(), int(args.size()), nullptr, values.data(), lengths.data(),
                               formats.data(), 0))
            throw std::runtime_error(std::string("查询失败：") + PQerrorMessage(m_conn));
        PQsetSingleRowMode(m_conn);
        std::string error;
        bool stopped = false;
        while (PGresult* r = PQgetResult(m_conn)) {
            auto st = PQresultStatus(r);
            if (st == PGRES_SINGLE_TUPLE && !stopped) {
                try {
                    each(PgRow(r));
                } catch (...) {
                    // Stop the server sending the rest, then drain what is on its way.
                    stopped = true;
                    if (PGcancel* c = PQgetCancel(m_conn)) {
                        char buf[256];
                        PQcancel(c, buf, sizeof buf);
                        PQfreeCancel(c);
                    }
                    while (PGresult* rest = PQgetResult(m_conn))
                        PQclear(rest);
                    PQclear(r);
                    throw;
                }
            } else if (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK && error.empty()) {
                error = PQresultErrorMessage(r);
            }
            PQclear(r);
        }
        if (!error.empty())
            throw std::runtime_error("查询失败：" + error);
    }

private:
    void reconnectIfLost() {
        if (PQstatus(m_conn) != CONNECTION_OK)
            PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw std::runtime_error("数据库 " + withoutPassword(m_url) + " 的连接已断开");
    }
    std::string m_url;
    PGconn* m_conn = nullptr;
};

// ---- Reading values ---------------------------------------------------------------------------------

// The cell of a field, or the reason the stored value does not fit it; never converted.
std::string readCell(const SqlRow& row, int col, const FieldDesc& f, Cell& c) {
    using K = SqlRow::Kind;
    c.null = true;
    c.text.clear();
    K k = row.kind(col);
    if (k == K::Null)
        return {};
    c.null = false;
    switch (f.type) {
    case T::Integer: {
        if (k != K::Integer)
            return "不是整数";
        int64_t v = row.integer(col);
        if (v < INT32_MIN || v > INT32_MAX)
            return "超出 32 位整数的范围";
        c.v.i = int32_t(v);
        return {};
    }
    case T::Float:
    case T::DateTime: {
        if (k != K::Real && k != K::Integer)
            return "不是数";
        double d = k == K::Integer ? double(row.integer(col)) : row.real(col);
        if (!std::isfinite(d))
            return "不是有限的数";
        if (f.type == T::DateTime && (d < MinDate || d >= MaxDate))
            return "超出可表示的日期范围";
        c.v.d = d;
        return {};
    }
    case T::Boolean: {
        if (k != K::Boolean && k != K::Integer)
            return "不是布尔值";
        int64_t v = row.integer(col);
        if (v != 0 && v != 1)
            return "不是布尔值";
        c.v.b = v == 1;
        return {};
    }
    case T::Blob:
        if (k != K::Bytes)
            return "不是二进制数据";
        c.text = row.bytes(col);
        return {};
    default: {
        if (k != K::Text)
            return "不是文本";
        c.text = row.text(col);
        return textProblem(c.text, f.type, f.size);
    }
    }
}

std::string keyText(const SqlRow& row, const FieldDesc& keyField) {
    if (row.kind(0) == SqlRow::Kind::Integer)
        return keyField.name + "=" + std::to_string(row.integer(0));
    return keyField.name + "=?";
}

// The value of an integer parameter, from any of the integer types the wire carries.
SqlValue integerParam(const std::string& provider, const remote::RequestParam& p) {
    const rtl::Variant& v = p.value;
    switch (v.VarType()) {
    case rtl::varEmpty:
    case rtl::varNull:
        return std::monostate{};
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varInt64:
    case rtl::varShortInt:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord: {
        long long n = v.IntValue();
        if (n < INT32_MIN || n > INT32_MAX)
            throw ProviderError("数据提供者 " + provider + " 的参数 " + p.name + " 超出 32 位整数的范围");
        return int64_t(n);
    }
    default:
        throw ProviderError("数据提供者 " + provider + " 的参数 " + p.name + " 应为整数，而不是 " +
                            rtl::GbkToUtf8(rtl::VarTypeAsText(v.VarType())));
    }
}

} // namespace

// ---- Database ---------------------------------------------------------------------------------------

class Database::Lease {
public:
    explicit Lease(Database& db) : m_db(db) {
        std::unique_lock lock(db.m_lock);
        db.m_freed.wait(lock, [&] { return !db.m_idle.empty(); });
        m_conn = std::move(db.m_idle.back());
        db.m_idle.pop_back();
    }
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

bool Database::IsPostgres(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

Database::Database(const std::string& target, OpenOptions options)
    : m_target(target), m_postgres(IsPostgres(target)) {
    if (!m_postgres && !options.create && !std::filesystem::exists(target))
        throw std::runtime_error("数据库 " + target + " 不存在（要新建请加 --create）");
    auto first = m_postgres ? std::unique_ptr<SqlConnection>(new PgConnection(target))
                            : std::unique_ptr<SqlConnection>(new SqliteConnection(target, options.create));
    m_idle.push_back(std::move(first));
    try {
        bool present = false;
        m_idle.front()->query(m_postgres
                                  ? "SELECT count(*) FROM pg_tables WHERE tablename = 'dealers' AND "
                                    "schemaname = current_schema()"
                                  : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                    "'dealers'",
                              {}, [&](const SqlRow& r) { present = r.integer(0) > 0; });
        if (!present) {
            if (!options.create)
                throw std::runtime_error("没有 Orvane 的数据表（要新建请加 --create）");
            createSchema(options.sampleData);
        }
    } catch (const std::exception& e) {
        throw std::runtime_error("无法使用数据库 " + (m_postgres ? withoutPassword(target) : target) + "：" +
                                 e.what());
    }
    for (int i = 1; i < std::max(1, options.connections); ++i)
        m_idle.push_back(connect());
}

Database::~Database() = default;

std::unique_ptr<SqlConnection> Database::connect() {
    if (m_postgres)
        return std::make_unique<PgConnection>(m_target);
    return std::make_unique<SqliteConnection>(m_target, false);
}

void Database::createSchema(bool withSamples) {
    // Several servers may start at once on one PostgreSQL database: one makes the tables, the others wait.
    std::string script = m_postgres ? "BEGIN; SELECT pg_advisory_xact_lock(4242); " : "BEGIN; ";
    if (m_postgres) {
        bool present = false;
        m_idle.front()->exec(script);
        m_idle.front()->query("SELECT count(*) FROM pg_tables WHERE tablename = 'dealers' AND schemaname = "
                              "current_schema()",
                              {}, [&](const SqlRow& r) { present = r.integer(0) > 0; });
        if (present) {
            m_idle.front()->exec("COMMIT");
            return;
        }
        script.clear();
    }
    script += schemaDdl(m_postgres);
    if (withSamples)
        script += sampleData(m_postgres);
    script += "COMMIT;";
    m_idle.front()->exec(script);
}

void Database::ExecScript(const std::string& sql) {
    Lease conn(*this);
    conn->exec(sql);
}

const std::vector<std::string>& Database::ProviderNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const ProviderDef& s : providerDefs())
            n.push_back(s.name);
        return n;
    }();
    return names;
}

const std::vector<std::string>& Database::TableNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const TableDef& t : tableDefs())
            n.push_back(t.name);
        return n;
    }();
    return names;
}

ProviderAnswer Database::Answer(const std::string& provider, const std::vector<remote::RequestParam>& params,
                                const std::string& serverName) {
    const ProviderDef* def = nullptr;
    for (const ProviderDef& s : providerDefs())
        if (s.name == provider)
            def = &s;
    if (!def)
        throw ProviderError("没有名为 " + provider + " 的数据提供者");
    std::vector<SqlValue> args;
    for (const auto& p : params) {
        bool known = false;
        for (const std::string& name : def->params)
            known = known || name == p.name;
        if (!known)
            throw ProviderError("数据提供者 " + provider + " 不接受参数 " + p.name);
    }
    for (const std::string& name : def->params) {
        const remote::RequestParam* given = nullptr;
        for (const auto& p : params)
            if (p.name == name)
                given = &p;
        if (!given && def->filteredSql.empty())
            throw ProviderError("数据提供者 " + provider + " 需要参数 " + name);
        args.push_back(given ? integerParam(provider, *given) : SqlValue{});
    }

    AnswerStream stream(remote::DefaultCompressThreshold);
    std::string& out = stream.Pending();
    remote::AppendPacketHead(out, def->fields);
    std::vector<Cell> cells(def->fields.size());
    std::size_t rows = 0;
    auto emit = [&] {
        remote::AppendPacketRow(out, def->fields, cells);
        ++rows;
        stream.Flush();
    };

    if (provider == "dpRemoteMethod") {
        cells[0].null = cells[1].null = cells[2].null = false;
        cells[0].text = serverName;
        cells[1].v.d = rtl::Now();
        cells[2].text = "1.0";
        if (std::string why = textProblem(serverName, T::WideString, 40); !why.empty())
            throw ProviderError("服务器名称" + why);
        emit();
    } else if (provider == "dpExec") {
        std::vector<std::string> names = TableNames();
        std::sort(names.begin(), names.end());
        Lease conn(*this);
        for (const std::string& table : names) {
            cells[0].null = cells[1].null = false;
            cells[0].text = table;
            conn->query("SELECT count(*) FROM " + table, {}, [&](const SqlRow& r) {
                int64_t n = r.integer(0);
                cells[1].v.i = n > INT32_MAX ? INT32_MAX : int32_t(n);
            });
            emit();
        }
    } else {
        const std::string& sql = (!def->filteredSql.empty() && std::holds_alternative<int64_t>(args[0]))
                                     ? def->filteredSql
                                     : def->sql;
        if (!def->filteredSql.empty() && !std::holds_alternative<int64_t>(args[0]))
            args.clear();
        Lease conn(*this);
        try {
            conn->query(sql, args, [&](const SqlRow& r) {
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    std::string why = readCell(r, int(i), def->fields[i], cells[i]);
                    if (!why.empty())
                        throw ProviderError("数据提供者 " + provider + "：表 " + def->table + " 中 " +
                                            keyText(r, def->fields[0]) + " 的记录的字段 " +
                                            def->fields[i].name + " 的值无效（" + why + "）");
                }
                emit();
            });
        } catch (const ProviderError&) {
            throw;
        } catch (const std::exception& e) {
            throw ProviderError(std::string("数据提供者 ") + provider + " 查询失败：" + e.what());
        }
    }
    remote::AppendPacketTail(out);
    return ProviderAnswer{stream.Finish(), rows};
}

remote::DataPacket Database::GetRecords(const std::string& provider,
                                        const std::vector<remote::RequestParam>& params) {
    return remote::ParseDataPacket(remote::DecodeAnswer(Answer(provider, params).envelope).body);
}

std::size_t Database::CopyTo(Database& target) {
    std::size_t copied = 0;
    Lease from(*this);
    Lease to(target);
    to->exec("BEGIN");
    try {
        for (const TableDef& t : tableDefs()) {
            std::string cols, marks;
            for (std::size_t i = 0; i < t.columns.size(); ++i) {
                cols += (i ? ", " : "") + std::string(t.columns[i].name);
                marks += (i ? ", $" : "$") + std::to_string(i + 1);
            }
            const std::string insert =
                std::string("INSERT INTO ") + t.name + " (" + cols + ") VALUES (" + marks + ")";
            std::vector<SqlValue> values(t.columns.size());
            Cell cell;
            from->query(
                std::string("SELECT ") + cols + " FROM " + t.name + " ORDER BY " + t.order, {},
                [&](const SqlRow& r) {
                    for (std::size_t i = 0; i < t.columns.size(); ++i) {
                        const Column& c = t.columns[i];
                        FieldDesc f = fd(c.name, c.type, c.width);
                        std::string why = readCell(r, int(i), f, cell);
                        if (!why.empty())
                            throw std::runtime_error(std::string("表 ") + t.name + " 中 " + keyText(r, f) +
                                                     " 的记录的字段 " + c.name + " 的值无效（" + why + "）");
                        if (cell.null)
                            values[i] = std::monostate{};
                        else if (c.type == T::Integer)
                            values[i] = int64_t(cell.v.i);
                        else if (c.type == T::Boolean)
                            values[i] = target.m_postgres ? SqlValue(std::string(cell.v.b ? "true" : "false"))
                                                          : SqlValue(int64_t(cell.v.b));
                        else if (c.type == T::Float || c.type == T::DateTime)
                            values[i] = cell.v.d;
                        else if (c.type == T::Blob)
                            values[i] = Blob{cell.text};
                        else
                            values[i] = cell.text;
                    }
                    to->query(insert, values, [](const SqlRow&) {});
                    ++copied;
                });
        }
        to->exec("COMMIT");
    } catch (...) {
        try {
            to->exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
    return copied;
}

} // namespace orvane
