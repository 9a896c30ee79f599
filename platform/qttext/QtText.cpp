/*
 * Converts between the library's GBK byte strings and QString by way of UTF-8. It also converts
 * between Qt file-name text and std::filesystem paths without passing through GBK, choosing at
 * compile time how the path stores its characters.
 */
#include "qttext/QtText.h"

#include "rtl/GbkText.h"

#include <QFile>

#include <type_traits>

namespace vcl {

namespace {

// True where paths hold wchar_t, as on Windows, so the QString's UTF-16 goes in as is; elsewhere
// Qt's file-name encoding makes the bytes.
constexpr bool kWideFileNames = std::is_same_v<std::filesystem::path::value_type, wchar_t>;

} // namespace

QString ToQString(std::string_view gbk) {
    const std::string utf8 = rtl::GbkToUtf8(gbk);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

rtl::AnsiString FromQString(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return rtl::Utf8ToGbk(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

std::filesystem::path NativeFilePath(const QString& file) {
    if constexpr (kWideFileNames)
        return std::filesystem::path(file.toStdWString());
    else
        return std::filesystem::path(QFile::encodeName(file).toStdString());
}

QString FilePathText(const std::filesystem::path& path) {
    if constexpr (kWideFileNames)
        return QString::fromStdWString(path.wstring());
    else
        return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

} // namespace vcl
