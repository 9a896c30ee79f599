#include "uComFun.h"

#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "rtl/TextSearch.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace uComFun {

std::unique_ptr<rtl::TStringList> SplitA(AnsiString S, AnsiString Sep) {
    auto pieces = std::make_unique<rtl::TStringList>();
    const rtl::ByteSearch sep(Sep);
    // W is the rest of S from `start`; character boundaries are judged from the start of W, as the cut
    // may leave W beginning in the middle of a double-byte character when Sep ends on a lead byte.
    size_t start = 0;
    while (start < S.size()) {
        const std::string_view w(S.data() + start, S.size() - start);
        const size_t p = sep.FindGbk(w);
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

namespace {

// Every occurrence replaced once, left to right.
AnsiString replaceOnePass(const AnsiString& s, const rtl::ByteSearch& old, const AnsiString& newText) {
    AnsiString out;
    size_t from = 0;
    for (size_t p = old.Find(s); p != AnsiString::npos; p = old.Find(s, from)) {
        out.append(s, from, p - from);
        out += newText;
        from = p + old.Pattern().size();
    }
    out.append(s, from, AnsiString::npos);
    return out;
}

// Reads the text and the replacements not yet read as one stream into `out`, replacing as soon as `out`
// ends with OldText. The text itself is read in bulk between occurrences; after a replacement the search
// state is taken from the last bytes of `out`, and the replacement is read byte by byte where it may complete
// an occurrence with what stands before it.
AnsiString replaceRepeatedly(const AnsiString& s, const rtl::ByteSearch& old, const AnsiString& newText) {
    const size_t k = old.Pattern().size();
    const size_t limit = replaceLimit(s.size(), k, newText.size());
    AnsiString out;
    // Room for every occurrence replaced once, up to half the text again: growing a large text later
    // copies all of it.
    const size_t onePass = s.size() + (newText.size() > k ? s.size() / k * (newText.size() - k) : 0);
    out.reserve(std::min(onePass, s.size() + s.size() / 2));
    AnsiString pending; // a replacement not yet read, reversed: the next byte is at the back
    size_t next = 0;    // the next byte of s once pending is empty
    size_t matched = 0;
    // An occurrence can end inside a replacement only by starting before it (none lies inside it), so only
    // when a proper suffix of OldText begins NewText. Otherwise a replacement is appended whole and the
    // state taken from the text's end.
    bool bulk = true;
    for (size_t n = 1; n < k && n <= newText.size(); ++n)
        bulk = bulk && old.Pattern().substr(k - n) != std::string_view(newText).substr(0, n);
    for (;;) {
        if (!pending.empty()) {
            out.push_back(pending.back());
            pending.pop_back();
            matched = old.Step(matched, out.back());
        } else {
            size_t at = next;
            const size_t p = old.Advance(s, at, matched);
            out.append(s, next, at - next);
            next = at;
            if (p == AnsiString::npos)
                return out;
            matched = k;
        }
        if (matched == k) {
            out.resize(out.size() - k);
            if (bulk)
                out += newText;
            else
                pending.append(newText.rbegin(), newText.rend());
            matched = old.StateAfter(out);
            if (out.size() + pending.size() + (s.size() - next) > limit)
                throw rtl::Exception(rtl::Utf8ToGbk("替换没有结束：文本一直在变长，已停止"));
        }
    }
}

// A built text stays below this, so that it and the C interface's copies in another encoding (up to three
// times it in all) keep within about a gigabyte.
constexpr size_t kMaxBuiltText = size_t(256) << 20;

void requireReplSize(size_t pieceSize, int32_t times) {
    if (pieceSize > kMaxBuiltText / static_cast<size_t>(times))
        throw rtl::EOutOfMemory(rtl::Utf8ToGbk("重复后的文本过长（" + std::to_string(pieceSize) + " 字节 × " +
                                               std::to_string(times) + " 次），上限为 256 MiB"));
}

} // namespace

AnsiString Replace(AnsiString S, AnsiString OldText, AnsiString NewText) {
    if (OldText.empty())
        return S;
    const rtl::ByteSearch old(OldText);
    // Repeating would never end: one left-to-right pass is the most that can be done.
    if (old.Find(NewText) != AnsiString::npos)
        return replaceOnePass(S, old, NewText);
    // Replacing the first occurrence and searching again from the start is the same as reading the text
    // byte by byte and replacing as soon as the bytes read end with OldText: the occurrence that ends
    // first also starts first, and what was read before it holds none.
    return replaceRepeatedly(S, old, NewText);
}

int32_t PosPlus(AnsiString SubStr, AnsiString S, int32_t N) {
    if (N < 1 || SubStr.empty() || S.empty())
        return 0;
    // Occurrences of a longer SubStr may overlap; the position reported is where the N-th one really stands.
    const rtl::ByteSearch sub(SubStr);
    rtl::ByteSearch::Scan scan(sub, S);
    for (int32_t count = 1;; ++count) {
        const size_t p = scan.Next();
        if (p == AnsiString::npos || p >= size_t(INT32_MAX))
            return 0;
        if (count == N)
            return static_cast<int32_t>(p + 1);
    }
}

AnsiString Repl(AnsiString S, int32_t Times) {
    AnsiString out;
    if (Times <= 0 || S.empty())
        return out;
    requireReplSize(S.size(), Times);
    out.reserve(S.size() * static_cast<size_t>(Times));
    for (int32_t i = 0; i < Times; ++i)
        out += S;
    return out;
}

} // namespace uComFun
