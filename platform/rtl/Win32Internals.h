#pragma once
// Pieces the Windows files of the file layer share. Not for use outside platform/rtl.

#include "FileInternals.h"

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

} // namespace rtl::detail
