#include "uComFun.h"

#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"

#include <algorithm>
#include <string_view>

namespace uComFun {

std::unique_ptr<rtl::TStringList> SplitA(AnsiString S, AnsiString Sep) {
    auto pieces = std::make_unique<rtl::TStringList>();
    // W is the rest of S from `start`; character boundaries are judged from the start of W, as the cut
    // may leave W beginning in the middle of a double-byte character when Sep ends on a lead byte.
    size_t start = 0;
    while (start < S.size()) {
        const std::string_view w(S.data() + start, S.size() - start);
        const size_t p = Sep.empty() ? std::string_view::npos : rtl::GbkFind(w, Sep);
        if (p == std::string_view::npos) {
            pieces->Add(AnsiString(w));
            break;
        }
        pieces->Add(AnsiString(w.substr(0, p)));
        start += p + Sep.size();
    }
    return pieces;
}

void SeparateTerms(AnsiString Term, char Separator, rtl::TStringList& Terms) {
    Terms.Clear();
    size_t start = 0;
    for (size_t p = Term.find(Separator); p != AnsiString::npos; p = Term.find(Separator, start)) {
        Terms.Add(Term.substr(start, p - start));
        start = p + 1;
    }
    if (start < Term.size())
        Terms.Add(Term.substr(start));
}

namespace {
// A text that keeps forming new occurrences can grow without end (or exponentially); past this size
// the routine gives up. Replacements that really end stay far below it: the bound is at least twice what
// replacing every occurrence of the original text once could give, so a long text with a long NewText
// (every byte becoming a hundred) is never cut short.
size_t replaceLimit(size_t initialSize, size_t oldSize, size_t newSize) {
    const size_t onePass = initialSize + (initialSize / oldSize + 1) * newSize;
    return std::max((size_t(1) << 20) + 16 * initialSize, 2 * onePass);
}
} // namespace

AnsiString Replace(AnsiString S, AnsiString OldText, AnsiString NewText) {
    if (OldText.empty())
        return S;
    if (NewText.find(OldText) != AnsiString::npos) {
        // Repeating would never end: one left-to-right pass is the most that can be done.
        AnsiString out;
        size_t from = 0;
        for (size_t p = S.find(OldText); p != AnsiString::npos; p = S.find(OldText, from)) {
            out.append(S, from, p - from);
            out += NewText;
            from = p + OldText.size();
        }
        out.append(S, from, AnsiString::npos);
        return out;
    }
    // Replacing the first occurrence and searching again from the start is the same as reading the text
    // byte by byte and replacing as soon as the bytes read end with OldText: the occurrence that ends
    // first also starts first, and what was read before it holds none. The unread rest is kept reversed,
    // so a replacement puts NewText in front of it in constant time per byte.
    AnsiString out;
    AnsiString rest(S.rbegin(), S.rend());
    const size_t limit = replaceLimit(S.size(), OldText.size(), NewText.size());
    const size_t k = OldText.size();
    while (!rest.empty()) {
        out.push_back(rest.back());
        rest.pop_back();
        if (out.size() >= k && out.back() == OldText.back() && out.compare(out.size() - k, k, OldText) == 0) {
            out.resize(out.size() - k);
            rest.append(NewText.rbegin(), NewText.rend());
            if (out.size() + rest.size() > limit)
                throw rtl::Exception(rtl::Utf8ToGbk("替换没有结束：文本一直在变长，已停止"));
        }
    }
    return out;
}

int32_t PosPlus(AnsiString SubStr, AnsiString S, int32_t N) {
    if (N < 1 || SubStr.empty() || S.empty())
        return 0;
    // Each search starts one byte behind the first byte of the previous occurrence, so occurrences of
    // a longer SubStr may overlap; the position reported is where the N-th one really stands.
    size_t from = 0;
    for (int32_t count = 1;; ++count) {
        const size_t p = S.find(SubStr, from);
        if (p == AnsiString::npos)
            return 0;
        if (count == N)
            return static_cast<int32_t>(p + 1);
        from = p + 1;
    }
}

AnsiString Repl(AnsiString S, int32_t Times) {
    AnsiString out;
    if (Times <= 0 || S.empty())
        return out;
    out.reserve(S.size() * static_cast<size_t>(Times));
    for (int32_t i = 0; i < Times; ++i)
        out += S;
    return out;
}

} // namespace uComFun
