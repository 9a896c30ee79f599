#pragma once
// Orvane's tables: their columns with the types and widths the packets give them, and the SQL that makes
// them (with checks that keep out what a field cannot carry) in SQLite or PostgreSQL.

#include "remote/DataPacket.h"

#include <string>
#include <vector>

namespace orvane::detail {

struct Column {
    const char* name;
    remote::FieldType type;
    int width;
    bool notNull;
};

struct TableDef {
    const char* name;
    std::vector<Column> columns;
    const char* primaryKey; // empty: none
    const char* order;      // the key the rows are copied and listed by
};

// Every table, in the order dpExec lists and --copy-to copies them.
const std::vector<TableDef>& TableDefs();
// CREATE TABLE statements for every table.
std::string SchemaDdl(bool postgres);
// A few rows for a newly made database.
std::string SampleData(bool postgres);

} // namespace orvane::detail
