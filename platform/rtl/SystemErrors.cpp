/*
 * Turns an operating-system error code into the GBK text users read. A switch maps the common
 * codes to a fixed Chinese phrase, which is followed by the system's own message in full-width
 * brackets. Any other code gets the code number followed by the system's message. Exceptions other
 * than rtl::Exception are treated as carrying no code.
 */
#include "rtl/SystemErrors.h"

#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"

#include <cerrno>
#include <string>

namespace rtl {

const char* ChineseReasonUtf8(int errorCode) {
    switch (errorCode) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return "磁盘空间已满";
    case EACCES:
    case EPERM:
        return "没有权限";
    case EROFS:
        return "文件系统只读";
    case ENOENT:
        return "文件或文件夹不存在";
    case ENOTDIR:
        return "不是文件夹";
    case EISDIR:
        return "这是一个文件夹";
    case ENAMETOOLONG:
        return "文件名太长";
    case EMFILE:
    case ENFILE:
        return "打开的文件太多";
    case EFBIG:
        return "文件太大";
    case ELOOP:
        return "符号链接形成循环";
    case EINVAL:
        return "不是普通文件";
    case EILSEQ:
        return "名称含有系统代码页（GBK）无法表示的字符";
    case EIO:
        return "磁盘读写出错";
    case EBUSY:
    case ETXTBSY:
        return "文件正被占用";
    default:
        return nullptr;
    }
}

AnsiString SysErrorReason(int errorCode) {
    const AnsiString system = SysErrorMessage(errorCode);
    if (const char* words = ChineseReasonUtf8(errorCode))
        return Utf8ToGbk(words) + Utf8ToGbk("（") + system + Utf8ToGbk("）");
    // A code outside the table, say 61, gets the converted prefix for 61 followed directly by the
    // system's text, with no brackets.
    return Utf8ToGbk("系统错误 " + std::to_string(errorCode) + "：") + system;
}

int OsErrorOf(const std::exception& e) {
    const auto* error = dynamic_cast<const Exception*>(&e);
    return error ? error->OsError() : 0;
}

AnsiString ErrorReason(const std::exception& e) {
    const int code = OsErrorOf(e);
    return code != 0 ? SysErrorReason(code) : AnsiString();
}

} // namespace rtl
