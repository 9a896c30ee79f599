#pragma once
// The causes file operations fail for, in the users' words. One table of ours, keyed by errno, so a
// message reads the same whatever translations the system has installed; the system's own text follows
// it for whoever supports the user.

#include "rtl/RtlTypes.h"

#include <exception>

namespace rtl {

// The Chinese words (UTF-8) for a common cause: no space, no permission, a read-only file system, not
// found, a folder, a name too long, too many open files, a file too large, a loop of links, not a regular
// file (EINVAL: the file layer raises it for a pipe, a device or a socket where a file was expected).
// nullptr for other codes.
const char* ChineseReasonUtf8(int errorCode);

// The cause as users read it, GBK: the Chinese words and the system's text in brackets
// ("磁盘空间已满（No space left on device）"), or for other codes the system's text with its number.
AnsiString SysErrorReason(int errorCode);

// The operating system's error code an error carries (rtl::Exception::OsError), 0 when none.
int OsErrorOf(const std::exception& e);

// SysErrorReason of the error's code; empty when it carries none.
AnsiString ErrorReason(const std::exception& e);

} // namespace rtl
