#include "Picture.h"

#include "Files.h"
#include "GbkText.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

std::string encoded(const char* format) {
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

} // namespace

TEST(LoadPicture, ExtensionDecidesAndErrorsNameTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("vcl_picture_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const rtl::AnsiString base = rtl::GbkPathFromNative(dir) + "\\";
    const rtl::AnsiString jpg = base + rtl::Utf8ToGbk("木纹.JPG");
    rtl::WriteFileAtomically(jpg, encoded("JPEG"));
    EXPECT_EQ(vcl::LoadPicture(jpg).size(), QSize(5, 3));

    rtl::WriteFileAtomically(base + "png.jpg", encoded("PNG")); // a PNG dressed as a JPEG
    EXPECT_THROW(vcl::LoadPicture(base + "png.jpg"), vcl::EInvalidGraphic);
    rtl::WriteFileAtomically(base + "text.jpg", "hello");
    try {
        vcl::LoadPicture(base + "text.jpg");
        ADD_FAILURE();
    } catch (const vcl::EInvalidGraphic& e) {
        EXPECT_NE(e.Message().find("text.jpg"), std::string::npos);
    }
    EXPECT_THROW(vcl::LoadPicture(base + "missing.jpg"), rtl::EFOpenError);
    EXPECT_THROW(vcl::LoadPicture(base + "file.xyz"), vcl::EInvalidGraphic);
    std::filesystem::remove_all(dir);
}
