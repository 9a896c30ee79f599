#include "OrvaneDatabase.h"

#include "DateTime.h"
#include <GbkText.h>

#include <sqlite3.h>
#include <stdexcept>

namespace orvane {

using remote::Cell;
using remote::DataPacket;
using remote::FieldDesc;
using remote::FieldType;

namespace {

// ---- Providers ------------------------------------------------------------------------------------

struct ProviderDef {
    std::string name;
    std::vector<FieldDesc> fields; // in the SELECT's column order
    std::string sql;               // with every parameter as :NAME
    std::string filteredSql;       // when the optional parameter is given (empty: none)
    std::vector<std::string> params;
};

FieldDesc fd(const char* name, FieldType type, int size = 0, bool required = false, bool readOnly = false) {
    return FieldDesc{name, type, size, required, readOnly};
}

const std::vector<ProviderDef>& providerDefs() {
    using T = FieldType;
    static const std::vector<ProviderDef> all = [] {
        std::vector<ProviderDef> v;
        v.push_back({"dpRemoteMethod",
                     {fd("SERVER_NAME", T::WideString, 40), fd("SERVER_TIME", T::DateTime),
                      fd("VERSION", T::WideString, 20)},
                     "SELECT :SERVER_NAME, :SERVER_TIME, '1.0'",
                     "",
                     {}});
        v.push_back({"dpExec",
                     {fd("TABLE_NAME", T::WideString, 40, true), fd("ROW_COUNT", T::Integer, 0, true)},
                     "SELECT 'role_rights', count(*) FROM role_rights UNION ALL "
                     "SELECT 'applet_rights', count(*) FROM applet_rights UNION ALL "
                     "SELECT 'dealers', count(*) FROM dealers",
                     "",
                     {}});
        v.push_back({"pGetRoleRights",
                     {fd("ROLE_KEY", T::Integer, 0, true), fd("RESOURCE_KEY", T::Integer, 0, true),
                      fd("RIGHT_VALUE", T::Integer)},
                     "SELECT ROLE_KEY, RESOURCE_KEY, RIGHT_VALUE FROM role_rights WHERE ROLE_KEY = :ROLE_KEY",
                     "",
                     {"ROLE_KEY"}});
        v.push_back({"pRoleAppletRights",
                     {fd("APPLET_KEY", T::Integer, 0, true), fd("ROLE_KEY", T::Integer, 0, true),
                      fd("RIGHT_VALUE", T::Integer), fd("TARGET_DIR_TYPE", T::Integer),
                      fd("APPLET_DISCRIPTION", T::String, 120)},
                     "SELECT APPLET_KEY, ROLE_KEY, RIGHT_VALUE, TARGET_DIR_TYPE, APPLET_DISCRIPTION "
                     "FROM applet_rights WHERE ROLE_KEY = :ROLE_KEY",
                     "",
                     {"ROLE_KEY"}});
        const std::string dealers =
            "SELECT d.ID, d.BH, d.MC, d.QC, d.DQID, d.LXR, d.DH, d.CZ, d.DZ, d.YB, d.WZ, d.DY, d.KHYH, "
            "d.YHZH, "
            "d.NSH, d.QCJE, d.YXJE, d.QMJE, d.XYED, d.ZT, d.BZ, d.ITMP, d.Cardimg, d.CreateDate, d.FactID, "
            "d.ExpireDate, d.ExpireInfo, d.config, r.DQMC, d.XYED - d.QMJE, f.factname "
            "FROM dealers d LEFT JOIN regions r ON r.DQID = d.DQID LEFT JOIN factories f ON f.FactID = "
            "d.FactID";
        v.push_back({"pJxs",
                     {fd("ID", T::Integer),
                      fd("BH", T::WideString, 12),
                      fd("MC", T::WideString, 20),
                      fd("QC", T::WideString, 40),
                      fd("DQID", T::Integer),
                      fd("LXR", T::WideString, 16),
                      fd("DH", T::WideString, 20),
                      fd("CZ", T::WideString, 20),
                      fd("DZ", T::WideString, 60),
                      fd("YB", T::WideString, 6),
                      fd("WZ", T::WideString, 40),
                      fd("DY", T::WideString, 40),
                      fd("KHYH", T::WideString, 30),
                      fd("YHZH", T::WideString, 30),
                      fd("NSH", T::WideString, 20),
                      fd("QCJE", T::Float),
                      fd("YXJE", T::Float),
                      fd("QMJE", T::Float),
                      fd("XYED", T::Float),
                      fd("ZT", T::Boolean),
                      fd("BZ", T::WideString, 40),
                      fd("ITMP", T::Integer),
                      fd("Cardimg", T::Blob),
                      fd("CreateDate", T::DateTime),
                      fd("FactID", T::Integer),
                      fd("ExpireDate", T::DateTime),
                      fd("ExpireInfo", T::WideString, 100),
                      fd("config", T::Memo),
                      fd("aDQMC", T::WideString, 12, false, true),
                      fd("aSJJE", T::Float, 0, false, true),
                      fd("factname", T::WideString, 30, false, true)},
                     dealers + " ORDER BY d.ID",
                     dealers +
                         " WHERE d.ID IN (SELECT DEALER_ID FROM role_dealers WHERE ROLE_KEY = :ROLE_KEY)"
                         " ORDER BY d.ID",
                     {"ROLE_KEY"}});
        return v;
    }();
    return all;
}

const char* const Schema = R"SQL(
CREATE TABLE role_rights (ROLE_KEY INTEGER NOT NULL, RESOURCE_KEY INTEGER NOT NULL, RIGHT_VALUE INTEGER);
CREATE TABLE applet_rights (APPLET_KEY INTEGER NOT NULL, ROLE_KEY INTEGER NOT NULL, RIGHT_VALUE INTEGER,
    TARGET_DIR_TYPE INTEGER, APPLET_DISCRIPTION TEXT);
CREATE TABLE regions (DQID INTEGER PRIMARY KEY, DQMC TEXT);
CREATE TABLE factories (FactID INTEGER PRIMARY KEY, factname TEXT);
CREATE TABLE dealers (ID INTEGER PRIMARY KEY, BH TEXT, MC TEXT, QC TEXT, DQID INTEGER, LXR TEXT, DH TEXT,
    CZ TEXT, DZ TEXT, YB TEXT, WZ TEXT, DY TEXT, KHYH TEXT, YHZH TEXT, NSH TEXT, QCJE REAL, YXJE REAL,
    QMJE REAL, XYED REAL, ZT INTEGER, BZ TEXT, ITMP INTEGER, Cardimg BLOB, CreateDate REAL, FactID INTEGER,
    ExpireDate REAL, ExpireInfo TEXT, config TEXT);
CREATE TABLE role_dealers (ROLE_KEY INTEGER NOT NULL, DEALER_ID INTEGER NOT NULL);

-- Rights are stored in no particular order; the client orders them by RESOURCE_KEY.
INSERT INTO role_rights VALUES (1, 30, 1), (1, 10, 1), (1, 20, 0), (1, 5, NULL), (2, 40, 1), (2, 10, 0);
INSERT INTO applet_rights VALUES
    (101, 1, 1, 0, '订单管理'), (102, 1, 1, 1, '生产排程'), (103, 1, 0, 2, '报表中心'),
    (101, 2, 1, 0, '订单管理');
INSERT INTO regions VALUES (1, '华北'), (2, '华东'), (3, '华南');
INSERT INTO factories VALUES (1, '佛山一厂'), (2, '成都二厂');
INSERT INTO dealers VALUES
    (1, 'JX001', '华美家具', '北京华美家具经销部', 1, '张伟', '010-88886666', '010-88886667',
     '北京市朝阳区建国路88号', '100022', 'www.huamei.cn', 'zw@huamei.cn', '中国工商银行北京分行',
     '6222000011112222', '91110105MA01', 10000.5, 2500.25, 7500.25, 50000, 1, '老客户', 0, x'89504E47',
     45292.5, 1, 46022, '一年后续签', '{"折扣":0.95}'),
    (2, 'JX002', '江南木作', '上海江南木作家居有限公司', 2, '李娜', '021-66668888', NULL,
     '上海市浦东新区世纪大道100号', '200120', NULL, NULL, '中国建设银行上海分行', '6227000033334444',
     '91310115MA02', 0, 1200, 800, 20000, 1, NULL, 1, NULL, 45300, 2, NULL, NULL, NULL),
    (3, 'JX003', '岭南居', '广州岭南居整体橱柜店', 3, '王芳', '020-12345678', NULL, '广州市天河区体育西路1号',
     '510620', NULL, NULL, NULL, NULL, NULL, 300, 0, 300, 0, 0, '暂停合作', 0, NULL, 45000.25, 1, NULL, NULL,
     NULL);
INSERT INTO role_dealers VALUES (1, 1), (1, 3), (2, 2);
)SQL";

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw ProviderError(std::string("查询无法准备：") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

void bindValue(sqlite3_stmt* stmt, int index, const rtl::Variant& v, const std::string& name) {
    switch (v.VarType()) {
    case rtl::varEmpty:
    case rtl::varNull:
        sqlite3_bind_null(stmt, index);
        return;
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varInt64:
    case rtl::varShortInt:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord:
        sqlite3_bind_int64(stmt, index, v.IntValue());
        return;
    case rtl::varBoolean:
        sqlite3_bind_int(stmt, index, v.BoolValue() ? 1 : 0);
        return;
    case rtl::varDouble:
    case rtl::varDate:
        sqlite3_bind_double(stmt, index, v.DoubleValue());
        return;
    case rtl::varOleStr: {
        std::string text = rtl::WideToUtf8(v.OleStrValue());
        sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return;
    }
    default:
        throw ProviderError("参数 " + name + " 的类型不受支持");
    }
}

Cell readCell(sqlite3_stmt* stmt, int col, const FieldDesc& f) {
    Cell c;
    if (sqlite3_column_type(stmt, col) == SQLITE_NULL)
        return c;
    c.null = false;
    switch (f.type) {
    case FieldType::Integer: {
        sqlite3_int64 v = sqlite3_column_int64(stmt, col);
        if (v < INT32_MIN || v > INT32_MAX)
            throw ProviderError("字段 " + f.name + " 的值超出整数范围");
        c.v.i = int32_t(v);
        break;
    }
    case FieldType::Float:
    case FieldType::DateTime:
        c.v.d = sqlite3_column_double(stmt, col);
        break;
    case FieldType::Boolean:
        c.v.b = sqlite3_column_int64(stmt, col) != 0;
        break;
    case FieldType::Blob: {
        const void* data = sqlite3_column_blob(stmt, col);
        c.text.assign(static_cast<const char*>(data), std::size_t(sqlite3_column_bytes(stmt, col)));
        break;
    }
    default: {
        const unsigned char* text = sqlite3_column_text(stmt, col);
        c.text.assign(reinterpret_cast<const char*>(text), std::size_t(sqlite3_column_bytes(stmt, col)));
    }
    }
    return c;
}

} // namespace

Database::Database(const std::string& fileName) : m_fileName(fileName) {
    int rc = sqlite3_open_v2(fileName.c_str(), &m_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        throw std::runtime_error("无法打开数据库 " + fileName + "：" + why);
    }
    sqlite3_busy_timeout(m_db, 5000);
    try {
        createSchema();
    } catch (const std::exception& e) {
        sqlite3_close(m_db);
        throw std::runtime_error("无法建立数据库 " + fileName + "：" + e.what());
    }
}

Database::~Database() {
    sqlite3_close(m_db);
}

void Database::createSchema() {
    Statement check(m_db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'dealers'");
    if (sqlite3_step(check.get()) == SQLITE_ROW && sqlite3_column_int(check.get(), 0) > 0)
        return;
    ExecScript(std::string("BEGIN;") + Schema + "COMMIT;");
}

void Database::ExecScript(const std::string& sql) {
    std::lock_guard guard(m_lock);
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string why = error ? error : "?";
        sqlite3_free(error);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw std::runtime_error(why);
    }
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

DataPacket Database::GetRecords(const std::string& provider,
                                const std::vector<remote::RequestParam>& params) {
    const ProviderDef* def = nullptr;
    for (const ProviderDef& s : providerDefs())
        if (s.name == provider)
            def = &s;
    if (!def)
        throw ProviderError("没有名为 " + provider + " 的数据提供者");
    const remote::RequestParam* given = nullptr;
    for (const auto& p : params) {
        bool known = false;
        for (const std::string& name : def->params)
            known = known || name == p.name;
        if (!known)
            throw ProviderError("数据提供者 " + provider + " 不接受参数 " + p.name);
        given = &p;
    }
    bool filtered = !def->filteredSql.empty() && given && !given->value.IsNull() && !given->value.IsEmpty();
    const std::string& sql = filtered ? def->filteredSql : def->sql;

    std::lock_guard guard(m_lock);
    Statement stmt(m_db, sql);
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt.get()); ++i) {
        std::string name = sqlite3_bind_parameter_name(stmt.get(), i) + 1;
        if (name == "SERVER_NAME") {
            sqlite3_bind_text(stmt.get(), i, "Orvane", -1, SQLITE_STATIC);
            continue;
        }
        if (name == "SERVER_TIME") {
            sqlite3_bind_double(stmt.get(), i, rtl::Now());
            continue;
        }
        const remote::RequestParam* p = nullptr;
        for (const auto& q : params)
            if (q.name == name)
                p = &q;
        if (!p)
            throw ProviderError("数据提供者 " + provider + " 需要参数 " + name);
        bindValue(stmt.get(), i, p->value, name);
    }
    DataPacket packet;
    packet.fields = def->fields;
    std::size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        auto& row = packet.rows.emplace_back();
        row.reserve(packet.fields.size());
        for (std::size_t c = 0; c < packet.fields.size(); ++c) {
            row.push_back(readCell(stmt.get(), int(c), packet.fields[c]));
            bytes += 16 + row.back().text.size() * 2;
        }
        if (bytes > remote::MaxAnswerPlainBytes / 2)
            throw ProviderError("数据提供者 " + provider + " 的结果过大");
    }
    if (rc != SQLITE_DONE)
        throw ProviderError(std::string("查询失败：") + sqlite3_errmsg(m_db));
    return packet;
}

} // namespace orvane
