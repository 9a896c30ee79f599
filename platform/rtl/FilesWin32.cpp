// The file layer on Windows: wide-character Win32 calls, so every name GBK can hold reaches the file
// system unchanged. Failures are reported with errno numbers, as on other systems, so the messages and
// exception classes are the same everywhere.
#include "rtl/FileInternals.h"
#include "rtl/Files.h"
#include "rtl/Win32Internals.h"

#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <io.h>
#include <random>
#include <string>

namespace rtl {

using detail::throwInOut;

namespace detail {

int ErrnoFromWin32(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
        return EINVAL;
    default:
        return EIO;
    }
}

namespace {

// A call that moves part of the bytes is repeated for the rest; at most 1 GiB per call, as the run-time's
// calls take an unsigned count.
template <typename Call, typename Pointer>
std::size_t transferFully(Call call, int fd, Pointer data, std::size_t size) {
    std::size_t done = 0;
    errno = 0;
    while (done < size) {
        const int n =
            call(fd, data + done, static_cast<unsigned>(std::min<std::size_t>(size - done, 1u << 30)));
        if (n <= 0)
            break; // errno stays 0 at the end of a read
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

std::size_t ReadFully(int fd, void* data, std::size_t size) {
    return transferFully(::_read, fd, static_cast<char*>(data), size);
}

std::size_t WriteFully(int fd, const void* data, std::size_t size) {
    return transferFully(::_write, fd, static_cast<const char*>(data), size);
}

} // namespace detail

namespace {

DWORD attributesOf(const std::filesystem::path& path) {
    return ::GetFileAttributesW(path.c_str());
}

bool writeAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

namespace detail {

// The wide path of a GBK file name with backslashes; false (errno EILSEQ) when the name is not valid GBK:
// it would decode with replacement characters, and different names would then meet in one file.
bool NativeName(const AnsiString& gbkPath, std::filesystem::path& out) {
    std::u16string wide = GbkToWide(gbkPath);
    if (wide.find(u'\uFFFD') != std::u16string::npos) {
        errno = EILSEQ;
        return false;
    }
    for (char16_t& c : wide)
        if (c == u'/')
            c = u'\\';
    out = std::filesystem::path(std::wstring(wide.begin(), wide.end()));
    return true;
}

void SyncFolderOf(const std::filesystem::path&) {}

std::filesystem::path TempNameBeside(const std::filesystem::path& target, const char* suffix) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    wchar_t name[32];
    std::swprintf(name, std::size(name), L".~%08x%06x%hs", static_cast<unsigned>(rng() & 0xFFFFFFFFu),
                  (static_cast<unsigned>(::GetCurrentProcessId()) * 2654435761u + counter++) & 0xFFFFFFu,
                  suffix);
    return target.parent_path() / name;
}

} // namespace detail

AnsiString GbkPathFromNative(const std::filesystem::path& path) {
    const std::wstring& w = path.native();
    return WideToGbk(std::u16string(w.begin(), w.end()));
}

AnsiString SysErrorMessage(int errorCode) {
    char buffer[256];
    if (::strerror_s(buffer, sizeof buffer, errorCode) != 0)
        std::snprintf(buffer, sizeof buffer, "Unknown error %d", errorCode);
    return Utf8ToGbk(buffer);
}

bool FileExists(const std::filesystem::path& path) {
    if (path.empty())
        return false;
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::filesystem::path& path) {
    if (path.empty())
        return false;
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows decides through access lists that only an attempt reads reliably: a file that deletes itself.
bool CanWriteInFolder(const std::filesystem::path& folder) {
    if (folder.empty())
        return false;
    const std::filesystem::path probe =
        folder / (L".quorl-write-probe-" + std::to_wstring(::GetCurrentProcessId()) + L".tmp");
    HANDLE h =
        ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return true;
    }
    return false;
}

bool FileExists(const AnsiString& fileName) {
    std::filesystem::path path;
    return !fileName.empty() && detail::NativeName(fileName, path) && FileExists(path);
}

bool DirectoryExists(const AnsiString& dirName) {
    std::filesystem::path path;
    return !dirName.empty() && detail::NativeName(dirName, path) && DirectoryExists(path);
}

bool DeleteFile(const AnsiString& fileName) {
    if (!FileExists(fileName))
        return false;
    return ::DeleteFileW(NativePath(fileName).c_str()) != 0;
}

void AppendToFile(const AnsiString& fileName, std::string_view bytes) {
    std::filesystem::path path;
    if (!detail::NativeName(fileName, path))
        throwInOut(errno);
    const DWORD a = attributesOf(path);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
        throwInOut(EISDIR);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        throwInOut(EACCES);
    // Append-only access: every write lands at the end of the file, also with other processes appending.
    detail::Handle h(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid())
        throwInOut(detail::LastErrno());
    if (::GetFileType(h.get()) != FILE_TYPE_DISK)
        throwInOut(EINVAL);
    // One write call, so lines of processes appending to the same file do not interleave.
    if (!writeAll(h.get(), bytes))
        throwInOut(detail::LastErrno());
    if (!h.close())
        throwInOut(detail::LastErrno());
}

} // namespace rtl
