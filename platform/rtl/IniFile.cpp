/*
 * Keeps an INI file as a vector of lines, each with its own line ending, so that an edit changes
 * only the lines it must and Bytes reproduces the rest. Lines are classified on demand by parse. A
 * lookup finds the first matching section header, takes the range up to the next header and
 * searches it for the first matching key. Names are compared with ASCII case folding that leaves
 * GBK double-byte characters alone. TIniFile keeps no cached text: each call loads the file into a
 * fresh IniDocument, and each change writes the whole document back with WriteFileAtomically.
 */
#include "rtl/IniFile.h"

#include "rtl/CharClass.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/NumberText.h"

#include <unordered_set>

namespace rtl {

namespace {

// Set aside by the constructor and written first by Bytes, so this mark is never parsed as part of
// the first line and is not lost on rewrite.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// The ending given to every line this code adds, and to a last line that had none when something
// is appended after it.
constexpr const char* kCrLf = "\r\n";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// First occurrence of an ASCII byte as a character of its own (a GBK trail byte may equal ']').
size_t findChar(std::string_view s, char c, size_t from = 0) {
    // Walks from the start even when from is larger, so positions stay aligned to character
    // starts; a lead byte and its trail are stepped over together. E.g. in '[' + lead byte + ']' +
    // ']', the trail byte that equals ']' is skipped and the match is the final ']'.
    size_t i = 0;
    while (i < s.size()) {
        if (i >= from && s[i] == c)
            return i;
        i += IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
    }
    return std::string_view::npos;
}

// Equal length is checked first so b can be indexed in step with a. A lead byte in a must match a
// byte-exact pair in b. A lead byte that is the last byte has no trail and falls to the
// single-byte branch.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    size_t i = 0;
    while (i < a.size()) {
        if (IsLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            i += 2;
        } else {
            if (ToUpperAscii(a[i]) != ToUpperAscii(b[i]))
                return false;
            ++i;
        }
    }
    return true;
}

// The name as compared: single-byte letters in upper case, double-byte characters as they are.
std::string foldedName(std::string_view name) {
    // Used as a set key in Keys and Sections so that names differing only in ASCII case are listed
    // once: "Key" and "KEY" both fold to "KEY".
    std::string out(name);
    size_t i = 0;
    while (i < out.size()) {
        if (IsLeadByte(static_cast<unsigned char>(out[i]))) {
            i += 2;
        } else {
            out[i] = ToUpperAscii(out[i]);
            ++i;
        }
    }
    return out;
}

// Other covers lines that are none of the rest; they are kept byte for byte but never match a
// lookup.
enum class Kind { Other, Blank, Comment, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed
};

// The tests run in order: blank, comment, header, key. A header needs a closing ']' and ignores
// text after it, so "[A] x" is section "A". A '[' line without ']' can still be a key: "[a=b" is
// key "[a" with value "b".
Parsed parse(std::string_view line) {
    Parsed p;
    std::string_view t = trimBlanks(line);
    if (t.empty()) {
        p.kind = Kind::Blank;
        return p;
    }
    if (t.front() == ';') {
        p.kind = Kind::Comment;
        return p;
    }
    if (t.front() == '[') {
        // The search starts after the '[', so "[]" gives a section with an empty name.
        size_t close = findChar(t, ']', 1);
        if (close != std::string_view::npos) {
            p.kind = Kind::Section;
            p.name = trimBlanks(t.substr(1, close - 1));
            return p;
        }
    }
    // Splits at the first '=': "a=b=c" is key "a" with value "b=c".
    size_t eq = findChar(t, '=');
    if (eq != std::string_view::npos) {
        p.kind = Kind::Key;
        p.name = trimBlanks(t.substr(0, eq));
        p.value = trimBlanks(t.substr(eq + 1));
    }
    return p;
}

// Used by Write: a CR or LF in a name or value would split the entry into several lines when read
// back.
bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

// ---- IniDocument ----

IniDocument::IniDocument(std::string_view bytes) {
    if (bytes.substr(0, kBom.size()) == kBom) {
        m_bom = kBom;
        bytes.remove_prefix(kBom.size());
    }
    // Splits on CR LF, a lone CR or a lone LF, and stores each line's own ending: "a\r\nb\nc"
    // gives ("a","\r\n"), ("b","\n"), ("c",""). Text ending in a break gives no empty last line,
    // so Bytes returns exactly what was read.
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            m_lines.push_back({std::string(bytes.substr(start)), {}});
            break;
        }
        // A CR followed by LF is one ending; a CR at the very end or before other text is an
        // ending of its own.
        size_t eolLength = (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1;
        m_lines.push_back(
            {std::string(bytes.substr(start, end - start)), std::string(bytes.substr(end, eolLength))});
        start = end + eolLength;
    }
}

