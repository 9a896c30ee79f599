#pragma once
// Searching text for a pattern in time linear in both, whatever they hold: a 64 KiB pattern that almost
// matches everywhere in megabytes of text costs what one scan costs (the automaton of Knuth, Morris and
// Pratt, with memchr between candidates).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rtl {

class ByteSearch {
public:
    static constexpr size_t npos = std::string_view::npos;

    // The pattern is kept by reference: it must outlive the searcher. An empty pattern is never found.
    explicit ByteSearch(std::string_view pattern);

    std::string_view Pattern() const { return m_pattern; }

    // The first occurrence at or after byte `from`, or npos.
    size_t Find(std::string_view s, size_t from = 0) const;
    // The first occurrence at or after `from` that begins a GBK character, character boundaries judged
    // from the start of s (the rule of GbkFind).
    size_t FindGbk(std::string_view s, size_t from = 0) const;

    // Every occurrence in order, overlapping ones included: each Next gives the one after the previous.
    class Scan {
    public:
        Scan(const ByteSearch& search, std::string_view s, size_t from = 0)
            : m_search(search), m_text(s), m_at(from) {}
        size_t Next() { return m_search.Advance(m_text, m_at, m_matched); }

    private:
        const ByteSearch& m_search;
        std::string_view m_text;
        size_t m_at;
        size_t m_matched = 0;
    };

    // For a caller that feeds the automaton itself. `matched` is how many pattern bytes the bytes read so
    // far end with (never the whole pattern).
    // Step: the state after one more byte c (the pattern's length when c completes an occurrence).
    size_t Step(size_t matched, char c) const;
    // Advance: reads s from `at` and returns the start of the next occurrence (npos at the end: `at` is then
    // s.size()), leaving at and matched ready for the one after. The start lies before the first byte read
    // when the bytes read before it already matched part of the pattern.
    size_t Advance(std::string_view s, size_t& at, size_t& matched) const;
    // The state after the bytes of `text`, from its last bytes alone.
    size_t StateAfter(std::string_view text) const;

private:
    std::string_view m_pattern;
    // m_border[i]: the length of the longest proper border of the pattern's first i + 1 bytes.
    std::vector<uint32_t> m_border;
};

} // namespace rtl
