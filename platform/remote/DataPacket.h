#pragma once
// Records as they travel: XML data packets of the form client datasets save and load
// (DATAPACKET / METADATA / FIELDS / ROWDATA). See PROTOCOL.md for the exact form. Inside the libraries only:
// the records themselves are in Records.h.

#include "remote/Records.h"
#include "rtl/RtlTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// The platform's name of the type ("Integer", "WideString" ...), for messages.
const char* FieldTypeName(FieldType type);

// The XML text of the packet (UTF-8, no byte-order mark).
std::string WriteDataPacket(const DataPacket& packet);
// The same text in pieces, so a server can write rows as it reads them: the head with the fields, each row
// (one cell per field), then the tail.
void AppendPacketHead(std::string& out, const std::vector<FieldDesc>& fields);
void AppendPacketRow(std::string& out, const std::vector<FieldDesc>& fields, const std::vector<Cell>& row);
void AppendPacketTail(std::string& out);

// Reads a packet in one pass into columns. EMalformedAnswer names what is wrong: not XML, a missing
// element, an unknown field type, a value that does not fit its field (with the field and the record
// number); EAnswerTooLarge when the records would take more memory than a client gives them.
DecodedPacket DecodeDataPacket(std::string_view xml);
// The same packet as rows of cells.
DataPacket ParseDataPacket(std::string_view xml);

// Date-times as the packets write them: "yyyymmddThh:nn:sszzz". False when the text is not one.
std::string FormatPacketDateTime(rtl::TDateTime value);
bool ParsePacketDateTime(std::string_view text, rtl::TDateTime& value);

// Base64 without line breaks, for blobs.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string& bytes);

} // namespace remote
