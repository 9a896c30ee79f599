#include "uComFun.h"

#include "rtl/AnsiText.h"
#include "rtl/CharClass.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "rtl/NumberText.h"
#include "script/ExpressionEngine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uComFun {

namespace {

constexpr int kLongestName = 15;

// Substitution may feed on itself (a value naming later parameters several times), so the text could
// grow without bound; no real formula comes near this.
constexpr size_t kGrowthLimit = size_t(1) << 20;

// A set of bytes, one flag each, for walks that stop only at bytes that may begin a pattern.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet BytesOf(std::string_view bytes, bool bothCases) {
    ByteSet set{};
    for (char c : bytes) {
        set[static_cast<unsigned char>(c)] = true;
        if (bothCases)
            set[static_cast<unsigned char>(rtl::ToLowerAscii(c))] = true;
    }
    return set;
}

// The text of one call, replaced into a second buffer and swapped, so that a call allocates its two
// buffers once however many replacements it makes, and a pattern that does not occur copies nothing.
class Substitution {
public:
    Substitution(AnsiString text, size_t limit)
        : m_text(std::move(text)), m_limit(limit), m_ascii(rtl::IsAscii(m_text)) {
        m_out.reserve(2 * m_text.size() + 32);
    }

    const AnsiString& text() const { return m_text; }
    AnsiString take() { return std::move(m_text); }

    // The replace-all rule: left to right, each occurrence replaced, the search going on behind it in the
    // text as it stood before; `write` appends the replacement.
    template <class Write> void replaceAll(const rtl::ReplacePattern& pattern, Write write) {
        size_t at = pattern.Find(m_text, 0, m_ascii);
        if (at == std::string_view::npos)
            return;
        m_out.clear();
        m_nextAscii = m_ascii;
        size_t copied = 0;
        while (at != std::string_view::npos) {
            append(std::string_view(m_text).substr(copied, at - copied));
            write(*this);
            copied = at + pattern.size();
            at = pattern.Find(m_text, copied, m_ascii);
        }
        append(std::string_view(m_text).substr(copied));
        std::swap(m_text, m_out);
        m_ascii = m_nextAscii;
    }

    // One walk that replaces every character for which `replacement` gives a text; right for a set of
    // patterns whose occurrences cannot overlap and whose replacements form no new occurrence.
    // `starts` holds every byte a pattern begins with (all ASCII), so that the walk passes over the others
    // without asking `replacement`.
    template <class Replacement> void replaceEach(const ByteSet& starts, Replacement replacement) {
        // The patterns here are all ASCII and so are their replacements, so the text stays as ASCII as it
        // was.
        m_out.clear();
        bool changed = false;
        size_t copied = 0;
        const size_t size = m_text.size();
        for (size_t i = 0; i < size;) {
            if (m_ascii) {
                while (i < size && !starts[static_cast<unsigned char>(m_text[i])])
                    ++i;
                if (i == size)
                    break;
            }
            const auto [length, text] = replacement(std::string_view(m_text), i);
            if (length == 0) {
                i += !m_ascii && rtl::IsLeadByte(static_cast<unsigned char>(m_text[i])) ? 2 : 1;
                continue;
            }
            append(std::string_view(m_text).substr(copied, i - copied));
            append(text);
            i += length;
            copied = i;
            changed = true;
        }
        if (!changed)
            return;
        if (copied < m_text.size())
            append(std::string_view(m_text).substr(copied));
        std::swap(m_text, m_out);
    }

    void append(std::string_view s) {
        if (m_out.size() + s.size() > m_limit)
            throw rtl::EOutOfMemory("Out of memory");
        m_out.append(s);
    }
    // A replacement's text, which may bring the first double-byte characters.
    void appendReplacement(std::string_view s) {
        append(s);
        m_nextAscii = m_nextAscii && rtl::IsAscii(s);
    }

private:
    AnsiString m_text;
    AnsiString m_out;
    size_t m_limit;
    bool m_ascii;
    bool m_nextAscii = true;
};

struct Pair {
    std::string_view name;
    std::string_view value;
};

