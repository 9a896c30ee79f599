#pragma once
// The five providers: what each answers (its fields and its SQL) and how its rows are made, dispatched
// through one table by name.

#include "OrvaneDatabase.h"
#include "SqlConnection.h"
#include "remote/DataPacket.h"
#include "remote/WireCodec.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::detail {

struct ProviderDef;

// One call of a provider: its bound arguments, the cells of the row being made, and how to reach the
// database (leased on first use) and hand a finished row on.
struct ProviderCall {
    const ProviderDef& def;
    std::vector<SqlValue> args; // one per parameter of the provider, null when not given
    const std::string& serverName;
    std::vector<remote::Cell>& cells;
    std::function<SqlConnection&()> connection;
    std::function<void()> emit;
};

struct ProviderDef {
    std::string name;
    std::string table;                     // where the rows come from, for messages
    std::vector<remote::FieldDesc> fields; // in the SELECT's column order; the first is the record's key
    std::string sql;                       // parameters as $1
    std::string filteredSql;               // when the optional parameter is given (empty: none)
    std::vector<std::string> params;
    void (*rows)(ProviderCall& call); // fills call.cells and emits each row
    Lane lane = Lane::Small;
};

// Every provider, in a fixed order.
const std::vector<ProviderDef>& ProviderDefs();
// The provider of that name. ProviderError when there is none.
const ProviderDef& FindProvider(const std::string& name);
// The arguments of a call, in the order of the provider's parameters. ProviderError for a parameter it
// does not take, a missing one it needs, or a value it cannot convert.
std::vector<SqlValue> ProviderArgs(const ProviderDef& def, const std::vector<remote::RequestParam>& params);

} // namespace orvane::detail
