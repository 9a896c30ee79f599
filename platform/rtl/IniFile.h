#pragma once
// INI files as the platform's profile API keeps them: "[Section]" lines and "Key=Value" lines of 8-bit text.
// Every call reads the file afresh; every change rewrites the file atomically (temporary file, then rename).

#include "rtl/Exceptions.h"
#include "rtl/RtlTypes.h"
#include "rtl/TStringList.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace rtl {

// An INI file could not be written: "Unable to write to <file name>".
class EIniFileException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EIniFileException"; }
};

// The text of one INI file, line by line, so that a change touches only the lines it must. Names compare
// case-insensitively (A-Z only; double-byte characters exactly); blanks around names and values do not count.
// Only the first section of a name and the first key of a name within it are seen.
class IniDocument {
public:
    explicit IniDocument(std::string_view bytes = {});
    // The file text, every untouched line byte for byte as it was read.
    std::string Bytes() const;

    // False when the section or key is missing. A value in matching quotes comes without them.
    bool Read(std::string_view section, std::string_view ident, AnsiString& value) const;
    // The value read as an integer, as TIniFile::ReadInteger reads it; def when missing or not an integer.
    int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t def) const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view ident) const;
    std::vector<AnsiString> Keys(std::string_view section) const;
    std::vector<AnsiString> Sections() const;

    // Each returns whether the text changed. Write raises EIniFileException for a name or value that the
    // file cannot hold: an empty key, a line break, or any name that would not read back as itself ('=' or a
    // leading ';' in a key, ']' in a section, a name ending in half a double-byte character).
    bool Write(std::string_view section, std::string_view ident, std::string_view value);
    bool EraseSection(std::string_view section);
    bool DeleteKey(std::string_view section, std::string_view ident);

private:
    struct Line {
        std::string text;
        std::string eol;
    };
    struct Range {
        size_t header; // index of the section line
        size_t end;    // one past the section's last line
    };
    bool findSection(std::string_view section, Range& range) const;
    size_t findKey(const Range& range, std::string_view ident) const;       // npos when missing
    size_t findKey(std::string_view section, std::string_view ident) const; // npos when either is missing

    std::string m_bom;
    std::vector<Line> m_lines;
};

class TIniFile {
public:
    explicit TIniFile(AnsiString fileName);
    // The file at a native path, used as it is (a '\' in it stays part of a name); fileName names it in
    // errors.
    TIniFile(std::filesystem::path path, AnsiString fileName);

    // The value of the key, or def (its trailing blanks removed) when the file, section or key is missing.
    AnsiString ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def);
    // The value read as an integer ('$' and '0x' hex accepted); def when missing or not an integer.
    int32_t ReadInteger(const AnsiString& section, const AnsiString& ident, int32_t def);
    bool ReadBool(const AnsiString& section, const AnsiString& ident, bool def);

    // Replaces the key in place, or adds it after the last entry of its section, or appends the section at
    // the end; creates the file when missing (its folder must exist). Every other line is kept. Failure
    // raises EIniFileException "Unable to write to <file name>" and leaves the file as it was.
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
    // The file's text; a missing file reads as empty. Unreadable files read as empty too, unless
    // forWriting, where replacing a file we could not read would lose it.
    IniDocument load(bool forWriting) const;
    void save(const IniDocument& doc) const;
    bool exists() const;

    AnsiString m_fileName;
    std::filesystem::path m_path;
};

} // namespace rtl
