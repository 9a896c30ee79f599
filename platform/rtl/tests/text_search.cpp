// The linear search against the definitions it replaces, on every short text and pattern over a small
// alphabet (borders, overlaps and GBK lead bytes included).
#include "rtl/GbkText.h"
#include "rtl/TextSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> words(const std::string& alphabet, size_t maxLength) {
    std::vector<std::string> all{""};
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].size() < maxLength)
            for (char c : alphabet)
                all.push_back(all[i] + c);
    return all;
}

// The first occurrence at a character start, by trying every character start.
size_t gbkFindByDefinition(const std::string& s, const std::string& pattern, size_t from) {
    for (size_t i = 0; !pattern.empty() && i + pattern.size() <= s.size();
         i += rtl::IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1)
        if (i >= from && s.compare(i, pattern.size(), pattern) == 0)
            return i;
    return std::string::npos;
}

TEST(ByteSearch, FindsEveryOccurrenceAsTheDefinitionDoes) {
    // 0x81 is a GBK lead byte: "\x81" "a" is one character, so an "a" right after it is no match.
    const std::vector<std::string> texts = words("ab\x81", 7);
    for (const std::string& pattern : words("ab\x81", 3)) {
        const rtl::ByteSearch search(pattern);
        for (const std::string& s : texts) {
            std::vector<size_t> all, expected;
            rtl::ByteSearch::Scan scan(search, s);
            for (size_t p = scan.Next(); p != std::string::npos; p = scan.Next())
                all.push_back(p);
            for (size_t p = pattern.empty() ? std::string::npos : s.find(pattern); p != std::string::npos;
                 p = s.find(pattern, p + 1))
                expected.push_back(p);
            ASSERT_EQ(all, expected) << s << " / " << pattern;
            for (size_t from = 0; from <= s.size(); ++from) {
                ASSERT_EQ(search.Find(s, from), pattern.empty() ? std::string::npos : s.find(pattern, from));
                ASSERT_EQ(search.FindGbk(s, from), gbkFindByDefinition(s, pattern, from))
                    << s << " / " << pattern;
            }
        }
    }
}

} // namespace
