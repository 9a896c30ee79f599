/*
 * Reads and writes the references of XML attribute values. DecodeXmlReference turns the text
 * between '&' and ';' into one code point. AppendXmlUnescaped scans a raw value for '&', looks for
 * ';' within a bounded window, has DecodeXmlReference read the name and writes the result as
 * UTF-8, copying the plain text between references in whole runs. AppendXmlEscaped goes the other
 * way and replaces each byte that the caller's table names. The functions share no state, and each
 * appends to the caller's string.
 */
#include "rtl/XmlText.h"

#include "rtl/CharClass.h"
#include "rtl/GbkText.h"

namespace rtl {

namespace {

// The longest name a reference can have: "#x10FFFF" and "#1114111" take eight bytes, one more allows a
// leading zero. Looking no further keeps a value full of stray '&' linear.
constexpr std::size_t kMaxReferenceName = 9;

} // namespace

bool DecodeXmlReference(std::string_view name, char32_t& c) {
    struct Named {
        std::string_view name;
        char value;
    };
    // The match is exact and case-sensitive, so "LT" is not found here and is rejected by the '#'
    // test below.
    static constexpr Named kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const Named& n : kNamed)
        if (name == n.name) {
            c = char32_t(n.value);
            return true;
        }
    if (name.size() < 2 || name[0] != '#')
        return false;
    // Only a lowercase 'x' marks hexadecimal, so in "#X41" the 'X' is read as a decimal digit and
    // fails.
    const bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty())
        return false;
    char32_t value = 0;
    for (char d : digits) {
        const int v = hex ? HexDigitValue(d) : (IsAsciiDigit(d) ? d - '0' : -1);
        if (v < 0)
            return false;
        value = value * (hex ? 16 : 10) + char32_t(v);
        // The check runs after every digit, so the value cannot wrap. "#x110000" reaches 0x110000
        // at its last digit and fails, while leading zeros keep the value small, so "#x0041"
        // passes.
        if (value > 0x10FFFF)
            return false;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    c = value;
    return true;
}

bool AppendXmlUnescaped(std::string& out, std::string_view raw, XmlBadReference bad) {
    std::size_t amp = raw.find('&');
    // With no '&' in the value, the whole text is appended in one step.
    if (amp == std::string_view::npos) {
        out.append(raw);
        return true;
    }
    std::size_t start = 0;
    while (amp != std::string_view::npos) {
        // The search covers at most ten bytes after '&'. "&#x10FFFF;" has its ';' at offset 8; a
        // ';' farther away is not seen, and that '&' is treated as bad.
        const std::size_t semi = raw.substr(amp + 1, kMaxReferenceName + 1).find(';');
        char32_t c = 0;
        if (semi != std::string_view::npos && DecodeXmlReference(raw.substr(amp + 1, semi), c)) {
            out.append(raw.substr(start, amp - start));
            AppendUtf8(out, c);
            // For "a&lt;b", amp is 1 and semi is 2, so start becomes 5, at the 'b'.
            start = amp + 1 + semi + 1;
            amp = raw.find('&', start);
            continue;
        }
        if (bad == XmlBadReference::Refuse) {
            out.append(raw.substr(start, amp - start));
            return false;
        }
        // start stays put, so the unread '&' and the text after it go out in the next copied run.
        amp = raw.find('&', amp + 1);
    }
    out.append(raw.substr(start));
    return true;
}

void AppendXmlEscaped(std::string& out, std::string_view text, const XmlEscapes& escapes) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast to unsigned char keeps bytes above 0x7F from indexing the table with a negative
        // value.
        const std::string_view rep = escapes[static_cast<unsigned char>(text[i])];
        if (rep.empty())
            continue;
        out.append(text.data() + start, i - start);
        out.append(rep);
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

} // namespace rtl