// The pairs of a parameter list that GS substitutes: entries cut at every "," and "/" that begins a
// character (SplitA at "/" after every "," became "/"), names of 1 to 15 bytes, longest first and list
// order within one length; only the first 20 of that order count, so only they are kept.
class GSPairs {
public:
    static constexpr size_t kSubstituted = 20;

    explicit GSPairs(std::string_view params) {
        size_t start = 0;
        for (size_t i = 0; i < params.size();) {
            const char c = params[i];
            if (c == ',' || c == '/') {
                add(params.substr(start, i - start));
                start = ++i;
                continue;
            }
            i += rtl::IsLeadByte(static_cast<unsigned char>(c)) ? 2 : 1;
        }
        if (start < params.size())
            add(params.substr(start));
    }

    const Pair* begin() const { return m_pairs.data(); }
    const Pair* end() const { return m_pairs.data() + m_count; }

private:
    // Entries come in list order, so a new pair goes behind every kept pair whose name is as long or
    // longer.
    void add(std::string_view entry) {
        const size_t eq = entry.find('=');
        if (eq < 1 || eq > size_t(kLongestName))
            return;
        size_t at = m_count;
        while (at > 0 && m_pairs[at - 1].name.size() < eq)
            --at;
        if (at >= kSubstituted)
            return;
        const size_t moved = std::min(m_count, kSubstituted - 1) - at;
        std::copy_backward(m_pairs.begin() + at, m_pairs.begin() + at + moved,
                           m_pairs.begin() + at + moved + 1);
        m_pairs[at] = {entry.substr(0, eq), entry.substr(eq + 1)};
        m_count = std::min(m_count + 1, kSubstituted);
    }

    std::array<Pair, kSubstituted> m_pairs{};
    size_t m_count = 0;
};

// The (name, value) pairs of a parameter list, longest names first, list order within one length.
std::vector<std::pair<AnsiString, AnsiString>> CollectPairs(const rtl::TStringList& entries, size_t kept,
                                                            bool lowerCaseValues) {
    std::vector<std::pair<AnsiString, AnsiString>> pairs;
    std::vector<size_t> nameLength(size_t(entries.Count()));
    for (int i = 0; i < entries.Count(); ++i)
        nameLength[size_t(i)] = entries[i].find('=');
    for (int length = kLongestName; length >= 1; --length) {
        for (int i = 0; i < entries.Count(); ++i) {
            if (pairs.size() >= kept)
                return pairs;
            const size_t eq = nameLength[size_t(i)];
            if (eq != size_t(length))
                continue;
            const AnsiString& entry = entries[i];
            AnsiString value = entry.substr(eq + 1);
            if (lowerCaseValues)
                value = rtl::LowerCase(value);
            pairs.emplace_back(entry.substr(0, eq), std::move(value));
        }
    }
    return pairs;
}

