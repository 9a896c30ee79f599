#include "rtl/FileSets.h"
#include "rtl/TempFiles.h"

#include "rtl/FileInternals.h"

#include "rtl/Exceptions.h"
#include "rtl/Files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace rtl {

using detail::cannotCreate;
using detail::cannotOpen;
using detail::cannotWrite;

namespace detail {

int CloseFd(int fd) {
    return ::close(fd);
}

int SyncFdData(int fd) {
    return ::fdatasync(fd);
}

int OpenToAppend(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
}

void RemoveFile(const std::filesystem::path& path) {
    (void)::unlink(path.c_str());
}

bool KeepOldFile(const std::filesystem::path& target, const std::filesystem::path& backup) {
    return ::link(target.c_str(), backup.c_str()) == 0;
}

bool ReplaceTarget(const std::filesystem::path& temp, const std::filesystem::path& target, bool) {
    return ::rename(temp.c_str(), target.c_str()) == 0;
}

void PutBackOldFile(const std::filesystem::path& backup, const std::filesystem::path& target) {
    (void)::rename(backup.c_str(), target.c_str());
}

namespace {

// The folders this process holds, by device and inode: a lock of the system's belongs to one open
// descriptor, and a second one in the same process would wait for the first.
struct FolderHolds {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<void>> held;
};

FolderHolds& folderHolds() {
    static FolderHolds* holds = new FolderHolds; // sets may end during static destruction
    return *holds;
}

// Waits for the lock on `fd`, in growing steps up to a tenth of a second, no longer than `waitLimit`.
bool lockWithin(int fd, std::chrono::milliseconds waitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    std::chrono::milliseconds step(5);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            errno = EBUSY;
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
        step = std::min(step * 2, std::chrono::milliseconds(100));
    }
}

} // namespace

std::shared_ptr<void> HoldFolder(const std::filesystem::path& folder, std::chrono::milliseconds waitLimit) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return {};
    FolderHolds& holds = folderHolds();
    const std::pair<dev_t, ino_t> key(st.st_dev, st.st_ino);
    {
        std::lock_guard lock(holds.mutex);
        if (std::shared_ptr<void> shared = holds.held[key].lock())
            return shared;
    }
    // Waited for outside the mutex; a thread of ours that took it meanwhile is shared instead.
    if (!lockWithin(fd.get(), waitLimit))
        return {};
    std::lock_guard lock(holds.mutex);
    if (std::shared_ptr<void> shared = holds.held[key].lock())
        return shared; // ours closes, and with it its lock
    const int held = fd.release();
    static char token; // the hold is its deleter; a pointer that is not null says it is there
    std::shared_ptr<void> hold(&token, [held, key](void*) {
        FolderHolds& all = folderHolds();
        std::lock_guard lock(all.mutex);
        auto at = all.held.find(key);
        if (at != all.held.end() && at->second.expired())
            all.held.erase(at);
        ::close(held);
    });
    holds.held[key] = hold;
    return hold;
}

} // namespace detail

namespace {

// Reads the file opened as `opened` (its descriptor, or -1 with errno set) as ReadFileBytesLimited does.
template <class Buffer>
bool readOpenedFile(int opened, const AnsiString& fileName, std::size_t maxBytes, Buffer& out) {
    detail::Fd fd(opened);
    if (fd.get() < 0)
        cannotOpen(fileName, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        cannotOpen(fileName, errno);
    if (!S_ISREG(st.st_mode))
        cannotOpen(fileName, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (std::size_t(st.st_size) > maxBytes)
        return false;
    // Straight into the result at the size the file has, and a byte more to see its end at once (a copy
    // of a large label file cost as much as parsing it); a file that grows meanwhile is read on in steps up
    // to the ceiling.
    std::size_t size = 0;
    out.resize(std::size_t(st.st_size) + 1);
    // A first read that gives the size the file was said to have, and not the byte asked past it, has
    // reached the end: the read that would only confirm it is spared (a catalogue reads hundreds of small
    // settings files). Anything else, an error included, goes on as reads in steps do.
    const ssize_t first = ::read(fd.get(), out.data(), out.size());
    if (first == st.st_size) {
        out.resize(std::size_t(first));
        return true;
    }
    if (first > 0)
        size = std::size_t(first);
    for (;;) {
        if (size == out.size()) {
            if (size > maxBytes) {
                out = Buffer();
                return false;
            }
            out.resize(std::min(maxBytes + 1, size + std::max<std::size_t>(size / 2, 65536)));
        }
        const std::size_t want = out.size() - size;
        const std::size_t n = detail::ReadFully(fd.get(), out.data() + size, want);
        if (n < want && errno != 0) {
            const int err = errno;
            out = Buffer();
            cannotOpen(fileName, err);
        }
        size += n;
        if (n < want)
            break;
    }
    if (size > maxBytes) {
        out = Buffer();
        return false;
    }
    out.resize(size);
    return true;
}

} // namespace

bool ReadFileBytesLimited(const std::filesystem::path& path, const AnsiString& fileName, std::size_t maxBytes,
                          std::string& out) {
    out.clear();
    // Non-blocking, so that a pipe fails instead of waiting for a writer; only regular files are read, so a
    // device cannot feed bytes for ever.
    return readOpenedFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), fileName, maxBytes, out);
}

