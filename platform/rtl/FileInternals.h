#pragma once
// Pieces of the file layer shared by its readers, writers and streams. Not for use outside platform/rtl.

#include "rtl/RtlTypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace rtl::detail {

// Throws the EInOutError for a system error number (errno values on every system).
[[noreturn]] void throwInOut(int err);
// The file sets' errors, naming the file: EFOpenError, EFCreateError, EInOutError.
[[noreturn]] void cannotOpen(const AnsiString& name, int err);
[[noreturn]] void cannotCreate(const AnsiString& name, int err);
[[noreturn]] void cannotWrite(const AnsiString& name, int err);

// The temporaries' registry: made on first use and kept past every static destructor (temporaries may be
// forgotten late), freed again by ReleaseIf when nothing is registered, so that a library unloaded after its
// last write leaves nothing behind. Constant-initialised.
template <class T> class LazyRegistry {
public:
    T& Get() {
        T* r = m_registry.load(std::memory_order_acquire);
        if (!r) {
            std::lock_guard lock(m_creation);
            r = m_registry.load(std::memory_order_relaxed);
            if (!r)
                m_registry.store(r = new T, std::memory_order_release);
        }
        return *r;
    }
    // Frees the registry when isEmpty(registry) holds; true when it did (the next Get makes a new one).
    template <class IsEmpty> bool ReleaseIf(IsEmpty&& isEmpty) {
        std::lock_guard lock(m_creation);
        T* r = m_registry.load(std::memory_order_acquire);
        if (!r || !isEmpty(*r))
            return false;
        m_registry.store(nullptr, std::memory_order_release);
        delete r;
        return true;
    }

private:
    std::atomic<T*> m_registry{nullptr};
    std::mutex m_creation;
};

// A descriptor closed however the scope ends.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Move up to `size` bytes with as many calls as the system needs, resuming after interruptions; they
// return how many bytes moved. Fewer than asked means the end of a read (errno 0) or an error (errno set).
std::size_t ReadFully(int fd, void* data, std::size_t size);
std::size_t WriteFully(int fd, const void* data, std::size_t size);
// Every byte written; false with errno set on failure.
inline bool WriteAll(int fd, const void* data, std::size_t size) {
    return WriteFully(fd, data, size) == size;
}
// The native path of a GBK file name; false (errno EILSEQ) when the name is not valid GBK.
bool NativeName(const AnsiString& gbkPath, std::filesystem::path& out);
// Descriptor and name calls the file sets make, under one name on every system: 0 or a descriptor on
// success, -1 with errno set on failure. SyncFdData puts a file's data (and its size) on disk.
int CloseFd(int fd);
int SyncFdData(int fd);
int OpenToAppend(const std::filesystem::path& path);
void RemoveFile(const std::filesystem::path& path); // best effort
// The steps of a file set's commit: keep the old target reachable under `backup`, put the new file in
// the target's place, and put an old file back. False with errno set when a step fails.
bool KeepOldFile(const std::filesystem::path& target, const std::filesystem::path& backup);
bool ReplaceTarget(const std::filesystem::path& temp, const std::filesystem::path& target, bool replacing);
void PutBackOldFile(const std::filesystem::path& backup, const std::filesystem::path& target);
// How a file stream opens its file.
enum class StreamAccess { Create, Read, Write, ReadWrite };
// The stream's descriptor, binary and not inherited by child processes; Create creates or truncates. -1
// with errno set on failure, EISDIR for a folder.
int OpenStreamFile(const std::filesystem::path& path, StreamAccess access);
// lseek with 64-bit offsets; the new position or -1.
int64_t SeekFd(int fd, int64_t offset, int whence);
// Sets a file's size: 0, or the errno number of the failure.
int ResizeFd(int fd, int64_t size);
// Settles the old file a commit killed part-way left beside `target` (the rule is in FileSets.h); best
// effort, before the target is looked at.
void RecoverOldFileBeside(const std::filesystem::path& target);
// Follows symbolic links to the file they name; a dangling link yields its target. False with errno
// (ELOOP for a loop) when the chain cannot be followed.
bool FollowLinks(std::filesystem::path& path);
// A short, unused-looking name beside `target`, whatever the target's length ("suffix" ends it): a name
// near the system's limit of 255 bytes must still be replaceable.
std::filesystem::path TempNameBeside(const std::filesystem::path& target, const char* suffix = ".tmp");
// Makes a rename in the folder of `file` durable (best effort; on Windows the replacement writes through).
void SyncFolderOf(const std::filesystem::path& file);
// The errno number for a Win32 error code (Windows only).
int ErrnoFromWin32(unsigned long error);

// Holds `folder` against other processes until the last copy of the result goes, waiting up to `waitLimit`
// for one that holds it; copies within one process share the hold. Empty with errno set when it could not be
// taken: EBUSY when the wait ran out, otherwise why the folder could not be opened.
std::shared_ptr<void> HoldFolder(const std::filesystem::path& folder, std::chrono::milliseconds waitLimit);

// The temporaries of the file layer (TempFilesPosix.cpp, TempFilesWin32.cpp).
// Creates target's temporary file, open for writing with mode 0666 less the umask: under the fixed name,
// taking over one that a killed process left; under a name of its own when another process is writing
// the fixed one right now. The file is registered (slot) until ForgetTemp. -1 with errno on failure.
int CreateTempBeside(const std::filesystem::path& target, std::filesystem::path& temp, std::size_t& slot);
// The temporary was renamed or removed: a signal must no longer remove it.
void ForgetTemp(std::size_t& slot);
// Whether the temporary at temp is still the file created with that inode, not one another process writing
// the same target put in its place; false with errno set otherwise.
bool TempIsOurs(const std::filesystem::path& temp, unsigned long long inode);

// While one lives, a termination signal waits: it takes effect when the last one ends. For the renames of
// a set, which must all happen or be undone.
class DeferTermination {
public:
    DeferTermination();
    ~DeferTermination();
    DeferTermination(const DeferTermination&) = delete;
    DeferTermination& operator=(const DeferTermination&) = delete;
};

} // namespace rtl::detail
