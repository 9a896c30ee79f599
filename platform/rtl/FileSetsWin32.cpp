// Bounded reads and file sets on Windows: wide-character names, temporary files flushed with
// FlushFileBuffers (the run-time's _commit) before ReplaceFileW or MoveFileExW puts them in place, the old
// files kept under a second name until every replacement is made.
#include "rtl/FileSets.h"

#include "rtl/FileInternals.h"
#include "rtl/Win32Internals.h"

#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <utility>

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

namespace {

// Reads into a std::string or a PageBuffer alike: grown in steps, never past maxBytes + 1 bytes.
template <class Buffer>
bool readDiskFile(const std::filesystem::path& path, const AnsiString& fileName, std::size_t maxBytes,
                  Buffer& out) {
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
    // One byte more than the size, so that a file growing while it is read is noticed.
    out.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == out.size()) {
            if (have > maxBytes)
                break;
            out.resize(std::min(maxBytes + 1, have + std::max<std::size_t>(have / 2, 65536)));
        }
        const DWORD want = DWORD(std::min<std::size_t>(out.size() - have, std::size_t(1) << 30));
        DWORD n = 0;
        if (!::ReadFile(h.get(), out.data() + have, want, &n, nullptr)) {
            const int err = detail::LastErrno();
            out = Buffer();
            cannotOpen(fileName, err);
        }
        if (n == 0)
            break;
        have += n;
    }
    if (have > maxBytes) {
        out = Buffer();
        return false;
    }
    out.resize(have);
    return true;
}

// Whole pages of the system's, handed out zeroed.
char* allocatePages(std::size_t bytes) {
    void* p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p)
        throw std::bad_alloc();
    return static_cast<char*>(p);
}

} // namespace

bool ReadFileBytesLimited(const std::filesystem::path& path, const AnsiString& fileName, std::size_t maxBytes,
                          std::string& out) {
    out.clear();
    return readDiskFile(path, fileName, maxBytes, out);
}

bool ReadFileBytesLimited(const std::filesystem::path& path, const AnsiString& fileName, std::size_t maxBytes,
                          PageBuffer& out) {
    out.resize(0);
    return readDiskFile(path, fileName, maxBytes, out);
}

PageBuffer::~PageBuffer() {
    if (m_data)
        ::VirtualFree(m_data, 0, MEM_RELEASE);
}

void PageBuffer::resize(std::size_t size) {
    if (size > m_capacity) {
        constexpr std::size_t kUnit = std::size_t(64) << 10; // the system's allocation granularity
        if (size > std::numeric_limits<std::size_t>::max() - kUnit)
            throw std::bad_alloc();
        const std::size_t capacity = (size + kUnit - 1) / kUnit * kUnit;
        char* grown = allocatePages(capacity);
        if (m_data) {
            std::memcpy(grown, m_data, m_size);
            ::VirtualFree(m_data, 0, MEM_RELEASE);
        }
        m_data = grown;
        m_capacity = capacity;
    } else if (size < m_size && m_data) {
        // Bytes cut off read as zero when the buffer grows again, as fresh pages do.
        std::memset(m_data + size, 0, m_size - size);
    }
    m_size = size;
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
