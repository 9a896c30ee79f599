#include "uComFun.h"

#include "AnsiText.h"
#include "CharClass.h"
#include "Exceptions.h"
#include "ExpressionEngine.h"
#include "NumberText.h"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uComFun {

namespace {

using Pairs = std::vector<std::pair<AnsiString, AnsiString>>;

constexpr int kLongestName = 15;

// The (name, value) pairs of a parameter list, longest names first, list order within one length.
Pairs CollectPairs(const rtl::TStringList& entries, size_t kept, bool lowerCaseValues) {
    Pairs pairs;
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

// True when pattern may occur in s with ASCII letters folded; a cheap test that spares the replace-all
// function (which always builds a new text) the many patterns a formula does not hold.
bool MayHold(std::string_view s, std::string_view pattern) {
    const char first = pattern.front();
    if (!rtl::IsAsciiLetter(first))
        return s.find(first) != std::string_view::npos;
    const char lower = rtl::ToLowerAscii(first);
    for (char c : s)
        if (rtl::ToLowerAscii(c) == lower)
            return true;
    return false;
}

// Substitution may feed on itself (a value naming later parameters several times), so the text could
// grow without bound; no real formula comes near this.
constexpr size_t kGrowthLimit = size_t(1) << 20;

// Number text of a dimension. Whole values, the usual case, are their digits; the rest goes through the
// general conversion.
AnsiString DimensionText(double v) {
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return std::to_string(static_cast<long long>(v));
    return rtl::FloatToStr(v);
}

// Replaces every occurrence of pattern, refusing to grow the text beyond `limit` bytes.
void ReplaceAll(AnsiString& text, const AnsiString& pattern, const AnsiString& replacement, unsigned flags,
                size_t limit) {
    if (pattern.empty() || !MayHold(text, pattern))
        return;
    flags |= rtl::rfReplaceAll;
    if (replacement.size() > pattern.size()) {
        const size_t growth = replacement.size() - pattern.size();
        if (text.size() + text.size() / pattern.size() * growth > limit) {
            // Count the occurrences exactly by the same rules: removing them all shortens the text.
            const size_t count =
                (text.size() - rtl::StringReplace(text, pattern, {}, flags).size()) / pattern.size();
            if (text.size() + count * growth > limit)
                throw rtl::EOutOfMemory("Out of memory");
        }
    }
    text = rtl::StringReplace(text, pattern, replacement, flags);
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
    AnsiString T = std::move(Formula);
    const size_t limit = T.size() + kGrowthLimit;
    const auto entries = SplitA(rtl::StringReplace(Params, ",", "/", rtl::rfReplaceAll), "/");
    const Pairs pairs = CollectPairs(*entries, 1001, false);

    constexpr unsigned kFold = rtl::rfIgnoreCase;
    // Keywords are shielded so that no substitution touches their letters (the D of AND, the X of MAX).
    static const std::pair<const char*, const char*> kProtect[] = {{"AND", "&"}, {"OR", "#"},  {"SQRT", "@"},
                                                                   {"MAX", "!"}, {"IFF", "%"}, {"MIN", "^"}};
    for (const auto& [keyword, symbol] : kProtect)
        ReplaceAll(T, keyword, symbol, kFold, limit);

    const size_t substituted = std::min<size_t>(pairs.size(), 20);
    for (size_t i = 0; i < substituted; ++i)
        ReplaceAll(T, pairs[i].first, "(" + pairs[i].second + ")", kFold, limit);

    const std::pair<const char*, double> kDimensions[] = {{"W", Dim1}, {"D", Dim2}, {"H", Dim3},
                                                          {"X", Dim1}, {"Y", Dim2}, {"Z", Dim3}};
    for (const auto& [letter, value] : kDimensions)
        if (MayHold(T, letter))
            ReplaceAll(T, letter, "(" + DimensionText(value) + ")", kFold, limit);

    static const std::pair<const char*, const char*> kRestore[] = {
        {"&", " AND "}, {"$", " AND "}, {"#", " OR "}, {"@", "sqrt"},
        {"!", "max"},   {"%", "IFF"},   {"^", "MIN"}};
    for (const auto& [symbol, keyword] : kRestore)
        ReplaceAll(T, symbol, keyword, kFold, limit);

    if (!T.empty() && T[0] == '-' && T.find_first_of("<>=") == AnsiString::npos)
        T.insert(0, 1, '0');
    return T;
}

AnsiString NGS2(AnsiString Params, AnsiString Expr) {
    const auto entries = SplitA(Params, ",");
    const size_t limit = Expr.size() + kGrowthLimit;
    for (const auto& [name, value] : CollectPairs(*entries, 201, true))
        ReplaceAll(Expr, name, value, 0, limit);
    return Expr;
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