bool ReadFileBytesLimitedAt(int folder, const char* name, const AnsiString& fileName, std::size_t maxBytes,
                            std::string& out) {
    out.clear();
    return readOpenedFile(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK), fileName, maxBytes, out);
}

bool ReadFileBytesLimited(const std::filesystem::path& path, const AnsiString& fileName, std::size_t maxBytes,
                          PageBuffer& out) {
    out.resize(0);
    return readOpenedFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), fileName, maxBytes, out);
}

namespace {

// Huge pages are this large on the systems we run on; a buffer starting on such a boundary can be backed by
// them from its first byte.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t roundUp(std::size_t n, std::size_t unit) {
    return (n + unit - 1) / unit * unit;
}

// A fresh anonymous mapping of `bytes` (a multiple of kHugePage) starting on a huge-page boundary.
char* mapAligned(std::size_t bytes) {
    void* raw =
        ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (const std::size_t tail = start + bytes + kHugePage - (aligned + bytes))
        ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
    (void)::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<char*>(aligned);
}

} // namespace

PageBuffer::~PageBuffer() {
    if (m_data)
        ::munmap(m_data, m_capacity);
}

void PageBuffer::resize(std::size_t size) {
    if (size > m_capacity) {
        if (size > std::numeric_limits<std::size_t>::max() - 2 * kHugePage)
            throw std::bad_alloc();
        const std::size_t capacity = roundUp(size, kHugePage);
        char* grown = mapAligned(capacity);
        if (m_data) {
            std::memcpy(grown, m_data, m_size);
            ::munmap(m_data, m_capacity);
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
    // Through a link the file it points at is replaced (or created, when the link dangles), as writing to
    // the name would; the link stays. A loop of links has no file to write.
    std::filesystem::path target = e.target;
    if (!detail::FollowLinks(target))
        cannotCreate(fileName, errno);
    e.target = target.native();
    detail::RecoverOldFileBeside(e.target);
    struct stat old {};
    if (::stat(e.target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode))
            cannotCreate(fileName, EISDIR);
        // A pipe or a device is never replaced by a file behind the user's back.
        if (!S_ISREG(old.st_mode))
            cannotCreate(fileName, EINVAL);
        // Renaming ignores the old file's permissions; a read-only file refuses the write as it would
        // refuse being opened for writing (also for root, whom the system lets write anything).
        if ((old.st_mode & 0222) == 0)
            cannotCreate(fileName, EACCES);
        if (::access(e.target.c_str(), W_OK) != 0)
            cannotCreate(fileName, errno); // EROFS on a read-only file system
        e.replacing = true;
        e.mode = old.st_mode & 07777;
    }
    const int fd = detail::CreateTempBeside(e.target, temp, e.tempSlot);
    if (fd < 0)
        cannotCreate(fileName, errno);
    struct stat made {};
    if (::fstat(fd, &made) == 0)
        e.tempInode = made.st_ino;
    // Keep the permissions of the file being replaced.
    if (e.replacing)
        (void)::fchmod(fd, e.mode);
    return fd;
}

} // namespace rtl
