// Only data the client accepts: the schema refuses what a field cannot carry, and a value that got in
// anyway (a database made by hand) is a fault naming provider, table, record and field, never converted.
#include "Dealers.h"
#include "OrvaneFixture.h"

#include <atomic>
#include <sqlite3.h>
#include <thread>

namespace {

class Values : public OrvaneBackends {
protected:
    bool pg() const { return GetParam() == Backend::PostgreSQL; }
};

TEST_P(Values, TheSchemaRefusesWhatAFieldCannotCarry) {
    struct Case {
        const char* what;
        std::string column, sqlite, postgres; // value expressions; empty: not expressible there
    };
    const Case cases[] = {
        {"infinite amount", "QCJE", "9e999", "'Infinity'"},
        {"minus infinity", "QMJE", "-9e999", "'-Infinity'"},
        {"not a number", "XYED", "", "'NaN'"},
        {"text in an integer", "ITMP", "'abc'", "'abc'"},
        {"fraction in an integer", "ITMP", "1.5", "'1.5'"},
        {"integer past 32 bits", "ITMP", "4294967296", "4294967296"},
        {"text as a date", "CreateDate", "'notadate'", "'notadate'"},
        {"date past 9999", "CreateDate", "1e9", "1e9"},
        {"text as a boolean", "ZT", "'yes'", "'maybe'"},
        {"boolean of 2", "ZT", "2", "2"},
        {"too wide", "MC", "'一二三四五六七八九十一二三四五六七八九十一'",
         "'一二三四五六七八九十一二三四五六七八九十一'"},
        {"past U+FFFF counting two", "MC", "replace(hex(zeroblob(11)), '00', char(128512))",
         "repeat(chr(128512), 11)"},
        {"control character", "MC", "'a' || char(1)", "'a' || chr(1)"},
        {"U+FFFF", "MC", "char(65535)", "chr(65535)"},
        {"invalid UTF-8", "MC", "CAST(x'C328' AS TEXT)", ""},
        {"NUL inside", "config", "'a' || char(0) || 'b'", ""},
        {"text as bytes", "Cardimg", "'png'", ""},
    };
    for (const Case& c : cases) {
        const std::string& value = pg() ? c.postgres : c.sqlite;
        if (value.empty())
            continue;
        SCOPED_TRACE(c.what);
        EXPECT_THROW(
            database->ExecScript("INSERT INTO dealers (ID, " + c.column + ") VALUES (4, " + value + ")"),
            std::runtime_error);
    }
    // What fits goes in, Chinese, tabs and line breaks included.
    database->ExecScript(
        "INSERT INTO dealers (ID, MC, config, QCJE, CreateDate) VALUES (4, '一二三四五六七八九十', "
        "'第一行\t第二行', 1.5, 2958465.5)");
    EXPECT_EQ(database->GetRecords("pJxs", {}).rows.size(), 4u);
}

// The same SQL words against both back ends: what a field cannot carry is refused, what it can is kept as
// written. A numeric 1.5 is the case PostgreSQL's own integer type would have rounded to 2.
TEST_P(Values, AValueIsRefusedOrKeptAsWrittenNeverRounded) {
    enum Kind { Integer, Real, Boolean };
    struct Column {
        const char* name;
        Kind kind;
    };
    const Column integer{"ITMP", Integer}, amount{"QCJE", Real}, date{"CreateDate", Real},
        flag{"ZT", Boolean};
    struct Case {
        Column column;
        const char* value;
        bool fits;
        double read; // what a fitting value reads back as
    };
    const Case cases[] = {
        {integer, "1.5", false, 0},
        {integer, "'1.5'", false, 0},
        {integer, "'yes'", false, 0},
        {integer, "'notadate'", false, 0},
        {integer, "'inf'", false, 0},
        {integer, "-1.5", false, 0},
        {integer, "7.0", true, 7},
        {integer, "'-7'", true, -7},
        {amount, "1.5", true, 1.5},
        {amount, "'1.5'", true, 1.5},
        {amount, "'yes'", false, 0},
        {amount, "'notadate'", false, 0},
        {amount, "'inf'", false, 0},
        {date, "1.5", true, 1.5},
        {date, "'1.5'", true, 1.5},
        {date, "'yes'", false, 0},
        {date, "'notadate'", false, 0},
        {date, "'inf'", false, 0},
        {flag, "1.5", false, 0},
        {flag, "'1.5'", false, 0},
        {flag, "'notadate'", false, 0},
        {flag, "'inf'", false, 0},
        {flag, "TRUE", true, 1},
        {flag, "FALSE", true, 0},
        // PostgreSQL's boolean takes 'yes' as its own word for true: kept as true, not turned into false.
        {flag, "'yes'", pg(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column.name) + " = " + c.value);
        const std::string insert =
            std::string("INSERT INTO dealers (ID, ") + c.column.name + ") VALUES (4, " + c.value + ")";
        if (!c.fits) {
            EXPECT_THROW(database->ExecScript(insert), std::runtime_error);
            continue;
        }
        ASSERT_NO_THROW(database->ExecScript(insert));
        remote::DataPacket p = database->GetRecords("pJxs", {});
        ASSERT_EQ(p.rows.size(), 4u);
        std::size_t at = 0;
        while (p.fields[at].name != c.column.name)
            ++at;
        const remote::Cell& cell = p.rows[3][at];
        ASSERT_FALSE(cell.null);
        EXPECT_EQ(c.column.kind == Integer   ? double(cell.v.i)
                  : c.column.kind == Boolean ? double(cell.v.b)
                                             : cell.v.d,
                  c.read);
        database->ExecScript("DELETE FROM dealers WHERE ID = 4");
    }
    // Keys of the other tables are integers too.
    for (const char* insert :
         {"INSERT INTO regions VALUES (1.5, '华中')", "INSERT INTO role_rights VALUES (1, 2.5, 1)",
          "INSERT INTO role_dealers VALUES ('1.5', 1)"}) {
        SCOPED_TRACE(insert);
        EXPECT_THROW(database->ExecScript(insert), std::runtime_error);
    }
}

TEST(CopyTo, ASqliteDatabaseMovesIntoPostgresqlWhole) {
    PgCluster& pg = PgCluster::Shared();
    ASSERT_TRUE(pg.Running()) << "PostgreSQL could not be started: " << pg.Problem();
    const testsupport::TempDir folder("orvane-copy");
    orvane::Database from((folder / "orvane.db").string());
    from.ExecScript(
        "INSERT INTO dealers (ID, MC, config, Cardimg) VALUES (4, '𠀀异体字', '第一行\n第二行', x'00FF10'), "
        "(5, 'C:\\路径\\N', '列\t列\r\n\\.', x'5C4E0A09')");
    orvane::Database to(pg.FreshDatabase(), {true, false, 1});
    EXPECT_EQ(from.CopyTo(to), 23u);
    const std::vector<remote::RequestParam> role1 = {{"ROLE_KEY", rtl::Variant(1)}};
    for (const auto& [provider, params] :
         std::vector<std::pair<std::string, std::vector<remote::RequestParam>>>{{"dpExec", {}},
                                                                                {"pGetRoleRights", role1},
                                                                                {"pRoleAppletRights", role1},
                                                                                {"pJxs", {}},
                                                                                {"pJxs", role1}}) {
        SCOPED_TRACE(provider);
        EXPECT_EQ(remote::WriteDataPacket(to.GetRecords(provider, params)),
                  remote::WriteDataPacket(from.GetRecords(provider, params)));
    }
    // A second copy would duplicate keys: refused, and the target keeps what it had.
    EXPECT_THROW(from.CopyTo(to), std::exception);
    EXPECT_EQ(to.GetRecords("pJxs", {}).rows.size(), 5u);
}

// A value that does not fit, met after part of a table went over: the copy stops naming the record, and the
// target keeps no row and stays usable.
TEST(CopyTo, AValueThatDoesNotFitStopsTheCopyAndTheTargetKeepsNoRow) {
    PgCluster& pg = PgCluster::Shared();
    ASSERT_TRUE(pg.Running()) << "PostgreSQL could not be started: " << pg.Problem();
    const testsupport::TempDir folder("orvane-copy-stop");
    orvane::Database from((folder / "orvane.db").string());
    // Written by an operator's tool that ignores the checks.
    from.ExecScript(ManyDealersSql(6000, false) +
                    "; PRAGMA ignore_check_constraints = 1; UPDATE dealers SET MC "
                    "= CAST(x'41FF' AS TEXT) WHERE ID = 5000");
    orvane::Database to(pg.FreshDatabase(), {true, false, 1});
    try {
        from.CopyTo(to);
        ADD_FAILURE() << "copied";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("ID=5000 的记录的字段 MC"), std::string::npos) << e.what();
    }
    EXPECT_EQ(to.GetRecords("pJxs", {}).rows.size(), 0u);
    EXPECT_EQ(to.GetRecords("dpExec", {}).rows.size(), 6u);
}

