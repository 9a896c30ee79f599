#pragma once
// Turning the file's name="value" pairs into the page model: short names, enumerations by name or
// ordinal, comma decimals, colours, and the defaults of each class.

#include "report/ReportModel.h"

#include <optional>
#include <string>
#include <string_view>

namespace report::detail {

ObjectKind classify(std::string_view className);
// Class defaults that differ from the model's member initialisers.
void applyClassDefaults(ReportObject& object);

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Applies one attribute (as written in the file, value unescaped bytes) and records it in `properties`.
void applyObjectProperty(ReportObject& object, std::string_view name, std::string_view value);
// The same for a whole list, left to right, in time linear in the attributes and the properties held.
void applyObjectProperties(ReportObject& object, const Attributes& attributes);
// Older engines store an active highlight beside the normal font and fill; the drawn look is the highlight's.
void applyHighlight(ReportObject& object);
void applyPageProperty(Page& page, std::string_view name, std::string_view value);
// Fills in the paper size from a standard paper code where the file gave no dimensions.
void finishPage(Page& page);
// A page's size or margin in mm as the page takes it: nothing for a value no sheet can have (negative, not a
// number, 100 m and more).
std::optional<double> pageLength(std::string_view value);

std::optional<double> parseFloat(std::string_view text);
std::optional<long long> parseInt(std::string_view text);
bool parseBool(std::string_view text);
std::optional<int32_t> parseColor(std::string_view text);
// The bytes of hexadecimal text; bytes that are not digits (line breaks in long values) are passed over.
std::string hexDecode(std::string_view hex);
// The image file inside a component-stream picture fragment (Picture.PropData), empty when none.
std::string picturePropData(std::string_view bytes);
// The plain text of rich-text (RTF) bytes: paragraphs become line breaks, \'hh bytes are GBK.
QString rtfToText(std::string_view rtf);
// The RTF inside a rich-text object's component-stream fragment (PropData).
std::string richEditPropData(std::string_view bytes);
// Strips the database blob header some engines put before cached pictures.
std::string_view stripBlobHeader(std::string_view bytes);

// Full property name for a short one ("l" -> "Left"); other names unchanged.
std::string_view fullName(std::string_view name);

// Records an assignment; the list stays in the order of each property's last assignment.
void setProperty(std::vector<Property>& properties, const QString& name, const QString& value);
// Records a list of assignments, as setProperty would one by one.
void setProperties(std::vector<Property>& properties, std::vector<Property> assigned);
const QString* findProperty(const std::vector<Property>& properties, QStringView name);

} // namespace report::detail
