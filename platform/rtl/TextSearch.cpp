#include "rtl/TextSearch.h"

#include "rtl/GbkText.h"

#include <cstring>

namespace rtl {

ByteSearch::ByteSearch(std::string_view pattern) : m_pattern(pattern), m_border(pattern.size(), 0) {
    for (size_t i = 1, k = 0; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = m_border[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        m_border[i] = static_cast<uint32_t>(k);
    }
}

size_t ByteSearch::Step(size_t matched, char c) const {
    while (matched > 0 && c != m_pattern[matched])
        matched = m_border[matched - 1];
    return c == m_pattern[matched] ? matched + 1 : 0;
}

size_t ByteSearch::Advance(std::string_view s, size_t& at, size_t& matched) const {
    const size_t m = m_pattern.size();
    if (m == 0) {
        at = s.size();
        return npos;
    }
    while (at < s.size()) {
        if (matched == 0) {
#if defined(__GLIBC__)
            // Nothing carried over: the first whole occurrence is the automaton's next one, and glibc's
            // memmem (two-way, linear) finds it several times faster than stepping from each first byte.
            const void* found = m == 1 ? std::memchr(s.data() + at, m_pattern[0], s.size() - at)
                                       : ::memmem(s.data() + at, s.size() - at, m_pattern.data(), m);
            if (!found) {
                matched = StateAfter(s.substr(at));
                at = s.size();
                return npos;
            }
            at = static_cast<size_t>(static_cast<const char*>(found) - s.data()) + m;
            matched = m_border[m - 1];
            return at - m;
#else
            // Nothing matched yet: only the pattern's first byte can start a match.
            const void* hit = std::memchr(s.data() + at, m_pattern[0], s.size() - at);
            if (!hit) {
                at = s.size();
                return npos;
            }
            at = static_cast<size_t>(static_cast<const char*>(hit) - s.data());
#endif
        }
        matched = Step(matched, s[at]);
        ++at;
        if (matched == m) {
            matched = m_border[m - 1];
            return at - m;
        }
    }
    return npos;
}

size_t ByteSearch::StateAfter(std::string_view text) const {
    // A partial match is shorter than the pattern, so it lies within the last size - 1 bytes.
    const size_t keep = m_pattern.empty() ? 0 : m_pattern.size() - 1;
    size_t matched = 0;
    for (char c : text.substr(text.size() > keep ? text.size() - keep : 0))
        matched = Step(matched, c);
    return matched;
}

size_t ByteSearch::Find(std::string_view s, size_t from) const {
    size_t matched = 0;
    return Advance(s, from, matched);
}

size_t ByteSearch::FindGbk(std::string_view s, size_t from) const {
    Scan scan(*this, s, from);
    size_t character = 0;
    for (size_t p = scan.Next(); p != npos; p = scan.Next()) {
        while (character < p)
            character += IsLeadByte(static_cast<unsigned char>(s[character])) ? 2 : 1;
        if (character == p)
            return p;
    }
    return npos;
}

} // namespace rtl
