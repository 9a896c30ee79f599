#include "qttext/QtText.h"

#include "rtl/GbkText.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace {

// GBK bytes and the text Qt sees: both directions where the text round-trips, one where it cannot.
TEST(QtText, ConvertsAtTheQtBoundary) {
    using namespace std::string_literals;
    struct Case {
        std::string gbk;
        QString text;
    };
    const Case roundTrips[] = {
        {rtl::Utf8ToGbk("材质 A/B"), QString::fromUtf8("材质 A/B")},
        {""s, QString()},
        {"a\0b"s, QString::fromUtf8("a\0b", 3)}, // a NUL byte is text, not the end
        {"\x80"s, QString(QChar(0x20AC))},       // code page 936's euro sign
    };
    for (const Case& c : roundTrips) {
        EXPECT_EQ(vcl::ToQString(c.gbk), c.text) << c.text.toStdString();
        EXPECT_EQ(vcl::FromQString(c.text), c.gbk) << c.text.toStdString();
    }
    EXPECT_EQ(vcl::FromQString(QString::fromUtf8("板\xF0\x9F\x98\x80")), rtl::Utf8ToGbk("板?"));
    EXPECT_EQ(vcl::ToQString("\xFF"), QString(QChar(0xFFFD)));
}

// File names are no GBK texts: every name the system has, the ones GBK cannot spell and a Linux name holding
// a backslash among them, becomes the path the system knows and comes back as the same text.
TEST(QtText, FileNamesGoStraightToPathsAndBack) {
    const QString names[] = {QStringLiteral("/tmp/标签.fp3"),
                             QString::fromUtf8("/tmp/标签\xF0\x9F\x98\x80.fp3"),
                             QStringLiteral("/tmp/甲\\乙.fp3"), QString()};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const std::filesystem::path path = vcl::NativeFilePath(name);
        const std::u8string utf8 = path.u8string();
        EXPECT_EQ(std::string(utf8.begin(), utf8.end()), name.toStdString());
        EXPECT_EQ(vcl::FilePathText(path), name);
    }
}

} // namespace
