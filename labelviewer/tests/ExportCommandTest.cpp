#include "ExportCommand.h"

#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

QString fixture(const char* name) {
    const char* source = std::getenv("QUORL_SOURCE_DIR");
    const std::filesystem::path root =
        source ? std::filesystem::path(source)
               : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    return QString::fromStdString((root / "platform" / "report" / "tests" / "data" / name).string());
}

struct Outcome {
    int code;
    QString out, err;
};

Outcome run(const QStringList& args) {
    QString out, err;
    QTextStream o(&out), e(&err);
    int code = veltrin::runExportCommand(args, o, e);
    return {code, out, err};
}

} // namespace

TEST(ExportCommand, WritesThePdfAndNamesIt) {
    QTemporaryDir dir;
    QString pdf = dir.filePath(QStringLiteral("标签.pdf"));
    Outcome r = run({QStringLiteral("--export"), QStringLiteral("pdf"), fixture("b-three-labels.fp3"), pdf});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(r.out.contains(pdf));
}

TEST(ExportCommand, ImagesHonourDpiAndPages) {
    QTemporaryDir dir;
    QString png = dir.filePath(QStringLiteral("label.png"));
    Outcome r = run({QStringLiteral("--export"), QStringLiteral("PNG"), QStringLiteral("--dpi"),
                     QStringLiteral("203"), QStringLiteral("--pages"), QStringLiteral("2-3"),
                     fixture("e-three-labels-gzip.fp3"), png});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QImage second(dir.filePath(QStringLiteral("label_2.png")));
    EXPECT_EQ(second.width(), 480);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("label_3.png"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("label_1.png"))));
}

TEST(ExportCommand, BadInputGivesAClearMessageAndNonZeroExit) {
    QTemporaryDir dir;
    QString out = dir.filePath(QStringLiteral("x.pdf"));
    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"--export", "tiff", fixture("a-single-label.fp3"), out}, 2, "不支持的导出格式"},
        {{"--export", "pdf", "--dpi", "abc", fixture("a-single-label.fp3"), out}, 2, "分辨率无效"},
        {{"--export", "pdf", "--pages", "5", fixture("a-single-label.fp3"), out}, 2, "超出"},
        {{"--export", "pdf", fixture("a-single-label.fp3")}, 2, "用法"},
        {{"--export"}, 2, "缺少导出格式"},
        {{"--export", "pdf", "--bogus", fixture("a-single-label.fp3"), out}, 2, "未知的选项"},
        {{"--export", "pdf", dir.filePath("none.fp3"), out}, 1, "标签文件不存在"},
        {{"--export", "pdf", fixture("f-truncated.fp3"), out}, 1, "不完整"},
        {{"--export", "png", fixture("a-single-label.fp3"), dir.filePath("no/such/dir/x.png")},
         1,
         "Cannot create file"},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(out));
}

TEST(ExportCommand, RecognisesTheExportMode) {
    EXPECT_TRUE(veltrin::isExportCommand({QStringLiteral("--export"), QStringLiteral("pdf")}));
    EXPECT_FALSE(veltrin::isExportCommand({QStringLiteral("a.fp3")}));
}
