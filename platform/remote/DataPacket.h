#pragma once
// Records as they travel: XML data packets of the form client datasets save and load
// (DATAPACKET / METADATA / FIELDS / ROWDATA). See PROTOCOL.md for the exact form.

#include "QuorlExport.h"
#include "RtlTypes.h"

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

// The platform's name of the type ("Integer", "WideString" ...), for messages.
const char* FieldTypeName(FieldType type);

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

struct QUORL_API DataPacket {
    std::vector<FieldDesc> fields;
    std::vector<std::vector<Cell>> rows; // each row has one cell per field
};

// Limits of the decoder, so that a hostile or broken answer cannot take unbounded memory.
inline constexpr std::size_t MaxPacketFields = 4096;

// The XML text of the packet (UTF-8, no byte-order mark).
std::string WriteDataPacket(const DataPacket& packet);

// Reads a packet in one pass. EMalformedAnswer names what is wrong: not XML, a missing element, an unknown
// field type, a value that does not fit its field (with the field and the record number).
DataPacket ParseDataPacket(std::string_view xml);

// Date-times as the packets write them: "yyyymmddThh:nn:sszzz". False when the text is not one.
std::string FormatPacketDateTime(rtl::TDateTime value);
bool ParsePacketDateTime(std::string_view text, rtl::TDateTime& value);

// Base64 without line breaks, for blobs.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string& bytes);

} // namespace remote
