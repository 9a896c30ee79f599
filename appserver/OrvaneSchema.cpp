/*
 * Defines the fixed set of tables, with each column's field type, width and nullability, and turns
 * that set into CREATE TABLE text for SQLite or PostgreSQL, plus a few sample inserts. SchemaDdl
 * walks TableDefs in order and asks columnDdl for each column's SQL type, NOT NULL and CHECK
 * clause. For SQLite, the text checks come from sqliteTextCheck. SampleData writes positional
 * VALUES, so its rows must follow the column order given here and expect the tables SchemaDdl
 * made.
 */
#include "OrvaneSchema.h"

namespace orvane::detail {

using T = remote::FieldType;

const std::vector<TableDef>& TableDefs() {
    // A function-local static, built once on first call and handed out by reference. An empty
    // primary key, as in role_rights and applet_rights, leaves the table with no PRIMARY KEY
    // clause.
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

namespace {

// SQLite's own functions, so the operator's tools (integrity_check, VACUUM, .dump, an edit in sqlite3) work
// on the file: no NUL, no control but tab, line feed and carriage return, no U+FFFE or U+FFFF, and a wide
// string's UTF-16 units within its width (characters, plus one more for each past U+FFFF: the bytes F0-F4
// lead only those). Valid UTF-8 and a GBK string's exact width are beyond them: `Orvane --check` finds such
// values, and the providers refuse to send them.
std::string sqliteTextCheck(const std::string& n, T type, int width) {
    // Casting to BLOB lets instr see a NUL byte in the stored bytes. The GLOB class skips char(9),
    // char(10) and char(13), which lie between its ranges, so tab, line feed and carriage return
    // pass.
    std::string check =
        "instr(CAST(" + n + " AS BLOB), x'00') = 0 AND " + n +
        " NOT GLOB '*[' || char(1) || '-' || char(8) || char(11) || char(12) || char(14) || '-' || "
        "char(31) || char(65534) || char(65535) || ']*'";
    if (type == T::WideString) {
        std::string stripped = "CAST(" + n + " AS BLOB)";
        // Strips every lead byte F0-F4. The drop in byte length then counts the characters past
        // U+FFFF, since UTF-8 continuation bytes never take these values.
        for (const char* lead : {"F0", "F1", "F2", "F3", "F4"})
            stripped = "replace(" + stripped + ", x'" + lead + "', '')";
        // Worked example: "a😀" has a length of 2 and is 5 bytes; stripping F0 leaves 4 bytes, so
        // the count is 2 + 1 = 3 UTF-16 units, which must not exceed the width.
        check += " AND length(" + n + ") + length(CAST(" + n + " AS BLOB)) - length(CAST(" + stripped +
                 " AS BLOB)) <= " + std::to_string(width);
    } else if (type == T::String) {
        // SQLite limits a String by its characters alone; Memo falls to neither branch and gets no
        // width limit.
        check += " AND length(" + n + ") <= " + std::to_string(width);
    }
    return check;
}

// Builds "NAME TYPE [NOT NULL] [CHECK (...)]". A Blob gets no check, and neither does a PostgreSQL
// boolean, since that type already limits its values.
std::string columnDdl(const Column& c, bool postgres) {
    std::string n = c.name;
    std::string out = n + " ";
    std::string check;
    switch (c.type) {
    case T::Integer:
        // PostgreSQL's integer would round a numeric 1.5 to 2 on assignment, before any check could see
        // it; as numeric the value arrives as written, and the check keeps only whole numbers in range.
        out += postgres ? "numeric" : "INTEGER";
        // The signed 32-bit range. On PostgreSQL a trunc test follows, so that 1.5, for example,
        // fails because it differs from trunc(1.5) = 1.
        check = n + " BETWEEN -2147483648 AND 2147483647";
        if (postgres)
            check += " AND " + n + " = trunc(" + n + ")";
        break;
    case T::Float:
        out += postgres ? "double precision" : "REAL";
        // Both forms keep out the infinities that a double column would otherwise accept.
        check = postgres ? n + " > '-Infinity' AND " + n + " < 'Infinity'"
                         : n + " BETWEEN -1.7976931348623157e308 AND 1.7976931348623157e308";
        break;
    case T::DateTime:
        out += postgres ? "double precision" : "REAL";
        // A DateTime is stored as a plain number. The check bounds it, including the lower end and
        // excluding the upper.
        check = n + " >= -657434 AND " + n + " < 2958466";
        break;
    case T::Boolean:
        out += postgres ? "boolean" : "INTEGER";
        // STRICT SQLite has no boolean type, so the INTEGER column is held to 0 and 1.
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
        if (!postgres) {
            check = sqliteTextCheck(n, c.type, c.width);
        } else {
            // UTF-8 and the absence of NUL the database guarantees itself.
            check = n + " !~ '[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\ufffe\\uffff]'";
            // The wide-string width counts UTF-16 units: each character past U+FFFF is counted
            // twice. A String counts each non-ASCII character twice, so "订单a" measures 3 + 2 = 5.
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
    // NOT NULL is written before CHECK. A CHECK on a NULL value is not false, so a nullable column
    // still takes NULL.
    if (c.notNull)
        out += " NOT NULL";
    if (!check.empty())
        out += " CHECK (" + check + ")";
    return out;
}

} // namespace

std::string SchemaDdl(bool postgres) {
    std::string out;
    for (const TableDef& t : TableDefs()) {
        out += std::string("CREATE TABLE ") + t.name + " (";
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            out += (i ? ", " : "") + columnDdl(t.columns[i], postgres);
        // Tests the first character: an empty key string means no PRIMARY KEY clause.
        if (*t.primaryKey)
            out += std::string(", PRIMARY KEY (") + t.primaryKey + ")";
        // STRICT makes SQLite reject values that do not match a column's declared type. PostgreSQL
        // takes no such suffix.
        out += postgres ? ");\n" : ") STRICT;\n";
    }
    return out;
}

std::string SampleData(bool postgres) {
    // The two databases spell a binary literal differently: SQLite uses x'..' and PostgreSQL a
    // quoted '\x..' bytea string.
    std::string png = postgres ? "'\\x89504E47'" : "x'89504E47'";
    // The values are positional. Each row must list every column of its table in TableDefs order,
    // or the insert fails or fills the wrong columns.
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

} // namespace orvane::detail
