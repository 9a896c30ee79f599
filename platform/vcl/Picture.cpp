#include "vcl/Picture.h"

#include "rtl/AnsiText.h"
#include "rtl/Files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace vcl {

namespace {

// Pictures are decoded to at most this many pixels when no box says how large they are shown: the
// decoded image stays far below the reader's allocation limit (and 1 GiB) whatever the file says.
constexpr qint64 kMaxPixels = 25'000'000;

} // namespace

QPixmap LoadPicture(const rtl::AnsiString& fileName) {
    return LoadPicture(rtl::NativePath(fileName), fileName, QSize());
}

QPixmap LoadPicture(const std::filesystem::path& path, const rtl::AnsiString& fileName, QSize box) {
    const rtl::AnsiString ext = rtl::LowerCase(rtl::ExtractFileExt(fileName));
    const char* format = nullptr;
    if (ext == ".jpg" || ext == ".jpeg")
        format = "jpeg";
    else if (ext == ".bmp" || ext == ".png" || ext == ".gif")
        format = ext.c_str() + 1;
    else
        throw EInvalidGraphic(rtl::FormatMessage("Unknown picture file extension (%s)", {ext}));

    const std::string bytes = rtl::ReadFileBytes(path, fileName);
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The extension decides, as it does for the platform's picture: a PNG named .jpg is a bad JPEG.
    reader.setAutoDetectImageFormat(false);
    // A large picture is decoded no larger than it is shown (a JPEG then decodes at a fraction of its
    // size), so a photo of 6000 x 6000 pixels neither fails the reader's memory limit nor fills memory.
    const QSize full = reader.size();
    if (full.isValid()) {
        QSize target = full;
        if (box.isValid() && !box.isEmpty() && (full.width() > box.width() || full.height() > box.height()))
            target = full.scaled(box, Qt::KeepAspectRatioByExpanding).boundedTo(full);
        const qint64 pixels = qint64{target.width()} * target.height();
        if (pixels > kMaxPixels)
            target = full.scaled(QSize(5000, 5000), Qt::KeepAspectRatio);
        if (target != full)
            reader.setScaledSize(target.expandedTo(QSize(1, 1)));
    }
    const QImage image = reader.read();
    if (image.isNull())
        throw EInvalidGraphic(
            rtl::FormatMessage("\"%s\" is not a valid %s picture", {fileName, rtl::UpperCase(format)}));
    return QPixmap::fromImage(image);
}

} // namespace vcl