std::string IniDocument::Bytes() const {
    std::string out = m_bom;
    for (const Line& line : m_lines) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

// Only the first matching header counts. Its range runs to the next header of any name, or to the
// end, so a later header with the same name and its keys are never reached.
bool IniDocument::findSection(std::string_view section, Range& range) const {
    section = trimBlanks(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        Parsed p = parse(m_lines[i].text);
        if (p.kind != Kind::Section || !sameName(p.name, section))
            continue;
        range.header = i;
        range.end = i + 1;
        while (range.end < m_lines.size() && parse(m_lines[range.end].text).kind != Kind::Section)
            ++range.end;
        return true;
    }
    return false;
}

// Searches only the lines after the header within the range, and the first matching key wins. A
// later duplicate is invisible to reads, but Keys still lists the name once.
size_t IniDocument::findKey(const Range& range, std::string_view ident) const {
    ident = trimBlanks(ident);
    for (size_t i = range.header + 1; i < range.end; ++i) {
        Parsed p = parse(m_lines[i].text);
        if (p.kind == Kind::Key && sameName(p.name, ident))
            return i;
    }
    return std::string::npos;
}

size_t IniDocument::findKey(std::string_view section, std::string_view ident) const {
    Range range{};
    return findSection(section, range) ? findKey(range, ident) : std::string::npos;
}

bool IniDocument::Read(std::string_view section, std::string_view ident, AnsiString& value) const {
    const size_t at = findKey(section, ident);
    if (at == std::string::npos)
        return false;
    std::string_view v = parse(m_lines[at].text).value;
    // Quotes come off only when there are at least two characters and the first and last are the
    // same quote: 'x' gives x, while 'x" and a lone ' stay as they are.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    value.assign(v);
    return true;
}

bool IniDocument::SectionExists(std::string_view section) const {
    Range range{};
    return findSection(section, range);
}

bool IniDocument::ValueExists(std::string_view section, std::string_view ident) const {
    return findKey(section, ident) != std::string::npos;
}

std::vector<AnsiString> IniDocument::Keys(std::string_view section) const {
    std::vector<AnsiString> keys;
    std::unordered_set<std::string> seen;
    Range range{};
    if (!findSection(section, range))
        return keys;
    for (size_t i = range.header + 1; i < range.end; ++i) {
        Parsed p = parse(m_lines[i].text);
        // The first spelling seen is the one listed: "Key" followed later by "KEY" gives only
        // "Key".
        if (p.kind == Kind::Key && seen.insert(foldedName(p.name)).second)
            keys.emplace_back(p.name);
    }
    return keys;
}

std::vector<AnsiString> IniDocument::Sections() const {
    std::vector<AnsiString> names;
    std::unordered_set<std::string> seen;
    for (const Line& line : m_lines) {
        Parsed p = parse(line.text);
        if (p.kind == Kind::Section && seen.insert(foldedName(p.name)).second)
            names.emplace_back(p.name);
    }
    return names;
}

bool IniDocument::Write(std::string_view section, std::string_view ident, std::string_view value) {
    section = trimBlanks(section);
    ident = trimBlanks(ident);
    // Anything that would read back as a different structure is refused rather than written.
    const std::string header = "[" + std::string(section) + "]";
    const std::string entry = std::string(ident) + "=" + std::string(value);
    // Building the lines and parsing them back is the check itself. Ident "a=b" reads back as key
    // "a", ident ";k" reads back as a comment, and section "x]y" reads back as "x", so each of
    // these is refused.
    const Parsed headerRead = parse(header);
    const Parsed entryRead = parse(entry);
    if (ident.empty() || hasLineBreak(header) || hasLineBreak(entry) || headerRead.kind != Kind::Section ||
        headerRead.name != section || entryRead.kind != Kind::Key || entryRead.name != ident)
        throw EIniFileException("Invalid name or value for an INI file entry");

    Range range{};
    if (!findSection(section, range)) {
        // A last line without an ending gets CRLF, so the new header starts a line of its own
        // instead of joining that line.
        if (!m_lines.empty() && m_lines.back().eol.empty())
            m_lines.back().eol = kCrLf;
        m_lines.push_back({header, kCrLf});
        m_lines.push_back({entry, kCrLf});
        return true;
    }
    size_t at = findKey(range, ident);
    if (at != std::string::npos) {
        // The key keeps its spelling in the file.
        std::string text = std::string(parse(m_lines[at].text).name) + "=" + std::string(value);
        // Returns false when the rebuilt line equals the stored one. Writing "1" over "Key=1"
        // changes nothing, but a stored "Key = 1" differs and becomes "Key=1".
        if (text == m_lines[at].text)
            return false;
        m_lines[at].text = std::move(text);
        return true;
    }
    // After the section's last entry, so blank lines and comments before the next section stay there.
    size_t after = range.header;
    // after starts at the header, so an empty section, or one holding only comments, gets the key
    // right below its header.
    for (size_t i = range.header + 1; i < range.end; ++i) {
        Kind k = parse(m_lines[i].text).kind;
        if (k != Kind::Blank && k != Kind::Comment)
            after = i;
    }
    // The chosen line may be the file's last line and have no ending.
    if (m_lines[after].eol.empty())
        m_lines[after].eol = kCrLf;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(after + 1), Line{entry, kCrLf});
    return true;
}

