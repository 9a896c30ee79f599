// The parts of the file layer that are the same on every system: names are GBK text with '\' or '/'
// between folders, whole-file reads and writes go through the bounded read and the file sets, and the
// EInOutError texts for system error numbers.
#include "rtl/FileInternals.h"
#include "rtl/FileSets.h"
#include "rtl/Files.h"

#include "rtl/CharClass.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace rtl {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Byte index of the last separator, or npos. Walks by characters: a GBK trail byte may be 0x5C ('\').
size_t lastDelimiter(const AnsiString& s, bool dotToo) {
    size_t found = AnsiString::npos;
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        // A lead byte and the byte after it form one character, so the trail byte is never tested
        // as a separator; a lead byte at the very end steps past the string and ends the loop.
        if (IsLeadByte(b)) {
            i += 2;
            continue;
        }
        // Each match overwrites the last, so the final one wins; with dotToo, "a\b.c" gives 3 for
        // the dot, without it 1 for the backslash.
        if (isSeparator(s[i]) || (dotToo && s[i] == '.'))
            found = i;
        ++i;
    }
    return found;
}

} // namespace

// Copies each valid UTF-8 sequence unchanged and writes every other byte as "\x" plus two
// uppercase hex digits, so a native name that is not UTF-8 can still be shown; byte 0xFF becomes
// "\xFF".
std::string ShownNativeName(std::string_view native) {
    std::string shown;
    shown.reserve(native.size());
    for (std::size_t i = 0; i < native.size();) {
        std::size_t length = 0;
        DecodeUtf8At(native, i, length);
        if (length > 0) {
            shown.append(native.substr(i, length));
            i += length;
            continue;
        }
        shown += "\\x";
        shown += UpperHexDigit(static_cast<unsigned char>(native[i]) >> 4);
        shown += UpperHexDigit(static_cast<unsigned char>(native[i]) & 15);
        ++i;
    }
    return shown;
}

namespace detail {

[[noreturn]] void throwInOut(int err) {
    AnsiString message;
    // Only access, disk-full and open-file-limit errors get words; every other number reads "I/O
    // error N". The number itself goes into the exception in every case.
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        message = "File access denied";
        break;
    case ENOSPC:
        message = "Disk full";
        break;
    case EMFILE:
    case ENFILE:
        message = "Too many open files";
        break;
    default:
        message = "I/O error " + std::to_string(err);
    }
    throw EInOutError(message, err);
}

} // namespace detail

std::filesystem::path NativePath(const AnsiString& gbkPath) {
    std::filesystem::path path;
    // A name that is not valid GBK raises EConvertError carrying EILSEQ rather than returning an
    // empty path.
    if (!detail::NativeName(gbkPath, path))
        throw EConvertError(
            FormatMessage("\"%s\" is not a valid file name. %s", {gbkPath, SysErrorMessage(EILSEQ)}), EILSEQ);
    return path;
}

bool ForceDirectories(const AnsiString& dirName) {
    std::filesystem::path path;
    // The result comes from checking the folder afterwards, not from create_directories, whose
    // error is discarded; a folder that already existed therefore gives true.
    if (dirName.empty() || !detail::NativeName(dirName, path))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return DirectoryExists(dirName);
}

AnsiString ExtractFilePath(const AnsiString& fileName) {
    // Without a separator there is no folder part; otherwise the folder keeps its trailing
    // separator, so "a\b.c" gives "a\".
    size_t at = lastDelimiter(fileName, false);
    return at == AnsiString::npos ? AnsiString() : fileName.substr(0, at + 1);
}

AnsiString ExtractFileName(const AnsiString& fileName) {
    size_t at = lastDelimiter(fileName, false);
    return at == AnsiString::npos ? fileName : fileName.substr(at + 1);
}

AnsiString ExtractFileExt(const AnsiString& fileName) {
    size_t at = lastDelimiter(fileName, true);
    // The last delimiter may be a separator, as in "a.b\c", which then has no extension; a found
    // extension includes its dot.
    if (at == AnsiString::npos || fileName[at] != '.')
        return {};
    return fileName.substr(at);
}

AnsiString IncludeTrailingPathDelimiter(const AnsiString& s) {
    size_t at = lastDelimiter(s, false);
    // A string already ending in '\' or '/' is returned as is; otherwise, and for an empty string,
    // a backslash is appended, so "" becomes "\".
    if (!s.empty() && at == s.size() - 1)
        return s;
    return s + '\\';
}

std::string ReadFileBytes(const AnsiString& fileName) {
    std::string bytes;
    // A false return from the bounded read is reported as EFOpenError carrying EFBIG.
    if (!ReadFileBytesLimited(fileName, kMaxWholeFileBytes, bytes))
        throw EFOpenError(FormatMessage("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(EFBIG)}),
                          EFBIG);
    return bytes;
}

std::string ReadFileBytes(const std::filesystem::path& path, const AnsiString& fileName) {
    std::string bytes;
    if (!ReadFileBytesLimited(path, fileName, kMaxWholeFileBytes, bytes))
        throw EFOpenError(FormatMessage("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(EFBIG)}),
                          EFBIG);
    return bytes;
}

void WriteFileAtomically(const AnsiString& fileName, std::string_view bytes) {
    AtomicFileSet set;
    set.AddFile(fileName, bytes);
    set.Commit();
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const AnsiString& fileName) {
    AtomicFileSet set;
    set.Write(set.Add(path, fileName), bytes);
    set.Commit();
}

std::optional<AnsiString> GbkSpelling(std::string_view native) {
    // Plain ASCII is spelt as it is; anything else must come back unchanged.
    if (IsAscii(native))
        return AnsiString(native);
    AnsiString gbk = Utf8ToGbk(native);
    // The round trip catches native names with characters GBK cannot spell: unless converting back
    // reproduces the exact bytes, no spelling is returned.
    if (GbkToUtf8(gbk) != native)
        return std::nullopt;
    return gbk;
}

namespace {

[[noreturn]] void refuseGbkName(std::string_view native) {
    // Built once on first use; the one reason covers both refusals, characters outside GBK and a
    // backslash.
    static const AnsiString reason = Utf8ToGbk("文件名含有无法用 GBK 表示的字符或反斜杠");
    throw EConvertError(FormatMessage("\"%s\" is not a valid file name. %s", {Utf8ToGbk(native), reason}),
                        EILSEQ);
}

} // namespace

AnsiString GbkSpellingOrRefuse(std::string_view native) {
    if (std::optional<AnsiString> gbk = GbkSpelling(native))
        return std::move(*gbk);
    // refuseGbkName always throws, so control never reaches the end of this function without a
    // return.
    refuseGbkName(native);
}

std::optional<AnsiString> GbkFileName(std::string_view native) {
    // A backslash is refused in a single name because the GBK side reads it as a folder separator,
    // as isSeparator does.
    if (native.find('\\') != std::string_view::npos)
        return std::nullopt;
    return GbkSpelling(native);
}

AnsiString GbkFileNameOrRefuse(std::string_view native) {
    if (std::optional<AnsiString> gbk = GbkFileName(native))
        return std::move(*gbk);
    refuseGbkName(native);
}

} // namespace rtl
