#pragma once
// GBK text as a QString and back: the one bridge between the library's 8-bit text and Qt, used by the
// widgets and the report engine alike. QtCore only, so the engine converts without the widget layer; the
// names stay those of the Qt glue (vcl) that every caller already spells.

#include "rtl/RtlTypes.h"

#include <QString>

#include <string_view>

namespace vcl {

// Bytes GBK does not define become U+FFFD; characters GBK cannot hold become '?'.
QString ToQString(std::string_view gbk);
rtl::AnsiString FromQString(const QString& s);

} // namespace vcl
