// File streams on Windows: a run-time file descriptor opened through the wide-character name, in binary
// mode and not inherited by child processes.
#include "Streams.h"

#include "Exceptions.h"
#include "FileInternals.h"
#include "Files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace rtl {

TFileStream::TFileStream(const AnsiString& fileName, uint16_t mode) : m_fileName(fileName) {
    const auto native = NativePath(fileName);
    if ((mode & fmCreate) == fmCreate) {
        m_fd = ::_wopen(native.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
        if (m_fd < 0) {
            int err = errno;
            throw EFCreateError(
                FormatMessage("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(err)}), err);
        }
        return;
    }
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (mode & 0x3) {
    case fmOpenWrite:
        flags |= _O_WRONLY;
        break;
    case fmOpenReadWrite:
        flags |= _O_RDWR;
        break;
    default:
        flags |= _O_RDONLY;
    }
    m_fd = ::_wopen(native.c_str(), flags);
    int err = errno;
    struct _stat64 st {};
    if (m_fd >= 0 && ::_fstat64(m_fd, &st) == 0 && (st.st_mode & _S_IFDIR)) {
        ::_close(m_fd);
        m_fd = -1;
        err = EISDIR;
    }
    if (m_fd < 0)
        throw EFOpenError(FormatMessage("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(err)}),
                          err);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::_lseeki64(m_fd, offset, whence);
}

void TFileStream::SetSize(int64_t newSize) {
    const int err = newSize < 0 ? EINVAL : ::_chsize_s(m_fd, newSize);
    if (err != 0)
        throw EStreamError(FormatMessage("Stream write error. %s", {SysErrorMessage(err)}), err);
    if (Position() > newSize)
        Seek(newSize, soBeginning);
}

} // namespace rtl
