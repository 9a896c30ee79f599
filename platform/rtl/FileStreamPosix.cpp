// File streams on POSIX systems: a file descriptor.
#include "rtl/FileInternals.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl::detail {

// Create opens for reading and writing, truncating any old file, with mode 0666 cut by the umask;
// the other modes never create a file.
int OpenStreamFile(const std::filesystem::path& path, StreamAccess access) {
    if (access == StreamAccess::Create)
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int flags = access == StreamAccess::Write       ? O_WRONLY
                      : access == StreamAccess::ReadWrite ? O_RDWR
                                                          : O_RDONLY;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    struct stat st {};
    // A folder may be opened for reading, so it is caught after the open: the descriptor is closed
    // and -1 returned with errno EISDIR, as a failed open would.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int64_t SeekFd(int fd, int64_t offset, int whence) {
    return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

// Returns 0 or the errno value itself rather than -1, the same convention as the run-time's
// _chsize_s.
int ResizeFd(int fd, int64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

} // namespace rtl::detail
