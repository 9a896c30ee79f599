/*
 * A list of byte strings held in a vector, where every indexed access and change passes through
 * checkIndex, and Text and SetText convert to and from line-broken text.
 */
#include "rtl/TStringList.h"

#include "rtl/CharClass.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"

namespace rtl {

namespace {

// A second byte of a double-byte character is no letter, even where its value is one.
bool sameTextAscii(const AnsiString& a, const AnsiString& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // A lead byte with a byte after it compares the pair exactly and skips the trail byte; a
        // lead byte in the last position falls through to the case-folding compare.
        if (IsLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            ++i;
        } else if (ToUpperAscii(a[i]) != ToUpperAscii(b[i])) {
            return false;
        }
    }
    return true;
}
} // namespace

void TStringList::checkIndex(int32_t index, bool allowEnd) const {
    // An index equal to Count() passes only when allowEnd is set, so Insert may append but Delete
    // and indexing may not.
    if (index < 0 || index > Count() || (index == Count() && !allowEnd))
        throw EListError(FormatMessage("List index out of bounds (%d)", {std::to_string(index)}));
}

int32_t TStringList::Add(AnsiString s) {
    m_items.push_back(std::move(s));
    return Count() - 1;
}

void TStringList::Insert(int32_t index, AnsiString s) {
    checkIndex(index, true);
    m_items.insert(m_items.begin() + index, std::move(s));
}

void TStringList::Delete(int32_t index) {
    checkIndex(index);
    m_items.erase(m_items.begin() + index);
}

int32_t TStringList::IndexOf(const AnsiString& s) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (sameTextAscii(m_items[static_cast<size_t>(i)], s))
            return i;
    return -1;
}

const AnsiString& TStringList::operator[](int32_t index) const {
    checkIndex(index);
    return m_items[static_cast<size_t>(index)];
}

AnsiString& TStringList::operator[](int32_t index) {
    checkIndex(index);
    return m_items[static_cast<size_t>(index)];
}

AnsiString TStringList::Text() const {
    AnsiString out;
    for (const auto& s : m_items) {
        out += s;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(const AnsiString& text) {
    m_items.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            m_items.push_back(text.substr(start, i - start));
            // CR LF counts as one line end; "a\rb\n\nc" yields "a", "b", "" and "c".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // Text that does not end in a line break still gives its last line, and Text's output reads
    // back as the same entries when none of them contains CR or LF.
    if (start < text.size())
        m_items.push_back(text.substr(start));
}

} // namespace rtl
