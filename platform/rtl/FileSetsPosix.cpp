#include "FileSets.h"
#include "TempFiles.h"

#include "FileInternals.h"

#include "Exceptions.h"
#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace detail

namespace {

// Reads the file opened as `opened` (its descriptor, or -1 with errno set) as ReadFileBytesLimited does.
bool readOpenedFile(int opened, const AnsiString& fileName, std::size_t maxBytes, std::string& out) {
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
                std::string().swap(out);
                return false;
            }
            out.resize(std::min(maxBytes + 1, size + std::max<std::size_t>(size / 2, 65536)));
        }
        const std::size_t want = out.size() - size;
        const std::size_t n = detail::ReadFully(fd.get(), out.data() + size, want);
        if (n < want && errno != 0) {
            const int err = errno;
            std::string().swap(out);
            cannotOpen(fileName, err);
        }
        size += n;
        if (n < want)
            break;
    }
    if (size > maxBytes) {
        std::string().swap(out);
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

int AtomicFileSet::openTemporary(Entry& e) {
    const AnsiString& fileName = e.name;
    // Through a link the file it points at is replaced (or created, when the link dangles), as writing to
    // the name would; the link stays. A loop of links has no file to write.
    if (!detail::FollowLinks(e.target))
        cannotCreate(fileName, errno);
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
        if ((old.st_mode & 0222) == 0 || ::access(e.target.c_str(), W_OK) != 0)
            cannotCreate(fileName, EACCES);
        e.replacing = true;
        e.mode = old.st_mode & 07777;
    }
    const int fd = detail::CreateTempBeside(e.target, e.temp, e.tempSlot);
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
