// File streams on POSIX systems: a file descriptor.
#include "Streams.h"

#include "Exceptions.h"
#include "FileInternals.h"
#include "Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

TFileStream::TFileStream(const AnsiString& fileName, uint16_t mode) : m_fileName(fileName) {
    const auto native = NativePath(fileName);
    if ((mode & fmCreate) == fmCreate) {
        m_fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            int err = errno;
            throw EFCreateError(
                FormatMessage("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(err)}), err);
        }
        return;
    }
    int flags = O_CLOEXEC;
    switch (mode & 0x3) {
    case fmOpenWrite:
        flags |= O_WRONLY;
        break;
    case fmOpenReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
    }
    m_fd = ::open(native.c_str(), flags);
    int err = errno;
    struct stat st {};
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        err = EISDIR;
    }
    if (m_fd < 0)
        throw EFOpenError(FormatMessage("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(err)}),
                          err);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return static_cast<int64_t>(::lseek(m_fd, static_cast<off_t>(offset), whence));
}

void TFileStream::SetSize(int64_t newSize) {
    if (newSize < 0 || ::ftruncate(m_fd, static_cast<off_t>(newSize)) != 0)
        throw EStreamError(
            FormatMessage("Stream write error. %s", {SysErrorMessage(newSize < 0 ? EINVAL : errno)}));
    if (Position() > newSize)
        Seek(newSize, soBeginning);
}

} // namespace rtl
