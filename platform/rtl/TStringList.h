#pragma once
// The platform's ordered list of texts.

#include "rtl/QuorlExport.h"
#include "rtl/RtlTypes.h"

#include <vector>

namespace rtl {

class QUORL_API TStringList {
public:
    int32_t Add(AnsiString s);
    void Insert(int32_t index, AnsiString s);
    void Delete(int32_t index);
    void Clear() { m_items.clear(); }
    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }
    // Index of the first entry equal to s (case-insensitive for A-Z, as the platform's list), or -1.
    int32_t IndexOf(const AnsiString& s) const;

    // Indexing out of range raises EListError "List index out of bounds (%d)".
    const AnsiString& operator[](int32_t index) const;
    AnsiString& operator[](int32_t index);
    const AnsiString& Strings(int32_t index) const { return (*this)[index]; }

    // Every entry followed by CR LF.
    AnsiString Text() const;
    // Replaces the entries by the lines of text (CR LF, LF or CR end a line).
    void SetText(const AnsiString& text);

    const std::vector<AnsiString>& items() const { return m_items; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    void checkIndex(int32_t index, bool allowEnd = false) const;
    std::vector<AnsiString> m_items;
};

} // namespace rtl
