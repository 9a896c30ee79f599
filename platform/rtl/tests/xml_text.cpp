/*
 * Checks the XML text helpers against fixed expectations: AppendXmlUnescaped in its strict and
 * tolerant modes, AppendXmlEscaped driven by a caller-filled byte table, and the IsXmlByte byte
 * classes. Each output string starts as "pre:", so the checks also prove that the helpers append
 * to what is there and do not overwrite it. The escaping test feeds its own output back into the
 * strict reader to show that escaping and unescaping round-trip.
 */
#include "rtl/XmlText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace rtl;

namespace {

// One value read both ways: what the strict reader gives (nullopt: refused) and what the tolerant one does.
struct UnescapeCase {
    // Label passed to SCOPED_TRACE, so a failing row can be identified.
    const char* name;
    // Input text, references still written out.
    std::string raw;
    // Expected strict output; nullopt means AppendXmlUnescaped must return false with
    // XmlBadReference::Refuse.
    std::optional<std::string> strict;
    // Expected tolerant output. Bad references stay verbatim while good ones beside them still
    // resolve, as "&&lt;" giving "&<" shows.
    std::string tolerant;
};

// The last two rows pin the reference length limit: "&#" followed by eight digits still resolves
// to "A", while nine digits are refused or kept as text.
const UnescapeCase kUnescape[] = {
    {"no reference", "plain 中文", "plain 中文", "plain 中文"},
    {"the five named entities", "&lt;&gt;&amp;&quot;&apos;", "<>&\"'", "<>&\"'"},
    {"decimal and hexadecimal", "&#65;&#x534E;&#x534e;&#32654;", "A华华美", "A华华美"},
    {"controls a writer spells as references", "a&#9;&#10;&#13;&#1;b",
     "a\t\n\r\x01"
     "b",
     "a\t\n\r\x01"
     "b"},
    {"last code point and a leading zero", "&#x10FFFF;&#0065;",
     "\U0010FFFF"
     "A",
     "\U0010FFFF"
     "A"},
    {"stray ampersand", "A&B", std::nullopt, "A&B"},
    {"ampersand before a reference", "&&lt;", std::nullopt, "&<"},
    {"unknown entity", "&bogus;x", std::nullopt, "&bogus;x"},
    {"entity names are case-sensitive", "&QUOT;&Amp;", std::nullopt, "&QUOT;&Amp;"},
    {"hexadecimal needs a small x", "&#X41;", std::nullopt, "&#X41;"},
    {"NUL is no character", "a&#0;b&#x0;", std::nullopt, "a&#0;b&#x0;"},
    {"surrogate", "&#xD800;", std::nullopt, "&#xD800;"},
    {"past U+10FFFF", "&#x110000;&#99999999;", std::nullopt, "&#x110000;&#99999999;"},
    {"no digits", "&#;&#x;", std::nullopt, "&#;&#x;"},
    {"digit of the other base", "&#1A;&#xG;", std::nullopt, "&#1A;&#xG;"},
    {"sign", "&#-1;&#+1;", std::nullopt, "&#-1;&#+1;"},
    {"no semicolon", "&lt", std::nullopt, "&lt"},
    {"semicolon too far for a reference", "&#000000065;", std::nullopt, "&#000000065;"},
    {"longest name still read", "&#00000065;", "A", "A"},
};

} // namespace

TEST(XmlText, ReferencesResolveByOneRuleAndBadOnesAreRefusedOrKept) {
    for (const UnescapeCase& c : kUnescape) {
        SCOPED_TRACE(c.name);
        std::string strict = "pre:";
        // Strict mode reports refusal through its return value. The output is compared only when
        // the row expects success.
        const bool ok = AppendXmlUnescaped(strict, c.raw, XmlBadReference::Refuse);
        EXPECT_EQ(ok, c.strict.has_value());
        if (c.strict) {
            EXPECT_EQ(strict, "pre:" + *c.strict);
        }
        std::string tolerant = "pre:";
        // Tolerant mode must accept every row, whatever references it holds.
        EXPECT_TRUE(AppendXmlUnescaped(tolerant, c.raw, XmlBadReference::KeepAsText));
        EXPECT_EQ(tolerant, "pre:" + c.tolerant);
    }
}

// Two hundred thousand stray ampersands must all come back unchanged in tolerant mode.
TEST(XmlText, ManyStrayAmpersandsAreKeptInOnePass) {
    const std::string raw(200000, '&');
    std::string out;
    EXPECT_TRUE(AppendXmlUnescaped(out, raw, XmlBadReference::KeepAsText));
    EXPECT_EQ(out, raw);
}

TEST(XmlText, EscapingReplacesExactlyTheBytesTheTableNames) {
    // Value-initialised table indexed by byte. Bytes given no entry, such as '>' and '"' below,
    // must pass through unchanged.
    XmlEscapes escapes{};
    escapes['&'] = "&amp;";
    escapes['<'] = "&#60;";
    // NUL becomes a plain space. Such text cannot be read back, so the round trip below skips it.
    escapes['\0'] = " ";
    // Every control byte from 1 to 0x1F gets its numeric reference, such as "&#9;" for tab, per
    // the expected strings.
    for (unsigned char c = 1; c < 0x20; ++c)
        escapes[c] = XmlControlReference(c);
    struct Case {
        std::string text, escaped;
    } const cases[] = {
        {"", ""},
        {"plain 中文", "plain 中文"},
        {"a&b<c>d\"", "a&amp;b&#60;c>d\""},
        {std::string("\0\x01\t\n\x1f", 5), " &#1;&#9;&#10;&#31;"},
        {"&&", "&amp;&amp;"},
    };
    for (const Case& c : cases) {
        std::string out = "pre:";
        AppendXmlEscaped(out, c.text, escapes);
        EXPECT_EQ(out, "pre:" + c.escaped) << c.escaped;
        std::string back;
        // Only NUL-free texts round-trip: the escaped form must pass the strict reader and give
        // back the original bytes.
        if (c.text.find('\0') == std::string::npos) {
            EXPECT_TRUE(AppendXmlUnescaped(back, c.escaped, XmlBadReference::Refuse));
            EXPECT_EQ(back, c.text);
        }
    }
}

TEST(XmlText, ByteClassesHoldExactlyTheirBytes) {
    const struct {
        uint8_t cls;
        std::string_view bytes;
    } classes[] = {
        {kXmlSpace, " \t\r\n"},
        {kXmlNameEnd, " \t\r\n=>/<\"'"},
        {kXmlSpaceOrSlash, " \t\r\n/"},
        {kXmlSpaceSlashOrEquals, " \t\r\n/="},
    };
    for (const auto& c : classes) {
        // All 256 byte values are tried against each class, so a class may hold neither more nor
        // fewer bytes than its list.
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(std::to_string(c.cls) + " byte " + std::to_string(b));
            EXPECT_EQ(IsXmlByte(static_cast<char>(b), c.cls),
                      c.bytes.find(static_cast<char>(b)) != c.bytes.npos);
        }
    }
    // One look-up asks for several classes at once.
    EXPECT_TRUE(IsXmlByte('=', kXmlSpace | kXmlSpaceSlashOrEquals));
    // '=' belongs only to the slash-or-equals class, so combining space with slash must not match
    // it.
    EXPECT_FALSE(IsXmlByte('=', kXmlSpace | kXmlSpaceOrSlash));
}
