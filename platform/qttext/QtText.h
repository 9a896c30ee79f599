#pragma once
// GBK text as a QString and back: the one bridge between the library's 8-bit text and Qt, used by the
// widgets and the report engine alike. QtCore only, so the engine converts without the widget layer; the
// names stay those of the Qt glue (vcl) that every caller already spells.

#include "rtl/RtlTypes.h"

#include <QString>

#include <filesystem>
#include <string_view>

namespace vcl {

// Bytes GBK does not define become U+FFFD; characters GBK cannot hold become '?'.
QString ToQString(std::string_view gbk);
rtl::AnsiString FromQString(const QString& s);

// A file name as the toolkit gives it (a dialog, a drop, the command line) as the system's path, and back:
// exact both ways for any name the system has, whether GBK can spell it or not (UTF-16 on Windows, the
// file-name bytes elsewhere). Never through GBK, and never through a narrow string on Windows.
std::filesystem::path NativeFilePath(const QString& file);
QString FilePathText(const std::filesystem::path& path);

} // namespace vcl
