// The parts of the bounded reads and file sets that are the same on every system; the system calls are in
// FileSetsPosix.cpp and FileSetsWin32.cpp.
#include "FileSets.h"

#include "FileInternals.h"

#include "Exceptions.h"
#include "Files.h"

#include <cerrno>

namespace rtl {

namespace detail {

namespace {
AnsiString fileMessage(const char* pattern, const AnsiString& name, int err) {
    return FormatMessage(pattern, {name, SysErrorMessage(err)});
}

} // namespace

[[noreturn]] void cannotOpen(const AnsiString& name, int err) {
    throw EFOpenError(fileMessage("Cannot open file \"%s\". %s", name, err));
}

[[noreturn]] void cannotCreate(const AnsiString& name, int err) {
    throw EFCreateError(fileMessage("Cannot create file \"%s\". %s", name, err));
}

[[noreturn]] void cannotWrite(const AnsiString& name, int err) {
    throw EInOutError(fileMessage("Cannot write file \"%s\". %s", name, err), err);
}

} // namespace detail

using detail::cannotCreate;
using detail::cannotOpen;

bool ReadFileBytesLimited(const AnsiString& fileName, std::size_t maxBytes, std::string& out) {
    std::filesystem::path path;
    if (!detail::NativeName(fileName, path)) {
        out.clear();
        cannotOpen(fileName, EILSEQ);
    }
    return ReadFileBytesLimited(path, fileName, maxBytes, out);
}

AtomicFileSet::~AtomicFileSet() {
    if (!m_committed)
        discard();
}

int AtomicFileSet::Add(const AnsiString& fileName) {
    std::filesystem::path path;
    if (!detail::NativeName(fileName, path))
        cannotCreate(fileName, EILSEQ);
    return Add(path, fileName);
}

std::vector<AnsiString> AtomicFileSet::FileNames() const {
    std::vector<AnsiString> names;
    for (const Entry& e : m_entries)
        names.push_back(e.name);
    return names;
}

} // namespace rtl
