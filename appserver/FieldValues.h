#pragma once
// What a value must be to fit its field: the text checks, the cells read from a row and the integer
// parameters of a request. Values are checked, never converted.

#include "SqlConnection.h"
#include "remote/DataPacket.h"
#include "remote/WireCodec.h"

#include <string>
#include <string_view>

namespace orvane::detail {

// Dates the packets can carry: 0100-01-01 up to the end of 9999-12-31.
constexpr double MinDate = -657434.0;
constexpr double MaxDate = 2958466.0;

// Why a text does not fit a field; empty when it does.
std::string TextProblem(std::string_view s, remote::FieldType type, int width);
// The cell of a field, or the reason the stored value does not fit it.
std::string ReadCell(const SqlRow& row, int col, const remote::FieldDesc& f, remote::Cell& c);
// "KEY=7" for the record a message is about (its key is the row's first column).
std::string KeyText(const SqlRow& row, const remote::FieldDesc& keyField);
// The value of an integer parameter, from any of the integer types the wire carries. ProviderError naming
// provider and parameter otherwise.
SqlValue IntegerParam(const std::string& provider, const remote::RequestParam& p);

} // namespace orvane::detail