// A dimension as GS writes it, its number text in brackets, built in a buffer of its own: the usual
// values allocate nothing. Whole values, the usual case, are their digits; the rest goes through the
// general conversion.
class BracketedDimension {
public:
    explicit BracketedDimension(double v) {
        char* const digits = m_buffer.data() + 1;
        char* const limit = m_buffer.data() + m_buffer.size() - 1;
        if (v == std::trunc(v) && std::fabs(v) < 1e15) {
            close(std::to_chars(digits, limit, static_cast<long long>(v)).ptr);
            return;
        }
        // A few decimals, the usual fraction of a dimension: v times 10^k lands on a whole number N of
        // at most 14 digits, so v lies within a rounding of N / 10^k and its 15-digit number text is
        // exactly that.
        if (std::fabs(v) >= 1e-5) {
            double scale = 1;
            for (int k = 1; k <= 6; ++k) {
                scale *= 10;
                const double scaled = v * scale;
                if (std::fabs(scaled) >= 1e14)
                    break;
                if (scaled != std::trunc(scaled))
                    continue;
                const long long whole = static_cast<long long>(std::fabs(scaled));
                if (whole % 10 == 0)
                    break; // a rounding made it whole only here: leave it to the general conversion
                // The digits of N with a point k places from the right, zeros before it as needed.
                char wholeBuffer[24];
                const char* const wholeDigits = wholeBuffer;
                const char* const wholeEnd = std::to_chars(wholeBuffer, std::end(wholeBuffer), whole).ptr;
                const size_t count = size_t(wholeEnd - wholeDigits);
                char* out = digits;
                if (v < 0)
                    *out++ = '-';
                const size_t places = size_t(k);
                if (count <= places) {
                    *out++ = '0';
                    *out++ = '.';
                    out = std::fill_n(out, places - count, '0');
                    out = std::copy(wholeDigits, wholeEnd, out);
                } else {
                    out = std::copy(wholeDigits, wholeEnd - places, out);
                    *out++ = '.';
                    out = std::copy(wholeEnd - places, wholeEnd, out);
                }
                close(out);
                return;
            }
        }
        // A value whose shortest exact spelling has at most 15 significant digits rounds to those
        // digits, so between 1E-5 and 1E15 that spelling is the number text.
        const double magnitude = std::fabs(v);
        if (magnitude >= 1e-5 && magnitude < 1e15) {
            const auto r = std::to_chars(digits, limit, v, std::chars_format::fixed);
            if (r.ec == std::errc()) {
                size_t significant = 0;
                bool leading = true;
                for (const char* c = digits; c < r.ptr; ++c) {
                    if (!rtl::IsAsciiDigit(*c) || (leading && *c == '0'))
                        continue;
                    leading = false;
                    ++significant;
                }
                if (significant <= 15) {
                    close(r.ptr);
                    return;
                }
            }
        }
        m_long = "(" + rtl::FloatToStr(v) + ")";
    }

    std::string_view text() const {
        return m_long.empty() ? std::string_view(m_buffer.data(), m_size) : std::string_view(m_long);
    }

private:
    void close(char* end) {
        m_buffer[0] = '(';
        *end++ = ')';
        m_size = size_t(end - m_buffer.data());
    }

    // A fixed spelling of a double takes at most 1 + 15 + 1 + 6 bytes below 1E15 and above 1E-5 (fewer
    // digits than that are refused above), the brackets two more.
    std::array<char, 48> m_buffer{};
    size_t m_size = 0;
    AnsiString m_long; // the general conversion's text, when it came to that
};

struct Found {
    size_t length = 0;
    std::string_view text;
};

// Keywords in any case; no keyword overlaps another or itself, and the symbols hold no letter, so the six
// passes of the rule come to one walk.
Found Keyword(std::string_view s, size_t i) {
    static constexpr std::pair<std::string_view, std::string_view> kProtect[] = {
        {"AND", "&"}, {"OR", "#"}, {"SQRT", "@"}, {"MAX", "!"}, {"IFF", "%"}, {"MIN", "^"}};
    const char first = rtl::ToUpperAscii(s[i]);
    if (first != 'A' && first != 'O' && first != 'S' && first != 'M' && first != 'I')
        return {};
    for (const auto& [keyword, symbol] : kProtect) {
        if (keyword[0] != first || s.size() - i < keyword.size())
            continue;
        if (rtl::EqualsNoCaseAscii(s.substr(i, keyword.size()), keyword))
            return {keyword.size(), symbol};
    }
    return {};
}

// The written-back keywords hold none of the seven symbols, so the seven passes come to one walk.
Found Restored(std::string_view s, size_t i) {
    switch (s[i]) {
    case '&':
    case '$':
        return {1, " AND "};
    case '#':
        return {1, " OR "};
    case '@':
        return {1, "sqrt"};
    case '!':
        return {1, "max"};
    case '%':
        return {1, "IFF"};
    case '^':
        return {1, "MIN"};
    default:
        return {};
    }
}

constexpr std::string_view kDimensionLetters = "WDHXYZ";

constexpr bool IsDimensionLetter(char c) {
    switch (rtl::ToUpperAscii(c)) {
    case 'W':
    case 'D':
    case 'H':
    case 'X':
    case 'Y':
    case 'Z':
        return true;
    default:
        return false;
    }
}

} // namespace

