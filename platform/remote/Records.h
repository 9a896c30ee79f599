#pragma once
// Records as client datasets hold them and servers build them; DataPacket.h writes and reads them.

#include "rtl/QuorlExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

enum class FieldType : uint8_t {
    Integer,    // 32-bit signed
    WideString, // Unicode text; size in characters
    String,     // 8-bit text, GBK on the client; size in bytes
    Float,      // double
    Boolean,
    DateTime, // days since 30 December 1899
    Blob,     // bytes
    Memo,     // text of any length
};

struct QUORL_API FieldDesc {
    std::string name; // ASCII names in practice; kept as sent (UTF-8)
    FieldType type = FieldType::Integer;
    int size = 0; // characters for WideString, bytes for String; 0 otherwise
    bool required = false;
    bool readOnly = false;
};

// One value. Texts are kept as UTF-8 (WideString, String, Memo) and converted when read; blobs as bytes.
struct QUORL_API Cell {
    bool null = true;
    union {
        int32_t i;
        double d;
        bool b;
    } v{};
    std::string text;
};

// Records as a server builds and writes them: a row of cells per record.
struct QUORL_API DataPacket {
    std::vector<FieldDesc> fields;
    std::vector<std::vector<Cell>> rows; // each row has one cell per field
};

// Records as the client keeps them: column by column, numbers parsed in place into eight bytes each, the
// texts of a column end to end in one buffer. A value costs a few bytes beyond itself, where a row of
// cells costs a text object per value and an allocation per row.
class QUORL_API RecordColumns {
public:
    std::size_t RowCount() const { return m_rows; }
    std::size_t ColumnCount() const { return m_columns.size(); }
    FieldType Type(std::size_t column) const { return m_columns[column].type; }

    bool IsNull(std::size_t row, std::size_t column) const { return m_columns[column].nulls[row] != 0; }
    // The value of a non-null cell, read as its column's type: Integer; Float and DateTime; Boolean; the
    // texts (UTF-8) and blob bytes.
    int32_t Integer(std::size_t row, std::size_t column) const;
    double Double(std::size_t row, std::size_t column) const;
    bool Boolean(std::size_t row, std::size_t column) const;
    std::string_view Text(std::size_t row, std::size_t column) const;
    Cell ToCell(std::size_t row, std::size_t column) const;

    // The bytes the records take, reserve included.
    std::size_t MemoryBytes() const;

private:
    friend class RecordColumnsBuilder;
    struct Column {
        FieldType type = FieldType::Integer;
        std::vector<uint8_t> nulls;    // per row
        std::vector<uint64_t> numbers; // per row, number columns: the value's bits
        std::string bytes;             // text columns: the values end to end
        std::vector<uint32_t> ends;    // text columns, per row: where its value ends in bytes
    };
    std::vector<Column> m_columns;
    std::size_t m_rows = 0;
};

// A packet as the client decodes it.
struct QUORL_API DecodedPacket {
    std::vector<FieldDesc> fields;
    RecordColumns records;
};

// Limits of the decoder, so that a hostile or broken answer cannot take unbounded memory.
inline constexpr std::size_t MaxPacketFields = 4096;

} // namespace remote
