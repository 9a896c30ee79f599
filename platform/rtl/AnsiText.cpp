#include "AnsiText.h"

#include "CharClass.h"
#include "GbkText.h"

#include <algorithm>

namespace rtl {

namespace {

int32_t length(const AnsiString& s) {
    return static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX));
}

// Does pattern match s at byte i? Bytes of double-byte characters compare exactly; with ignoreCase the
// single-byte letters compare in upper case.
bool matchesAt(const AnsiString& s, size_t i, const AnsiString& pattern, bool ignoreCase) {
    if (!ignoreCase)
        return s.compare(i, pattern.size(), pattern) == 0;
    size_t j = 0;
    while (j < pattern.size()) {
        auto p = static_cast<unsigned char>(pattern[j]);
        if (IsLeadByte(p) && j + 1 < pattern.size()) {
            if (s[i + j] != pattern[j] || s[i + j + 1] != pattern[j + 1])
                return false;
            j += 2;
        } else {
            if (ToUpperAscii(s[i + j]) != ToUpperAscii(pattern[j]))
                return false;
            ++j;
        }
    }
    return true;
}

} // namespace

int32_t Pos(const AnsiString& sub, const AnsiString& s) {
    return PosEx(sub, s, 1);
}

int32_t PosEx(const AnsiString& sub, const AnsiString& s, int32_t offset) {
    if (sub.empty() || offset < 1 || offset > length(s))
        return 0;
    size_t at = s.find(sub, static_cast<size_t>(offset - 1));
    return at == AnsiString::npos ? 0 : static_cast<int32_t>(at + 1);
}

AnsiString Copy(const AnsiString& s, int32_t index, int32_t count) {
    if (index < 1)
        index = 1;
    if (count <= 0 || index > length(s))
        return {};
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

AnsiString StringReplace(const AnsiString& s, const AnsiString& oldPattern, const AnsiString& newPattern,
                         unsigned flags) {
    if (oldPattern.empty() || oldPattern.size() > s.size())
        return s;
    const bool all = (flags & rfReplaceAll) != 0;
    const bool ignoreCase = (flags & rfIgnoreCase) != 0;
    AnsiString result;
    size_t copied = 0;
    size_t i = 0;
    const size_t last = s.size() - oldPattern.size();
    while (i <= last) {
        if (matchesAt(s, i, oldPattern, ignoreCase)) {
            result.append(s, copied, i - copied);
            result += newPattern;
            i += oldPattern.size();
            copied = i;
            if (!all)
                break;
            continue;
        }
        i += IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
    }
    if (copied == 0)
        return s;
    result.append(s, copied, AnsiString::npos);
    return result;
}

} // namespace rtl
