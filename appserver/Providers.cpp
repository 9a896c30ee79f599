/*
 * Defines the five providers the server answers, builds their table once, and turns a call's
 * provider name and parameters into a definition and bound arguments. A call goes through
 * FindProvider, then ProviderArgs, then the definition's rows function, which fills the
 * ProviderCall's cells and calls emit once for each finished row; any database work reaches a
 * connection through call.connection. Database failures inside providerSql become ProviderError
 * texts naming the provider, while a ProviderError raised while reading rows passes through
 * unchanged. Each definition's fields follow its SELECT's column order, and the cells are indexed
 * in that order.
 */
#include "Providers.h"

#include "FieldValues.h"
#include "OrvaneDatabase.h"
#include "OrvaneSchema.h"
#include "rtl/DateTime.h"

#include <algorithm>
#include <climits>

namespace orvane::detail {

using remote::FieldDesc;
using T = remote::FieldType;

namespace {

FieldDesc fd(const char* name, T type, int size = 0, bool required = false, bool readOnly = false) {
    return FieldDesc{name, type, size, required, readOnly};
}

// The server's name, its clock and the protocol version: what a client asks before anything else.
void remoteMethodRows(ProviderCall& call) {
    // The cells follow dpRemoteMethod's fields: name, time, version.
    std::vector<remote::Cell>& cells = call.cells;
    cells[0].null = cells[1].null = cells[2].null = false;
    cells[0].text = call.serverName;
    cells[1].v.d = rtl::Now();
    cells[2].text = "1.0";
    // Checked after the cells are filled but before emit. If TextProblem finds a problem with the
    // name as a WideString of size 40, the call faults instead of emitting a row.
    if (std::string why = TextProblem(call.serverName, T::WideString, 40); !why.empty())
        throw ProviderError("服务器名称" + why);
    call.emit();
}

// Runs a provider's SQL; a failure of the database (its deadline included) becomes a fault naming the
// provider.
template <typename Body> void providerSql(const ProviderDef& def, Body body) {
    // A ProviderError already carries its own text, so it is rethrown untouched. Any other
    // exception, a StatementTimeout from the connection included, gets the provider's name
    // prefixed.
    try {
        body();
    } catch (const ProviderError&) {
        throw;
    } catch (const std::exception& e) {
        throw ProviderError(std::string("数据提供者 ") + def.name + " 查询失败：" + e.what());
    }
}

// Every table with its row count, by name.
void execRows(ProviderCall& call) {
    // Runs one count(*) per table, in name order, and emits each count as its own row.
    std::vector<std::string> names = Database::TableNames();
    std::sort(names.begin(), names.end());
    SqlConnection& conn = call.connection();
    std::vector<remote::Cell>& cells = call.cells;
    for (const std::string& table : names) {
        cells[0].null = cells[1].null = false;
        cells[0].text = table;
        providerSql(call.def, [&] {
            conn.query("SELECT count(*) FROM " + table, {}, [&](const SqlRow& r) {
                int64_t n = r.integer(0);
                // ROW_COUNT is an Integer field, so counts above INT32_MAX are clamped; for
                // example, 3000000000 reads as 2147483647.
                cells[1].v.i = n > INT32_MAX ? INT32_MAX : int32_t(n);
            });
        });
        call.emit();
    }
}

// The rows of the provider's SELECT, each value checked against its field.
void tableRows(ProviderCall& call) {
    const ProviderDef& def = call.def;
    // When a provider has filteredSql, its one parameter is optional. If it is given (an int64
    // from ProviderArgs), the filtered SELECT runs with it. If it is absent (null), the arguments
    // are cleared, because the unfiltered sql has no $1.
    const bool filtered = !def.filteredSql.empty() && std::holds_alternative<int64_t>(call.args[0]);
    if (!def.filteredSql.empty() && !filtered)
        call.args.clear();
    SqlConnection& conn = call.connection();
    providerSql(def, [&] {
        conn.query(filtered ? def.filteredSql : def.sql, call.args, [&](const SqlRow& r) {
            for (std::size_t i = 0; i < call.cells.size(); ++i) {
                // ReadCell converts column i into the cell and returns a non-empty reason when the
                // value does not fit the field. The ProviderError thrown inside query's callback
                // makes the connection cancel the rest of the statement before the error
                // propagates.
                std::string why = ReadCell(r, int(i), def.fields[i], call.cells[i]);
                if (!why.empty())
                    throw ProviderError("数据提供者 " + def.name + "：表 " + def.table + " 中 " +
                                        KeyText(r, def.fields[0]) + " 的记录的字段 " + def.fields[i].name +
                                        " 的值无效（" + why + "）");
            }
            call.emit();
        });
    });
}

std::vector<ProviderDef> makeProviderDefs() {
    std::vector<ProviderDef> v;
    // The members are given in order: name, table, fields, sql, filteredSql, params, rows, lane.
    // The lane is Small unless one is given.
    v.push_back({"dpRemoteMethod",
                 "",
                 {fd("SERVER_NAME", T::WideString, 40), fd("SERVER_TIME", T::DateTime),
                  fd("VERSION", T::WideString, 20)},
                 "",
                 "",
                 {},
                 remoteMethodRows,
                 Lane::NoDatabase});
    v.push_back({"dpExec",
                 "",
                 {fd("TABLE_NAME", T::WideString, 40, true), fd("ROW_COUNT", T::Integer, 0, true)},
                 "",
                 "",
                 {},
                 execRows});
    v.push_back({"pGetRoleRights",
                 "role_rights",
                 {fd("ROLE_KEY", T::Integer, 0, true), fd("RESOURCE_KEY", T::Integer, 0, true),
                  fd("RIGHT_VALUE", T::Integer)},
                 "SELECT ROLE_KEY, RESOURCE_KEY, RIGHT_VALUE FROM role_rights WHERE ROLE_KEY = $1 "
                 "ORDER BY ROLE_KEY, RESOURCE_KEY, RIGHT_VALUE",
                 "",
                 {"ROLE_KEY"},
                 tableRows});
    v.push_back({"pRoleAppletRights",
                 "applet_rights",
                 {fd("APPLET_KEY", T::Integer, 0, true), fd("ROLE_KEY", T::Integer, 0, true),
                  fd("RIGHT_VALUE", T::Integer), fd("TARGET_DIR_TYPE", T::Integer),
                  fd("APPLET_DISCRIPTION", T::String, 120)},
                 "SELECT APPLET_KEY, ROLE_KEY, RIGHT_VALUE, TARGET_DIR_TYPE, APPLET_DISCRIPTION "
                 "FROM applet_rights WHERE ROLE_KEY = $1 ORDER BY APPLET_KEY, ROLE_KEY",
                 "",
                 {"ROLE_KEY"},
                 tableRows});
    std::vector<FieldDesc> dealerFields;
    std::string dealers = "SELECT ";
    // Selects every column of this schema entry with the prefix d. The three read-only fields
    // appended after them follow the SELECT's tail in the same order: r.DQMC, the difference
    // d.XYED - d.QMJE, and f.factname.
    for (const Column& c : TableDefs()[4].columns) {
        dealerFields.push_back(fd(c.name, c.type, c.width));
        dealers += std::string("d.") + c.name + ", ";
    }
    dealerFields.push_back(fd("aDQMC", T::WideString, 12, false, true));
    dealerFields.push_back(fd("aSJJE", T::Float, 0, false, true));
    dealerFields.push_back(fd("factname", T::WideString, 30, false, true));
    // The LEFT JOINs keep a dealer that has no matching region or factory; its joined fields are
    // then null.
    dealers += "r.DQMC, d.XYED - d.QMJE, f.factname FROM dealers d LEFT JOIN regions r ON r.DQID = d.DQID "
               "LEFT JOIN factories f ON f.FactID = d.FactID";
    v.push_back(
        {"pJxs",
         "dealers",
         dealerFields,
         dealers + " ORDER BY d.ID",
         dealers + " WHERE d.ID IN (SELECT DEALER_ID FROM role_dealers WHERE ROLE_KEY = $1) ORDER BY d.ID",
         {"ROLE_KEY"},
         tableRows,
         Lane::Large});
    return v;
}

} // namespace

const std::vector<ProviderDef>& ProviderDefs() {
    // Built on first use. C++ initializes a function-local static once, even when the first calls
    // come from several threads at the same time.
    static const std::vector<ProviderDef> all = makeProviderDefs();
    return all;
}

const ProviderDef& FindProvider(const std::string& name) {
    // A linear search over the fixed table; the first match by exact name wins.
    for (const ProviderDef& def : ProviderDefs())
        if (def.name == name)
            return def;
    throw ProviderError("没有名为 " + name + " 的数据提供者");
}

std::vector<SqlValue> ProviderArgs(const ProviderDef& def, const std::vector<remote::RequestParam>& params) {
    // Unknown parameter names are rejected first, before any value is converted.
    for (const auto& p : params)
        if (std::find(def.params.begin(), def.params.end(), p.name) == def.params.end())
            throw ProviderError("数据提供者 " + def.name + " 不接受参数 " + p.name);
    std::vector<SqlValue> args;
    for (const std::string& name : def.params) {
        const remote::RequestParam* given = nullptr;
        // The loop does not break, so when a name is given more than once, the last occurrence is
        // used.
        for (const auto& p : params)
            if (p.name == name)
                given = &p;
        // A missing parameter is an error only when the provider has no filteredSql. Otherwise a
        // null marks it as absent, which tableRows reads.
        if (!given && def.filteredSql.empty())
            throw ProviderError("数据提供者 " + def.name + " 需要参数 " + name);
        args.push_back(given ? IntegerParam(def.name, *given) : SqlValue{});
    }
    return args;
}

} // namespace orvane::detail
