#pragma once
// Pieces the Windows files of the file layer share. Not for use outside platform/rtl.

#include "rtl/FileInternals.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// The Win32 headers name these as macros; ours are the rtl functions.
#undef DeleteFile
#undef FormatMessage

namespace rtl::detail {

// The errno number of the calling thread's last Win32 error.
inline int LastErrno() {
    return ErrnoFromWin32(::GetLastError());
}

// A file handle closed however the scope ends.
class Handle {
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void reset(HANDLE h) {
        close();
        m_h = h;
    }
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    bool close() {
        const bool ok = !valid() || ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
};

// The file's number on its volume (what an inode is elsewhere); 0 when it cannot be read.
inline unsigned long long FileIndexOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return 0;
    return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// A run-time descriptor that appends to a file opened for writing; -1 with errno (the handle closed) when
// the handle is invalid or the run-time has no room for another descriptor.
inline int AppendingFd(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) {
        errno = LastErrno();
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

} // namespace rtl::detail
