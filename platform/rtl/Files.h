#pragma once
// File names and whole-file operations. The host's file names are GBK texts that may use '\'; the file
// layer turns them into native paths, refusing a name that is not GBK. The programs and engines keep native
// paths throughout and call the overloads that take them; a GBK name is made only where one leaves for the
// host (GbkSpellingOrRefuse), and GbkPathFromNative only for messages.

#include "rtl/RtlTypes.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace rtl {

// GBK -> UTF-8 and '\' -> '/'. EConvertError when the name is not valid GBK: it would decode with
// replacement characters, and different names would meet in one file. The other functions here refuse
// such a name as they refuse a missing file (false, or their error with the system's text for EILSEQ).
std::filesystem::path NativePath(const AnsiString& gbkPath);
// The native path as GBK text (separators left as the system writes them), for messages: a character GBK
// lacks becomes '?', so the text may name another file. Inside the programs and engines paths stay native;
// a name that must leave for the host's GBK world passes GbkSpellingOrRefuse.
AnsiString GbkPathFromNative(const std::filesystem::path& path);
// A native name as a message shows it (UTF-8): every byte that is no part of a UTF-8 character as \xHH, so
// a name the system gave with stray bytes is neither printed raw nor shown as another name.
std::string ShownNativeName(std::string_view native);
// The GBK spelling of a native (UTF-8) name, when GBK has a form for every character of it; nothing
// otherwise (a lossy spelling would name another file, or none).
std::optional<AnsiString> GbkSpelling(std::string_view native);
// The one guard where a name of ours (UTF-8) becomes a file name of the host's GBK world: GbkSpelling, or
// the one refusal every such place gives, EConvertError "\"<name>\" is not a valid file name.
// 文件名含有无法用 GBK 表示的字符或反斜杠" (OsError EILSEQ). '\' and '/' are left as they are, separators to
// the file layer.
AnsiString GbkSpellingOrRefuse(std::string_view native);
// The GBK file name that the file layer turns back into this same native name: GBK spells it, and it holds
// no backslash (which the file layer reads as a folder separator). Nothing otherwise.
std::optional<AnsiString> GbkFileName(std::string_view native);
// GbkFileName, or the refusal of GbkSpellingOrRefuse: for a whole native name the system gave (a dialog's
// choice), in which a backslash is part of a name, never a separator.
AnsiString GbkFileNameOrRefuse(std::string_view native);
inline bool IsGbkFileName(std::string_view native) {
    return GbkFileName(native).has_value();
}

// Something the system finds under the name that is not a folder; a folder. GBK names and native paths.
bool FileExists(const AnsiString& fileName);
bool DirectoryExists(const AnsiString& dirName);
bool FileExists(const std::filesystem::path& path);
bool DirectoryExists(const std::filesystem::path& path);
inline bool FileExists(const char* fileName) {
    return FileExists(AnsiString(fileName));
}
inline bool DirectoryExists(const char* dirName) {
    return DirectoryExists(AnsiString(dirName));
}
// Whether this process may create files in the folder, as the system itself decides (an administrator's
// rights, read-only mounts, access lists).
bool CanWriteInFolder(const std::filesystem::path& folder);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool ForceDirectories(const AnsiString& dirName);
// Removes a file; false when there was none or it could not be removed.
bool DeleteFile(const AnsiString& fileName);

// Path parts; both '\' and '/' separate folders.
AnsiString ExtractFilePath(const AnsiString& fileName);       // up to and including the last separator
AnsiString ExtractFileName(const AnsiString& fileName);       // after the last separator
AnsiString ExtractFileExt(const AnsiString& fileName);        // from the last '.' of the name, "" if none
AnsiString IncludeTrailingPathDelimiter(const AnsiString& s); // adds '\' unless s ends in a separator

// Whole-file reads refuse files larger than this (1 GiB), so no file can exhaust memory.
constexpr std::size_t kMaxWholeFileBytes = std::size_t(1) << 30;

// The whole file; EFOpenError "Cannot open file \"%s\". <os text>" when it cannot be read or is larger
// than kMaxWholeFileBytes.
std::string ReadFileBytes(const AnsiString& fileName);
// The same for a native path, which is used as it is (a '\' in it stays part of a name); fileName names
// the file in errors.
std::string ReadFileBytes(const std::filesystem::path& path, const AnsiString& fileName);
// Writes a temporary file (a short name, whatever the target's length) beside the target, flushes it to
// disk and renames it over the target: the file a link points at, not the link, created when the link
// dangles. On failure the old file stands unchanged: EFCreateError when the target is read-only, its links
// loop or the temporary file cannot be created, EInOutError (with errno) when writing or renaming fails.
void WriteFileAtomically(const AnsiString& fileName, std::string_view bytes);
// The same for a native path, used as it is; fileName names the file in errors.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const AnsiString& fileName);
// Appends the bytes with one write on a file opened for appending (created when missing); EInOutError with
// errno when that fails (a missing folder, a read-only file, anything but a regular file). A write cut
// short (a full disk) is taken back, so the file never keeps half of the bytes. A file that does not end in
// a line break (a half line left by a process that was killed writing it) gets one first, so the bytes
// start on a line of their own.
void AppendToFile(const AnsiString& fileName, std::string_view bytes);

// The operating system's text for an errno value, as GBK.
AnsiString SysErrorMessage(int errorCode);

} // namespace rtl
