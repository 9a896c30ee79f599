#pragma once
// The tolerant tag reader behind the .fp3 reader and the text helpers it needs. Files from older hosts
// carry raw GBK bytes, raw '&' and repeated attributes, so this works on bytes and never validates more
// than it must.

#include "rtl/RtlTypes.h"
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace report::detail {

struct XmlElement {
    std::string name;                                       // as written
    std::vector<std::pair<std::string, std::string>> attrs; // names as written, values unescaped bytes
    std::vector<XmlElement> children;
    std::size_t offset = 0;
};

enum class TagKind { Open, Close, Empty, Other };

struct Tag {
    TagKind kind = TagKind::Other;
    std::string_view name;
    std::size_t begin = 0; // '<'
    std::size_t end = 0;   // past '>'
};

// Reads the tag starting at data[pos] == '<'. Throws EReportError (with the offset) on a tag without end.
Tag readTag(std::string_view data, std::size_t pos);
// The next '<' at or after pos, npos when none.
std::size_t nextTag(std::string_view data, std::size_t pos);
// Parses the element whose start tag begins at `pos` (with its subtree) up to `limit`. More than
// `maxElements` elements or `maxAttributes` attributes in the subtree fail rather than fill memory.
XmlElement parseElement(std::string_view data, std::size_t pos, std::size_t limit, int maxDepth,
                        std::size_t* endOut = nullptr, std::size_t maxElements = std::size_t(-1),
                        std::size_t maxAttributes = std::size_t(-1));
// Attributes of a start tag's text (between the name and '>'), values unescaped.
void parseAttributes(std::string_view data, const Tag& tag,
                     std::vector<std::pair<std::string, std::string>>& out);

// Replaces the references (&#N; &quot; ...) by the rule the data packets follow, keeping a stray '&' or
// any other text that is not a reference as it stands.
std::string unescape(std::string_view raw);
// Escapes a UTF-8 value the way the engine writes it.
std::string escape(std::string_view utf8);

// UTF-8 when the bytes are valid UTF-8, otherwise GBK (other strings of files from older hosts).
QString decodeText(std::string_view bytes);
// Text meant as UTF-8 (memo texts in every file): each valid UTF-8 sequence as UTF-8, and only the bytes
// that are not valid UTF-8 as GBK, so one damaged byte does not turn the whole text into mojibake.
QString decodeUtf8Text(std::string_view bytes);
rtl::AnsiString gbk(const char* utf8); // for message texts written in the sources

// Throws EReportError with a message made of a UTF-8 pattern whose "%s"/"%d" are filled in order.
[[noreturn]] void fail(std::ptrdiff_t offset, const char* utf8Pattern, std::vector<std::string> args = {});

} // namespace report::detail
