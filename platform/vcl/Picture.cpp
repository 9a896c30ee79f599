#include "Picture.h"

#include "AnsiText.h"
#include "Files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace vcl {

QPixmap LoadPicture(const rtl::AnsiString& fileName) {
    const rtl::AnsiString ext = rtl::LowerCase(rtl::ExtractFileExt(fileName));
    const char* format = nullptr;
    if (ext == ".jpg" || ext == ".jpeg")
        format = "jpeg";
    else if (ext == ".bmp" || ext == ".png" || ext == ".gif")
        format = ext.c_str() + 1;
    else
        throw EInvalidGraphic(rtl::FormatMessage("Unknown picture file extension (%s)", {ext}));

    const std::string bytes = rtl::ReadFileBytes(fileName);
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The extension decides, as it does for the platform's picture: a PNG named .jpg is a bad JPEG.
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        throw EInvalidGraphic(
            rtl::FormatMessage("\"%s\" is not a valid %s picture", {fileName, rtl::UpperCase(format)}));
    return QPixmap::fromImage(image);
}

} // namespace vcl
