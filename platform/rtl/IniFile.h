#pragma once
// INI files as the platform's profile API keeps them: "[Section]" lines and "Key=Value" lines of 8-bit text.
// Every call reads the file afresh; every write rewrites the file atomically.

#include "RtlTypes.h"
#include "TStringList.h"

#include <cstdint>

namespace rtl {

class TIniFile {
public:
    explicit TIniFile(AnsiString fileName);

    // The value of the key, or def (its trailing blanks removed) when the file, section or key is missing.
    AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def);
    // The value read as an integer ('$' and '0x' hex accepted); def when missing or not an integer.
    int32_t ReadInteger(const AnsiString& section, const AnsiString& ident, int32_t def);
    bool ReadBool(const AnsiString& section, const AnsiString& ident, bool def);

    // Replaces the key in place, or appends it to its section, or appends the section at the end; creates
    // the file when missing. Every other line is kept. EIniFileException-style failures raise EInOutError
    // / EFCreateError with "Unable to write to <file name>".
    void WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value);
    void WriteInteger(const AnsiString& section, const AnsiString& ident, int32_t value);
    void WriteBool(const AnsiString& section, const AnsiString& ident, bool value);

    bool SectionExists(const AnsiString& section);
    bool ValueExists(const AnsiString& section, const AnsiString& ident);
    // The key names of the section, in file order (each name once).
    void ReadSection(const AnsiString& section, TStringList& strings);
    // The section names of the file, in file order.
    void ReadSections(TStringList& strings);
    void EraseSection(const AnsiString& section);
    void DeleteKey(const AnsiString& section, const AnsiString& ident);

    const AnsiString& FileName() const { return m_fileName; }

private:
    AnsiString m_fileName;
};

} // namespace rtl