// Removes the header and every line up to the next header, blank lines and comments included. Only
// the first section of that name is removed.
bool IniDocument::EraseSection(std::string_view section) {
    Range range{};
    if (!findSection(section, range))
        return false;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(range.header),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(range.end));
    return true;
}

// Removes only the first matching line; a later duplicate of the key then becomes the one that
// reads see.
bool IniDocument::DeleteKey(std::string_view section, std::string_view ident) {
    const size_t at = findKey(section, ident);
    if (at == std::string::npos)
        return false;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// ---- TIniFile ----

TIniFile::TIniFile(AnsiString fileName) : m_fileName(std::move(fileName)) {}

TIniFile::TIniFile(std::filesystem::path path, AnsiString fileName)
    : m_fileName(std::move(fileName)), m_path(std::move(path)) {}

// An empty m_path means the file is named by m_fileName alone; otherwise m_path is used and
// m_fileName only names it in errors.
bool TIniFile::exists() const {
    return m_path.empty() ? FileExists(m_fileName) : FileExists(m_path);
}

IniDocument TIniFile::load(bool forWriting) const {
    if (!exists())
        return IniDocument();
    try {
        return IniDocument(m_path.empty() ? ReadFileBytes(m_fileName) : ReadFileBytes(m_path, m_fileName));
    } catch (const Exception& e) {
        // Only Exception-derived failures are caught here; when writing, they become
        // EIniFileException carrying the OS error.
        if (forWriting)
            throw EIniFileException(FormatMessage("Unable to write to %s", {m_fileName}), e.OsError());
        return IniDocument();
    }
}

void TIniFile::save(const IniDocument& doc) const {
    try {
        if (m_path.empty())
            WriteFileAtomically(m_fileName, doc.Bytes());
        else
            WriteFileAtomically(m_path, doc.Bytes(), m_fileName);
    } catch (const Exception& e) {
        // The platform's words stay as they are; the cause travels with them.
        throw EIniFileException(FormatMessage("Unable to write to %s", {m_fileName}), e.OsError());
    }
}

// Trailing spaces and tabs are cut from def only, so def "abc  " gives "abc"; a found value has
// already been trimmed by parse.
AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& ident, const AnsiString& def) {
    AnsiString value;
    if (load(false).Read(section, ident, value))
        return value;
    // Returning early above means def is used only when the file, section or key is missing.
    size_t n = def.size();
    while (n > 0 && isBlank(def[n - 1]))
        --n;
    return def.substr(0, n);
}

// def is returned both for a missing key and for text TryStrToInt rejects, e.g. "12abc" or "12 ".
int32_t IniDocument::ReadInteger(std::string_view section, std::string_view ident, int32_t def) const {
    AnsiString text;
    int32_t value = def;
    return Read(section, ident, text) && TryStrToInt(text, value) ? value : def;
}

int32_t TIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident, int32_t def) {
    return load(false).ReadInteger(section, ident, def);
}

// Any nonzero integer is true; text such as "yes" is not an integer and gives def.
bool TIniFile::ReadBool(const AnsiString& section, const AnsiString& ident, bool def) {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

// existed is read before load. The document is saved when Write changed it, or when the file was
// missing, so the call creates the file.
void TIniFile::WriteString(const AnsiString& section, const AnsiString& ident, const AnsiString& value) {
    const bool existed = exists();
    IniDocument doc = load(true);
    if (doc.Write(section, ident, value) || !existed)
        save(doc);
}

// Plain decimal text, which ReadInteger reads back unchanged.
void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident, int32_t value) {
    WriteString(section, ident, std::to_string(value));
}

// "1" and "0" are what ReadBool's nonzero test reads back as true and false.
void TIniFile::WriteBool(const AnsiString& section, const AnsiString& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

bool TIniFile::SectionExists(const AnsiString& section) {
    return load(false).SectionExists(section);
}

bool TIniFile::ValueExists(const AnsiString& section, const AnsiString& ident) {
    return load(false).ValueExists(section, ident);
}

// The list is cleared first, so a missing file or section leaves it empty.
void TIniFile::ReadSection(const AnsiString& section, TStringList& strings) {
    strings.Clear();
    for (AnsiString& key : load(false).Keys(section))
        strings.Add(std::move(key));
}

void TIniFile::ReadSections(TStringList& strings) {
    strings.Clear();
    for (AnsiString& name : load(false).Sections())
        strings.Add(std::move(name));
}

// A missing file returns before load, so nothing is created; an existing file that cannot be read
// raises through load(true).
void TIniFile::EraseSection(const AnsiString& section) {
    if (!exists())
        return;
    IniDocument doc = load(true);
    if (doc.EraseSection(section))
        save(doc);
}

void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) {
    if (!exists())
        return;
    IniDocument doc = load(true);
    if (doc.DeleteKey(section, ident))
        save(doc);
}

} // namespace rtl