rtl::Variant GS(const rtl::Variant& Formula, double Dim1, double Dim2, double Dim3, AnsiString Params) {
    // Null and Empty mean "no formula"; other non-text kinds go on as their text.
    if (Formula.IsNull() || Formula.IsEmpty())
        return rtl::Variant(0);
    AnsiString T = rtl::VarToStr(Formula);
    if (T.empty())
        return rtl::Variant(0);
    return rtl::Variant(ExpCalc(GSExpression(std::move(T), Dim1, Dim2, Dim3, std::move(Params))));
}

AnsiString GSExpression(AnsiString Formula, double Dim1, double Dim2, double Dim3, AnsiString Params) {
    const size_t limit = Formula.size() + kGrowthLimit;
    Substitution T(std::move(Formula), limit);

    // Keywords are shielded so that no substitution touches their letters (the D of AND, the X of MAX).
    static constexpr ByteSet kKeywordStarts = BytesOf("AOSMI", true);
    T.replaceEach(kKeywordStarts, [](std::string_view s, size_t i) { return Keyword(s, i); });

    // Each parameter works on what the ones before it put in, so these stay one pass per pair.
    for (const Pair& p : GSPairs(Params)) {
        const rtl::ReplacePattern name(p.name, true);
        T.replaceAll(name, [&](Substitution& out) {
            out.append("(");
            out.appendReplacement(p.value);
            out.append(")");
        });
    }

    // X, Y and Z take the values of W, D and H.
    const BracketedDimension dimensions[] = {BracketedDimension(Dim1), BracketedDimension(Dim2),
                                             BracketedDimension(Dim3)};
    const auto dimension = [&](size_t letter) { return dimensions[letter % 3].text(); };
    // A number text holds no letter of W, D, H, X, Y and Z and no GBK byte, so the six passes come to one
    // walk; should one ever hold such a byte the passes are made one by one.
    bool oneWalk = true;
    for (const BracketedDimension& d : dimensions)
        for (char c : d.text())
            if (static_cast<unsigned char>(c) >= 0x80 || IsDimensionLetter(c))
                oneWalk = false;
    if (oneWalk) {
        static constexpr ByteSet kDimensionStarts = BytesOf(kDimensionLetters, true);
        T.replaceEach(kDimensionStarts, [&](std::string_view s, size_t i) -> Found {
            switch (rtl::ToUpperAscii(s[i])) {
            case 'W':
                return {1, dimension(0)};
            case 'D':
                return {1, dimension(1)};
            case 'H':
                return {1, dimension(2)};
            case 'X':
                return {1, dimension(3)};
            case 'Y':
                return {1, dimension(4)};
            case 'Z':
                return {1, dimension(5)};
            default:
                return {};
            }
        });
    } else {
        for (size_t letter = 0; letter < kDimensionLetters.size(); ++letter)
            T.replaceAll(rtl::ReplacePattern(kDimensionLetters.substr(letter, 1), true),
                         [&](Substitution& out) { out.appendReplacement(dimension(letter)); });
    }

    static constexpr ByteSet kSymbols = BytesOf("&$#@!%^", false);
    T.replaceEach(kSymbols, Restored);

    AnsiString text = T.take();
    if (!text.empty() && text[0] == '-' && text.find_first_of("<>=") == AnsiString::npos)
        text.insert(0, 1, '0');
    return text;
}

AnsiString NGS2(AnsiString Params, AnsiString Expr) {
    const auto entries = SplitA(Params, ",");
    const size_t limit = Expr.size() + kGrowthLimit;
    Substitution T(std::move(Expr), limit);
    for (const auto& pair : CollectPairs(*entries, 201, true))
        T.replaceAll(rtl::ReplacePattern(pair.first, false),
                     [&](Substitution& out) { out.appendReplacement(pair.second); });
    return T.take();
}

AnsiString ExpCalc(AnsiString Expr) {
    return rtl::VarToStr(script::Eval(Expr));
}

// ---- Calculate -------------------------------------------------------------------------------------
//
// The text is read in pieces: a bracket group opens with "( " and closes at a ")" followed by a blank or
// the end; the sums are cut at "+ " and "- ", each term at "* " and "/ ". Operators of one level group
// from the left, and every value passes through number text as it goes, so it keeps 15 digits.
// Nothing here recurses, so no text can exhaust the stack.