// A PostgreSQL database whose integer column lost its check: a whole number reads as it is, however many
// zeros follow its point; anything else is a fault naming the field, never rounded.
TEST(PostgresqlReading, AnIntegerColumnWithoutItsCheckIsReadWithoutRounding) {
    PgCluster& pg = PgCluster::Shared();
    ASSERT_TRUE(pg.Running()) << "PostgreSQL could not be started: " << pg.Problem();
    orvane::Database db(pg.FreshDatabase(), {true, true, 1});
    db.ExecScript("ALTER TABLE dealers DROP CONSTRAINT dealers_itmp_check");
    struct Case {
        const char* value;
        bool fits;
        int read;
    };
    const Case cases[] = {{"7.000", true, 7},  {"-2147483648", true, INT32_MIN},
                          {"1.5", false, 0},   {"2147483648", false, 0},
                          {"'NaN'", false, 0}, {"1e30", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        db.ExecScript(std::string("UPDATE dealers SET ITMP = ") + c.value + " WHERE ID = 2");
        if (c.fits) {
            EXPECT_EQ(db.GetRecords("pJxs", {}).rows[1][21].v.i, c.read);
            continue;
        }
        try {
            db.GetRecords("pJxs", {});
            ADD_FAILURE() << "read";
        } catch (const orvane::ProviderError& e) {
            EXPECT_NE(e.message().find("ID=2 的记录的字段 ITMP "), std::string::npos) << e.message();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Values, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

// A SQLite file made by another program, without the schema's checks.
// --copy-to never doubles rows: a target with rows is refused before anything is copied; two servers making
// one new file at once both start on the same tables.
TEST(SqliteFile, CopyRefusesATargetWithRowsAndTwoCreatesShareTheTables) {
    const testsupport::TempDir folder("orvane-copy");
    orvane::Database from((folder / "from.db").string(), {true, true, 1});
    orvane::Database to((folder / "to.db").string(), {true, true, 1});
    try {
        from.CopyTo(to);
        ADD_FAILURE() << "copied into a table with rows";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("目标数据库的表 role_rights 不为空（6 行）"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(to.GetRecords("pJxs", {}).rows.size(), 3u);

    const std::string shared = (folder / "shared.db").string();
    std::vector<std::thread> starts;
    std::atomic<int> failed{0};
    for (int i = 0; i < 4; ++i)
        starts.emplace_back([&] {
            try {
                orvane::Database(shared, {true, true, 1});
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                ++failed;
            }
        });
    for (auto& t : starts)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(orvane::Database(shared, {false, false, 1}).GetRecords("pJxs", {}).rows.size(), 3u);
}

// The operator's own tools work on the SQLite file: they see its checks with SQLite's functions alone (a
// connection of the library itself, as the sqlite3 program has).
TEST(SqliteFile, TheOperatorsToolsCheckVacuumEditAndRestoreIt) {
    const testsupport::TempDir folder("orvane-tools");
    const std::string file = (folder / "orvane.db").string();
    orvane::Database((folder / "orvane.db").string(), {true, true, 1})
        .ExecScript(
            "INSERT INTO dealers (ID, MC) VALUES (4, replace(hex(zeroblob(10)), '00', char(128512)))");
    sqlite3* tool = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &tool), SQLITE_OK);
    auto run = [&](const std::string& sql) {
        std::string out;
        char* error = nullptr;
        const int rc = sqlite3_exec(
            tool, sql.c_str(),
            [](void* text, int, char** values, char**) {
                *static_cast<std::string*>(text) += values[0] ? values[0] : "NULL";
                return 0;
            },
            &out, &error);
        if (rc != SQLITE_OK)
            out = std::string("error: ") + (error ? error : "?");
        sqlite3_free(error);
        return out;
    };
    EXPECT_EQ(run("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(run("VACUUM"), "");
    EXPECT_EQ(run("UPDATE regions SET DQMC = '华北一区' WHERE DQID = 1"), "");
    EXPECT_EQ(run("UPDATE dealers SET QCJE = 2 WHERE ID = 1"), "");
    // The checks still refuse what a field cannot carry.
    EXPECT_NE(run("UPDATE regions SET DQMC = 'a' || char(1) WHERE DQID = 1").find("CHECK constraint failed"),
              std::string::npos);
    EXPECT_NE(run("UPDATE dealers SET MC = MC || 'a' WHERE ID = 4").find("CHECK constraint failed"),
              std::string::npos);
    // A dump restores into a new file as SQLite's own program would run it.
    std::string dump = run("SELECT sql || ';' FROM sqlite_master WHERE type = 'table'");
    EXPECT_EQ(dump.find("orvane_fits"), std::string::npos) << dump;
    sqlite3_close(tool);
    ASSERT_EQ(sqlite3_open((folder / "restored.db").string().c_str(), &tool), SQLITE_OK);
    EXPECT_EQ(run(dump + "ATTACH '" + file + "' AS old; INSERT INTO dealers SELECT * FROM old.dealers"), "");
    EXPECT_EQ(run("SELECT count(*) FROM dealers"), "4");
    sqlite3_close(tool);
}

class HandMadeDatabase : public testing::Test {
protected:
    void SetUp() override {
        file = (folder / "orvane.db").string();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, R"SQL(
CREATE TABLE role_rights (ROLE_KEY INTEGER, RESOURCE_KEY INTEGER, RIGHT_VALUE INTEGER);
CREATE TABLE applet_rights (APPLET_KEY INTEGER, ROLE_KEY INTEGER, RIGHT_VALUE INTEGER, TARGET_DIR_TYPE INTEGER,
    APPLET_DISCRIPTION TEXT);
CREATE TABLE regions (DQID INTEGER PRIMARY KEY, DQMC TEXT);
CREATE TABLE factories (FactID INTEGER PRIMARY KEY, factname TEXT);
CREATE TABLE dealers (ID INTEGER PRIMARY KEY, BH TEXT, MC TEXT, QC TEXT, DQID INTEGER, LXR TEXT, DH TEXT,
    CZ TEXT, DZ TEXT, YB TEXT, WZ TEXT, DY TEXT, KHYH TEXT, YHZH TEXT, NSH TEXT, QCJE REAL, YXJE REAL,
    QMJE REAL, XYED REAL, ZT INTEGER, BZ TEXT, ITMP INTEGER, Cardimg BLOB, CreateDate REAL, FactID INTEGER,
    ExpireDate REAL, ExpireInfo TEXT, config TEXT);
CREATE TABLE role_dealers (ROLE_KEY INTEGER, DEALER_ID INTEGER);
INSERT INTO dealers (ID, MC) VALUES (1, '华美家具'), (2, '江南木作'), (3, '岭南居');
)SQL",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    testsupport::TempDir folder{"orvane-handmade"};
    std::string file;
};

TEST_F(HandMadeDatabase, AValueThatDoesNotFitIsAFaultNamingWhereItIs) {
    struct Case {
        const char* what;
        const char* set; // applied to dealer 2
        const char* field;
    };
    const Case cases[] = {
        {"infinite", "QCJE = 9e999", "QCJE"},
        {"text in an integer", "ITMP = 'abc'", "ITMP"},
        {"fraction in an integer", "ITMP = 1.5", "ITMP"},
        {"not a date", "CreateDate = 'notadate'", "CreateDate"},
        {"out-of-range date", "ExpireDate = 1e12", "ExpireDate"},
        {"yes as a boolean", "ZT = 'yes'", "ZT"},
        {"control character", "MC = 'a' || char(31)", "MC"},
        {"invalid UTF-8", "MC = CAST(x'FF41' AS TEXT)", "MC"},
        {"NUL inside", "config = 'a' || char(0) || 'b'", "config"},
        {"too wide", "YB = '1234567'", "YB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            orvane::Database db(file, {false, false, 1});
            db.ExecScript(
                "UPDATE dealers SET BH = NULL, MC = '江南木作', QCJE = NULL, ITMP = NULL, CreateDate = NULL, "
                "ExpireDate = NULL, ZT = NULL, config = NULL, YB = NULL WHERE ID = 2");
            db.ExecScript(std::string("UPDATE dealers SET ") + c.set + " WHERE ID = 2");
            orvane::Server server(db);
            orvane::Reply r =
                server.Handle(remote::EncodeRequest({"XO_OrvaneWebS", "pJxs", "GetRecords", {}}));
            expectCleanReply(r);
            EXPECT_EQ(r.status, 500);
            for (const std::string& part : {std::string("pJxs"), std::string("dealers"), std::string("ID=2"),
                                            std::string("字段 ") + c.field + " "})
                EXPECT_NE(r.fault.find(part), std::string::npos) << part << " in " << r.fault;
        }
    }
}

TEST_F(HandMadeDatabase, AMissingFileOrMissingTablesAreErrorsWithoutCreate) {
    EXPECT_THROW(orvane::Database((folder / "typo.db").string(), {false, false, 1}), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(folder / "typo.db"));
    sqlite3* db = nullptr;
    sqlite3_open((folder / "empty.db").string().c_str(), &db);
    sqlite3_close(db);
    EXPECT_THROW(orvane::Database((folder / "empty.db").string(), {false, false, 1}), std::runtime_error);
    // With --create and no sample data: the tables, and nothing in them.
    orvane::Database made((folder / "new.db").string(), {true, false, 1});
    remote::DataPacket counts = made.GetRecords("dpExec", {});
    ASSERT_EQ(counts.rows.size(), 6u);
    for (const auto& row : counts.rows)
        EXPECT_EQ(row[1].v.i, 0) << row[0].text;
}

} // namespace
