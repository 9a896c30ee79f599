#pragma once
// The references of XML attribute values, read and written: the data packets of the wire and the label
// files spell their values differently, but resolve a reference by one rule.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// Classes of the bytes the XML scanners stop at: the label reader's and the packet decoder's. One table
// serves them all, and a scanner's loop asks one look-up a byte however many bytes its class holds.
enum XmlByteClass : uint8_t {
    kXmlSpace = 1,              // ' ', '\t', '\r', '\n': the blanks XML allows between the parts of a tag
    kXmlNameEnd = 2,            // what ends a name in a well-formed tag: a blank, = > / < " '
    kXmlSpaceOrSlash = 4,       // a blank or '/': the label reader's end of an element name
    kXmlSpaceSlashOrEquals = 8, // a blank, '/' or '=': the label reader's end of an attribute name
};

inline constexpr std::array<uint8_t, 256> kXmlByteClasses = [] {
    std::array<uint8_t, 256> t{};
    const auto add = [&t](std::string_view bytes, uint8_t classes) {
        for (char c : bytes)
            t[static_cast<unsigned char>(c)] |= classes;
    };
    add(" \t\r\n", kXmlSpace | kXmlNameEnd | kXmlSpaceOrSlash | kXmlSpaceSlashOrEquals);
    add("/", kXmlNameEnd | kXmlSpaceOrSlash | kXmlSpaceSlashOrEquals);
    add("=", kXmlNameEnd | kXmlSpaceSlashOrEquals);
    add("<>\"'", kXmlNameEnd);
    return t;
}();

// Whether c belongs to any of `classes`.
constexpr bool IsXmlByte(char c, uint8_t classes) {
    return (kXmlByteClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

// The character a reference names; `name` is what stands between '&' and ';'. The five named entities
// (case as XML writes them), "#" with decimal digits and "#x" with hexadecimal digits. False for any other
// name, a value past U+10FFFF, a surrogate, and NUL, which XML cannot carry in any form (as a byte in a
// text it would also cut the text short wherever the text becomes a C string).
bool DecodeXmlReference(std::string_view name, char32_t& c);

// What to do with an '&' that does not begin a reference DecodeXmlReference reads.
enum class XmlBadReference {
    Refuse,     // the text is not well formed: AppendXmlUnescaped returns false
    KeepAsText, // files of older hosts carry a raw '&': it stays as written
};

// Appends raw with its references resolved (in UTF-8). False only when `bad` is Refuse and a reference
// is not one; out then holds the text up to it.
bool AppendXmlUnescaped(std::string& out, std::string_view raw, XmlBadReference bad);

// What a writer puts in place of each byte of a value; an empty entry keeps the byte as it is.
using XmlEscapes = std::array<std::string_view, 256>;

// "&#0;" to "&#31;": the decimal reference of each control character, for escape tables that spell them so.
inline constexpr auto kXmlControlReferences = [] {
    std::array<std::array<char, 6>, 32> refs{};
    for (std::size_t c = 0; c < refs.size(); ++c) {
        std::size_t n = 0;
        refs[c][n++] = '&';
        refs[c][n++] = '#';
        if (c >= 10)
            refs[c][n++] = char('0' + c / 10);
        refs[c][n++] = char('0' + c % 10);
        refs[c][n] = ';';
    }
    return refs;
}();

constexpr std::string_view XmlControlReference(unsigned char c) {
    return {kXmlControlReferences[c].data(), c >= 10 ? 5u : 4u};
}

// Appends text with each byte the table names replaced by its entry.
void AppendXmlEscaped(std::string& out, std::string_view text, const XmlEscapes& escapes);

} // namespace rtl
