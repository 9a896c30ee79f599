/*
 * Splits GBK expression text into tokens one at a time. next() skips blanks, then dispatches on
 * the first byte to number, name, stringLiteral, radixLiteral or the operator cases, leaving the
 * kind, any value and any name text in m_tok for the parser. Names are views into the input,
 * classified case-insensitively by Keyword. Malformed literals and characters raise compile errors
 * at once.
 */
#include "script/Tokens.h"

#include "rtl/CharClass.h"
#include "script/ExpressionEngine.h"
#include "script/ValueOps.h"

#include <charconv>

namespace script::detail {

namespace {

struct KeywordEntry {
    std::string_view word; // lower case
    Tok tok;
};

// Searched linearly and case-insensitively; words missing from this list are plain names.
constexpr KeywordEntry kKeywords[] = {
    {"or", Tok::Or},           {"is", Tok::Is},       {"and", Tok::And},     {"not", Tok::Not},
    {"mod", Tok::Mod},         {"xor", Tok::Xor},     {"eqv", Tok::Eqv},     {"imp", Tok::Imp},
    {"true", Tok::True},       {"null", Tok::NullKw}, {"false", Tok::False}, {"empty", Tok::EmptyKw},
    {"nothing", Tok::Nothing},
};

// Single characters that are a token by themselves.
constexpr Tok punctuation(char c) {
    switch (c) {
    case '(':
        return Tok::LParen;
    case ')':
        return Tok::RParen;
    case ',':
        return Tok::Comma;
    case '+':
        return Tok::Plus;
    case '-':
        return Tok::Minus;
    case '*':
        return Tok::Star;
    case '/':
        return Tok::Slash;
    case '\\':
        return Tok::Backslash;
    case '^':
        return Tok::Caret;
    case '\r':
    case '\n':
    case ':':
        return Tok::EndOfStatement;
    default:
        // End marks "not a single-character token", and next() then tries the multi-character
        // cases.
        return Tok::End;
    }
}

} // namespace

Tok Keyword(std::string_view name) {
    // Any letter case matches, so "AND" and "And" both give Tok::And.
    for (const KeywordEntry& k : kKeywords)
        if (rtl::EqualsNoCaseAscii(name, k.word))
            return k.tok;
    return Tok::Name;
}

void Lexer::next() {
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\t'))
        ++m_p;
    m_tok.kind = Tok::End;
    // An apostrophe starts a comment. m_p is not advanced, so every later call also returns End,
    // and the rest of the text, including later lines, is ignored.
    if (m_p >= m_end || *m_p == '\'')
        return;
    const char c = *m_p;
    // ".5" starts a number, but a lone "." falls through to Invalid character.
    if (rtl::IsAsciiDigit(c) || (c == '.' && m_p + 1 < m_end && rtl::IsAsciiDigit(m_p[1])))
        return number();
    if (rtl::IsAsciiLetter(c))
        return name();
    // Advanced first, so the cases below see m_p just past c.
    ++m_p;
    if (const Tok t = punctuation(c); t != Tok::End) {
        m_tok.kind = t;
        return;
    }
    // Two-character comparisons: "<=", "<>", ">=", and the spellings "=<", "=>", "><".
    auto second = [&](char ch) {
        if (m_p < m_end && *m_p == ch) {
            ++m_p;
            return true;
        }
        return false;
    };
    switch (c) {
    case '"':
        return stringLiteral();
    case '&':
        // "&H" always starts a hexadecimal literal; with no hexadecimal digit after it,
        // radixLiteral raises Invalid number.
        if (m_p < m_end && rtl::ToLowerAscii(*m_p) == 'h')
            return radixLiteral(16);
        // "&O" starts an octal literal only before an octal digit; otherwise "&" is the operator, so
        // "&O8" is an operator with nothing before it.
        if (m_p + 1 < m_end && rtl::ToLowerAscii(*m_p) == 'o' && m_p[1] >= '0' && m_p[1] <= '7')
            return radixLiteral(8);
        m_tok.kind = Tok::Amp;
        return;
    case '=':
        // "=<" and "=>" are alternative spellings of "<=" and ">=".
        m_tok.kind = second('<') ? Tok::Le : second('>') ? Tok::Ge : Tok::Eq;
        return;
    case '<':
        m_tok.kind = second('=') ? Tok::Le : second('>') ? Tok::Ne : Tok::Lt;
        return;
    case '>':
        m_tok.kind = second('=') ? Tok::Ge : second('<') ? Tok::Ne : Tok::Gt;
        return;
    default:
        RaiseSyntax(errInvalidCharacter, "Invalid character");
    }
}

void Lexer::number() {
    const char* start = m_p;
    int64_t whole = 0;
    int intDigits = 0; // significant digits before the point, for the range of a huge literal
    bool isDouble = false;
    while (m_p < m_end && rtl::IsAsciiDigit(*m_p)) {
        // Accumulation stops once the value passes 10^10, which keeps the int64_t from
        // overflowing. Any such value is far past the Long range and becomes a Double anyway.
        if (whole < 10'000'000'000LL)
            whole = whole * 10 + (*m_p - '0');
        // Leading zeros are not counted: "007" has one significant digit.
        if (intDigits > 0 || *m_p != '0')
            ++intDigits;
        ++m_p;
    }
    int leadingFractionZeros = 0; // for the range of a tiny literal
    if (m_p < m_end && *m_p == '.') {
        isDouble = true;
        ++m_p;
        bool seenNonZero = false;
        while (m_p < m_end && rtl::IsAsciiDigit(*m_p)) {
            if (*m_p != '0')
                seenNonZero = true;
            else if (!seenNonZero)
                ++leadingFractionZeros;
            ++m_p;
        }
    }
    int64_t exponent = 0;
    if (m_p < m_end && rtl::ToLowerAscii(*m_p) == 'e') {
        isDouble = true;
        ++m_p;
        int sign = 1;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
            sign = *m_p++ == '-' ? -1 : 1;
        // An "E" needs at least one digit, so "5E" and "5E+" are invalid numbers.
        if (m_p >= m_end || !rtl::IsAsciiDigit(*m_p))
            RaiseSyntax(errInvalidNumber, "Invalid number");
        while (m_p < m_end && rtl::IsAsciiDigit(*m_p)) {
            // The exponent saturates near 100000, enough to tell huge from tiny below.
            if (exponent < 100000)
                exponent = exponent * 10 + (*m_p - '0');
            ++m_p;
        }
        exponent *= sign;
    }
    // Plain whole numbers take the narrowest subtype: "40000" becomes a Long, and "3000000000" a
    // Double.
    if (!isDouble && whole <= 32767)
        return setLiteral(Kind::Integer, int16_t(whole));
    if (!isDouble && whole <= 2147483647)
        return setLiteral(Kind::Long, int32_t(whole));
    double v = 0;
    auto [ptr, ec] = std::from_chars(start, m_p, v, std::chars_format::general);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Tiny values fade to 0; huge ones cannot be held.
        const int64_t magnitude = (intDigits > 0 ? intDigits : -leadingFractionZeros) + exponent;
        if (magnitude > 0)
            RaiseSyntax(errInvalidNumber, "Invalid number");
        v = 0;
    } else if (ec != std::errc()) {
        RaiseSyntax(errInvalidNumber, "Invalid number");
    }
    setLiteral(Kind::Double, 0, v);
}

// &H1F, &O17, optionally ending in "&" for a Long.
void Lexer::radixLiteral(int base) {
    // m_p sits on the H or O, just past the '&'.
    ++m_p; // the H or O
    const char* start = m_p;
    uint64_t v = 0;
    while (m_p < m_end) {
        const int digit = rtl::HexDigitValue(*m_p);
        // HexDigitValue also accepts 8 and 9, so base 8 stops at them explicitly.
        if (digit < 0 || digit >= base)
            break;
        v = v * unsigned(base) + unsigned(digit);
        // Checked after every digit, so a pattern longer than 32 bits is refused before it can
        // wrap.
        if (v > 0xFFFFFFFFu)
            RaiseSyntax(errInvalidNumber, "Invalid number");
        ++m_p;
    }
    // "&H" with no digits is an invalid number.
    if (m_p == start)
        RaiseSyntax(errInvalidNumber, "Invalid number");
    bool longSuffix = m_p < m_end && *m_p == '&';
    if (longSuffix)
        ++m_p;
    // Without the "&" a 16-bit pattern is a signed 16-bit number, with it the 32-bit pattern is. Either is
    // an Integer when its magnitude is at most 32767: -32768 stays a Long, as Windows has it.
    const auto bits = uint32_t(v);
    const bool sixteenBits = !longSuffix && bits <= 0xFFFF;
    const int32_t value = sixteenBits ? int16_t(uint16_t(bits)) : int32_t(bits);
    // "&HFFFF" gives the Integer -1 and "&H8000" the Long -32768. "&HFFFF&" gives the Long 65535,
    // "&HFFFFFFFF" the Long -1, and "&HFFFFFFFF&" the Integer -1.
    const bool narrow = (longSuffix || sixteenBits) && value >= -32767 && value <= 32767;
    setLiteral(narrow ? Kind::Integer : Kind::Long, value);
}

void Lexer::stringLiteral() {
    std::string s;
    for (;;) {
        // Strings cannot span lines; a line break or the end of text before the closing quote is
        // an error.
        if (m_p >= m_end || *m_p == '\r' || *m_p == '\n')
            RaiseSyntax(errUnterminatedString, "Unterminated string constant");
        if (*m_p == '"') {
            ++m_p;
            // A doubled quote inside a string stands for one quote character.
            if (m_p < m_end && *m_p == '"') {
                s += '"';
                ++m_p;
                continue;
            }
            break;
        }
        s += *m_p++;
    }
    m_tok.kind = Tok::String;
    m_tok.value = Value::String(std::move(s));
}

void Lexer::name() {
    const char* start = m_p;
    while (m_p < m_end && (rtl::IsAsciiLetter(*m_p) || rtl::IsAsciiDigit(*m_p) || *m_p == '_'))
        ++m_p;
    // The view points into the source text; Parser::call relies on it surviving later tokens.
    m_tok.text = std::string_view(start, size_t(m_p - start));
    m_tok.kind = Keyword(m_tok.text);
}

} // namespace script::detail