namespace {

using Number = long double;

Number Value(const AnsiString& text) {
    return rtl::StrToFloatExtended(text);
}

// A value as the next step reads it: through its number text.
Number Settle(Number v) {
    if (!std::isfinite(v))
        throw rtl::EOverflow("Floating point overflow");
    return Value(rtl::FloatToStr(v));
}

Number Apply(char op, Number a, Number b) {
    switch (op) {
    case '+':
        return Settle(a + b);
    case '-':
        return Settle(a - b);
    case '*':
        return Settle(a * b);
    default:
        if (b == 0) {
            if (a == 0)
                throw rtl::EInvalidOp("Invalid floating point operation");
            throw rtl::EZeroDivide("Floating point division by zero");
        }
        return Settle(a / b);
    }
}

// One operand: a lone blank beside an operator counts as 0, the negation token "_ " at its start negates
// the rest.
Number Operand(const AnsiString& piece, bool besideOperator) {
    if (besideOperator && piece == " ")
        return 0;
    if (piece.size() >= 2 && piece[0] == '_' && piece[1] == ' ')
        return Settle(-Settle(Value(piece.substr(1))));
    return Settle(Value(piece));
}

bool IsOperatorAt(const AnsiString& s, size_t i, char a, char b) {
    return (s[i] == a || s[i] == b) && i + 1 < s.size() && s[i + 1] == ' ';
}

// Value of a text without bracket groups. A piece left of an operator ends before it; a piece right of
// it starts with the operator's blank.
Number CalcFlat(const AnsiString& s, size_t from, size_t to, int level, bool besideOperator) {
    const char a = level == 0 ? '+' : '*';
    const char b = level == 0 ? '-' : '/';
    bool split = besideOperator;
    for (size_t i = from; i + 1 < to && !split; ++i)
        split = IsOperatorAt(s, i, a, b);
    auto piece = [&](size_t begin, size_t end) -> Number {
        return level == 0 ? CalcFlat(s, begin, end, 1, split) : Operand(s.substr(begin, end - begin), split);
    };
    Number result = 0;
    char op = 0;
    size_t start = from;
    for (size_t i = from; i < to; ++i) {
        if (!IsOperatorAt(s, i, a, b) || i + 1 >= to)
            continue;
        const Number v = piece(start, i);
        result = op ? Apply(op, result, v) : v;
        op = s[i];
        start = i + 1;
    }
    const Number v = piece(start, to);
    return op ? Apply(op, result, v) : v;
}

AnsiString CalcPart(const AnsiString& S) {
    return rtl::FloatToStr(CalcFlat(S, 0, S.size(), 0, false));
}

// Splits off the innermost groups one by one: the text of an open group collects in its own buffer, and
// when the group closes its value joins the text it was opened in.
AnsiString SplitBracket(const AnsiString& S) {
    std::vector<AnsiString> open;
    AnsiString current;
    for (size_t i = 0; i < S.size(); ++i) {
        const char c = S[i];
        if (c == '(' && i + 1 < S.size() && S[i + 1] == ' ') {
            open.push_back(std::move(current));
            current.clear();
        } else if (c == ')' && !open.empty() && (i + 1 == S.size() || S[i + 1] == ' ')) {
            AnsiString outer = std::move(open.back());
            open.pop_back();
            outer += CalcPart(current);
            current = std::move(outer);
        } else {
            current += c;
        }
    }
    // A group that never closes stays as written, and its bracket then fails as a number. The texts are
    // joined outermost first, so that many open groups cost no more than their length.
    if (open.empty())
        return current;
    AnsiString text = std::move(open.front());
    for (size_t i = 1; i < open.size(); ++i) {
        text += '(';
        text += open[i];
    }
    text += '(';
    text += current;
    return text;
}

} // namespace

AnsiString Calculate(AnsiString Expr) {
    return CalcPart(SplitBracket(" " + Expr));
}

} // namespace uComFun
