#include "IniFile.h"

// Placeholder bodies so dependants link; the real reader and writer follow.
namespace rtl {

TIniFile::TIniFile(AnsiString fileName) : m_fileName(std::move(fileName)) {}
AnsiString TIniFile::ReadString(const AnsiString&, const AnsiString&, const AnsiString& def) {
    return def;
}
int32_t TIniFile::ReadInteger(const AnsiString&, const AnsiString&, int32_t def) {
    return def;
}
bool TIniFile::ReadBool(const AnsiString&, const AnsiString&, bool def) {
    return def;
}
void TIniFile::WriteString(const AnsiString&, const AnsiString&, const AnsiString&) {}
void TIniFile::WriteInteger(const AnsiString&, const AnsiString&, int32_t) {}
void TIniFile::WriteBool(const AnsiString&, const AnsiString&, bool) {}
bool TIniFile::SectionExists(const AnsiString&) {
    return false;
}
bool TIniFile::ValueExists(const AnsiString&, const AnsiString&) {
    return false;
}
void TIniFile::ReadSection(const AnsiString&, TStringList& strings) {
    strings.Clear();
}
void TIniFile::ReadSections(TStringList& strings) {
    strings.Clear();
}
void TIniFile::EraseSection(const AnsiString&) {}
void TIniFile::DeleteKey(const AnsiString&, const AnsiString&) {}

} // namespace rtl
