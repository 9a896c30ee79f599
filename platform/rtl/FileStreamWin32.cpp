// File streams on Windows: a run-time file descriptor opened through the wide-character name, in binary
// mode and not inherited by child processes.
#include "rtl/FileInternals.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace rtl::detail {

int OpenStreamFile(const std::filesystem::path& path, StreamAccess access) {
    if (access == StreamAccess::Create)
        return ::_wopen(path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
    const int flags = access == StreamAccess::Write       ? _O_WRONLY
                      : access == StreamAccess::ReadWrite ? _O_RDWR
                                                          : _O_RDONLY;
    const int fd = ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT);
    struct _stat64 st {};
    if (fd >= 0 && ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFDIR)) {
        ::_close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int64_t SeekFd(int fd, int64_t offset, int whence) {
    return ::_lseeki64(fd, offset, whence);
}

int ResizeFd(int fd, int64_t size) {
    return ::_chsize_s(fd, size);
}

} // namespace rtl::detail
