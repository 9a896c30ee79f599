#include "qttext/QtText.h"

#include "rtl/GbkText.h"

namespace vcl {

QString ToQString(std::string_view gbk) {
    const std::string utf8 = rtl::GbkToUtf8(gbk);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

rtl::AnsiString FromQString(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return rtl::Utf8ToGbk(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

} // namespace vcl
