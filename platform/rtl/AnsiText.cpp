/*
 * Implements the 1-based byte-position string helpers over 8-bit text, and StringReplace with its
 * pattern matcher. StringReplace builds one ReplacePattern, decides once whether the text is pure
 * ASCII, then calls Find again from the end of each occurrence while copying the gaps and the
 * replacement into a new string. Find either scans for the first byte sixteen bytes a step (ASCII
 * text) or walks GBK characters so an occurrence begins only at a character start; matchesAt then
 * compares the rest under the per-byte mask.
 */
#include "rtl/AnsiText.h"

#include "rtl/CharClass.h"
#include "rtl/GbkText.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rtl {

namespace {

int32_t length(const AnsiString& s) {
    // Caps the size at INT32_MAX so the 1-based positions below fit int32_t without overflow.
    return static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX));
}

// The first byte at or after `from` that is `a` or `b`, or the size of s: sixteen bytes a step where the
// processor compares them at once.
size_t FindEither(std::string_view s, size_t from, char a, char b) {
    size_t i = from;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        // Each equal byte sets its lane to 0xFF; movemask packs one bit per lane, so the lowest
        // set bit is the first hit, e.g. a mask of 0b100 means byte i+2.
        if (const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))))
            return i + size_t(std::countr_zero(unsigned(mask)));
    }
#endif
    // Scalar tail: the last fewer-than-sixteen bytes, or all of them without SSE2.
    while (i < s.size() && s[i] != a && s[i] != b)
        ++i;
    return i;
}

// Only the case bit of a letter differs between its two forms, so masking it off folds the letter and
// nothing else can match the upper-case form.
constexpr char kFoldMask = static_cast<char>(0xDF);
constexpr char kExactMask = static_cast<char>(0xFF);

} // namespace

int32_t Pos(const AnsiString& sub, const AnsiString& s) {
    return PosEx(sub, s, 1);
}

int32_t PosEx(const AnsiString& sub, const AnsiString& s, int32_t offset) {
    if (sub.empty() || offset < 1 || offset > length(s))
        return 0;
    // offset is 1-based: PosEx("b", "abcb", 3) searches from index 2, finds index 3 and returns 4.
    size_t at = s.find(sub, static_cast<size_t>(offset - 1));
    return at == AnsiString::npos ? 0 : static_cast<int32_t>(at + 1);
}

AnsiString Copy(const AnsiString& s, int32_t index, int32_t count) {
    if (index < 1)
        index = 1;
    if (count <= 0 || index > length(s))
        return {};
    // substr stops at the end of s, so a count running past the end yields just the rest.
    return s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Delete(AnsiString& s, int32_t index, int32_t count) {
    if (index < 1 || index > length(s) || count <= 0)
        return;
    s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(const AnsiString& sub, AnsiString& s, int32_t index) {
    index = std::clamp(index, 1, length(s) + 1);
    s.insert(static_cast<size_t>(index - 1), sub);
}

AnsiString Trim(const AnsiString& s) {
    return TrimLeft(TrimRight(s));
}

AnsiString TrimLeft(const AnsiString& s) {
    size_t i = 0;
    // Compared as unsigned so bytes 0x80 and up, GBK lead and trail bytes, are never trimmed.
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
        ++i;
    return s.substr(i);
}

AnsiString TrimRight(const AnsiString& s) {
    size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ')
        --n;
    return s.substr(0, n);
}

AnsiString UpperCase(std::string_view s) {
    AnsiString r(s);
    for (char& c : r)
        c = ToUpperAscii(c);
    return r;
}

AnsiString LowerCase(std::string_view s) {
    AnsiString r(s);
    for (char& c : r)
        c = ToLowerAscii(c);
    return r;
}

int CompareText(const AnsiString& a, const AnsiString& b) {
    // Bytes compare as unsigned after folding, so bytes 0x80 and up sort after ASCII; when one
    // text is a prefix of the other, the shorter sorts first.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(ToUpperAscii(a[i]));
        auto y = static_cast<unsigned char>(ToUpperAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(const AnsiString& a, const AnsiString& b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

ReplacePattern::ReplacePattern(std::string_view text, bool ignoreCase)
    : m_folded(text), m_mask(text.size(), kExactMask) {
    if (!ignoreCase)
        return;
    for (size_t j = 0; j < text.size(); ++j) {
        // A double-byte character's trail byte is skipped so it keeps the exact mask even when it
        // looks like an ASCII letter.
        if (IsLeadByte(static_cast<unsigned char>(text[j])) && j + 1 < text.size()) {
            ++j;
        } else if (IsAsciiLetter(text[j])) {
            // Example: pattern "ab" becomes folded "AB" with mask 0xDF 0xDF; a text byte 'a'
            // (0x61) masked gives 0x41 'A' and matches.
            m_mask[j] = kFoldMask;
            m_folded[j] = ToUpperAscii(text[j]);
        }
    }
}

bool ReplacePattern::matchesAt(std::string_view s, size_t i) const {
    // Starts at 1 because Find has already checked byte 0; Find keeps i at most s.size() minus the
    // pattern size, so s[i + j] stays inside s.
    for (size_t j = 1; j < m_folded.size(); ++j)
        if ((s[i + j] & m_mask[j]) != m_folded[j])
            return false;
    return true;
}

size_t ReplacePattern::Find(std::string_view s, size_t from, bool ascii) const {
    const size_t size = m_folded.size();
    if (size == 0 || size > s.size())
        return std::string_view::npos;
    const size_t last = s.size() - size;
    const char first = m_folded[0];
    const char firstMask = m_mask[0];
    if (ascii) {
        // Every byte begins a character: look for the first byte in either case, many bytes a step.
        const char other = firstMask == kFoldMask ? ToLowerAscii(first) : first;
        for (size_t i = from; i <= last; ++i) {
            i = FindEither(s, i, first, other);
            if (i > last)
                break;
            if (matchesAt(s, i))
                return i;
        }
        return std::string_view::npos;
    }
    for (size_t i = from; i <= last;) {
        const char b = s[i];
        if ((b & firstMask) == first && matchesAt(s, i))
            return i;
        // Advancing by whole characters keeps i on a character start, so a match never begins on a
        // trail byte.
        i += IsLeadByte(static_cast<unsigned char>(b)) ? 2 : 1;
    }
    return std::string_view::npos;
}

AnsiString StringReplace(const AnsiString& s, const AnsiString& oldPattern, const AnsiString& newPattern,
                         unsigned flags) {
    const ReplacePattern pattern(oldPattern, (flags & rfIgnoreCase) != 0);
    const bool ascii = IsAscii(s);
    size_t at = pattern.Find(s, 0, ascii);
    if (at == std::string_view::npos)
        return s;
    AnsiString result;
    size_t copied = 0;
    while (at != std::string_view::npos) {
        result.append(s, copied, at - copied);
        result += newPattern;
        // The next search starts behind this occurrence in s, so text inserted by newPattern is
        // never searched: replacing every "a" by "aa" in "aba" gives "aabaa".
        copied = at + pattern.size();
        if ((flags & rfReplaceAll) == 0)
            break;
        at = pattern.Find(s, copied, ascii);
    }
    result.append(s, copied, AnsiString::npos);
    return result;
}

} // namespace rtl
