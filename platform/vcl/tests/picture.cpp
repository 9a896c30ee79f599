#include "vcl/Picture.h"

#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "testsupport/TestSupport.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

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
    const testsupport::TempDir dir("vcl_picture");
    const rtl::AnsiString base = rtl::GbkPathFromNative(dir.path()) + "\\";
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
}

// A camera's photo is larger than the image reader's memory limit: it is decoded scaled to the box it is
// shown in, or to a bounded size without one, and stays a valid picture.
TEST(LoadPicture, LargePicturesAreDecodedScaledDown) {
    const testsupport::TempDir dir("vcl_picture_big");
    const auto file = dir / "photo.jpg";
    {
        // In colour: decoded whole it would take 144 MB, past the reader's limit of 128 MB.
        QImage photo(6000, 6000, QImage::Format_RGB888);
        photo.fill(QColor(150, 100, 60));
        ASSERT_TRUE(photo.save(QString::fromStdString(file.string()), "JPEG", 50));
    }
    const rtl::AnsiString name = rtl::GbkPathFromNative(file);
    const struct {
        QSize box;
        QSize expected;
    } cases[] = {
        {QSize(157, 128), QSize(157, 157)}, // covers the box, keeping the shape
        {QSize(300, 100), QSize(300, 300)},
        {QSize(), QSize(5000, 5000)}, // no box: bounded all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.width());
        EXPECT_EQ(vcl::LoadPicture(file, name, c.box).size(), c.expected);
    }
    EXPECT_EQ(vcl::LoadPicture(name).size(), QSize(5000, 5000));
    // A small picture keeps its size in a large box.
    const auto small = dir / "small.jpg";
    ASSERT_TRUE(QImage(8, 6, QImage::Format_RGB32).save(QString::fromStdString(small.string()), "JPEG"));
    EXPECT_EQ(vcl::LoadPicture(small, rtl::GbkPathFromNative(small), QSize(157, 128)).size(), QSize(8, 6));
}
