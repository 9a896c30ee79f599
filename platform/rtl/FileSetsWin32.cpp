// Bounded reads and file sets on Windows: wide-character names, temporary files flushed with
// FlushFileBuffers (the run-time's _commit) before ReplaceFileW or MoveFileExW puts them in place, the old
// files kept under a second name until every replacement is made.
#include "rtl/FileSets.h"

#include "rtl/FileInternals.h"
#include "rtl/Win32Internals.h"

#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/TempFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace rtl {

using detail::cannotCreate;
using detail::cannotOpen;
using detail::cannotWrite;

namespace detail {

int CloseFd(int fd) {
    return ::_close(fd);
}

int SyncFdData(int fd) {
    return ::_commit(fd); // FlushFileBuffers
}

// Shared for deleting, as the temporary was created: a stop from the console deletes it while open.
int OpenToAppend(const std::filesystem::path& path) {
    return AppendingFd(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void RemoveFile(const std::filesystem::path& path) {
    ::DeleteFileW(path.c_str());
}

// Programs on Windows do not take turns at a folder yet: every hold is granted.
std::shared_ptr<void> HoldFolder(const std::filesystem::path&, std::chrono::milliseconds) {
    static char token;
    return std::shared_ptr<void>(&token, [](void*) {});
}

// A hard link, or a copy where the file system has none.
bool KeepOldFile(const std::filesystem::path& target, const std::filesystem::path& backup) {
    if (::CreateHardLinkW(backup.c_str(), target.c_str(), nullptr) ||
        ::CopyFileW(target.c_str(), backup.c_str(), TRUE))
        return true;
    errno = LastErrno();
    return false;
}

// ReplaceFileW keeps the old file's attributes and security; a replacing move serves where it cannot (no
// old file, or a file system without it), written through before it returns.
bool ReplaceTarget(const std::filesystem::path& temp, const std::filesystem::path& target, bool replacing) {
    if ((replacing && ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                     nullptr, nullptr)) ||
        ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = LastErrno();
    return false;
}

void PutBackOldFile(const std::filesystem::path& backup, const std::filesystem::path& target) {
    ::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

} // namespace detail

bool ReadFileBytesLimited(const std::filesystem::path& path, const AnsiString& fileName, std::size_t maxBytes,
                          std::string& out) {
    out.clear();
    // Only files on disk are read: a pipe or a device could feed bytes for ever. Others may go on writing,
    // renaming or deleting the file meanwhile, as they may on other systems.
    detail::Handle h(::CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
        const int err = detail::LastErrno();
        const DWORD a = ::GetFileAttributesW(path.c_str());
        cannotOpen(fileName, a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : err);
    }
    if (::GetFileType(h.get()) != FILE_TYPE_DISK)
        cannotOpen(fileName, EINVAL);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h.get(), &size))
        cannotOpen(fileName, detail::LastErrno());
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes)
        return false;
    out.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) {
            const int err = detail::LastErrno();
            out.clear();
            cannotOpen(fileName, err);
        }
        if (n == 0)
            return true;
        // The file may grow while it is read.
        if (out.size() + n > maxBytes) {
            std::string().swap(out);
            return false;
        }
        out.append(buffer, n);
    }
}

int AtomicFileSet::openTemporary(Entry& e, const AnsiString& fileName, std::filesystem::path& temp) {
    detail::RecoverOldFileBeside(e.target);
    const DWORD old = ::GetFileAttributesW(e.target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES) {
        if (old & FILE_ATTRIBUTE_DIRECTORY)
            cannotCreate(fileName, EISDIR);
        if (old & FILE_ATTRIBUTE_DEVICE)
            cannotCreate(fileName, EINVAL);
        // A read-only file refuses the write as it would refuse being opened for writing.
        if (old & FILE_ATTRIBUTE_READONLY)
            cannotCreate(fileName, EACCES);
        e.replacing = true;
    }
    const int fd = detail::CreateTempBeside(e.target, temp, e.tempSlot);
    if (fd < 0)
        cannotCreate(fileName, errno);
    e.tempInode = detail::FileIndexOf(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
    return fd;
}

} // namespace rtl
