/*
 * Drives veltrin::runExportCommand in-process on fixture labels and on label XML that the tests
 * build or damage, with its two text streams captured as strings, and checks the exit status, the
 * messages and the files left on disk. The statuses seen are 0 for written, 2 for a refused
 * command line or output name, 1 for a file that cannot be read or written, and 3 for output
 * written with pages or objects not drawn as stored. Several tests compare sorted folder listings
 * afterwards to show that no partial or extra file remains. Two tests run the export in a child
 * process under a file size or address-space limit, so the exhaustion stays out of the test
 * process.
 */
#include "ExportCommand.h"
#include "testsupport/QtTempDir.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString fixture(const char* name) {
    return testsupport::QtTestDataFile(name);
}

struct Outcome {
    int code;
    QString out, err;
};

// Each run gets fresh strings, so one test's messages never carry over into another's Outcome.
Outcome run(const QStringList& args) {
    QString out, err;
    QTextStream o(&out), e(&err);
    int code = veltrin::runExportCommand(args, o, e);
    return {code, out, err};
}

QByteArray readAll(const QString& path) {
    return QByteArray::fromStdString(testsupport::ReadWholeFile(path.toStdString()));
}

void writeAll(const QString& path, const QByteArray& bytes) {
    testsupport::WriteWholeFile(path.toStdString(), bytes.toStdString());
}

// The three-label fixture with page `page` (1-based) naming template page `source` instead of page 0.
QByteArray withPageSource(int page, const char* source) {
    // The three-label fixture stores each page as a "<page0>" element naming template page 0.
    QByteArray bytes = readAll(fixture("b-three-labels.fp3"));
    // Starting at -1 makes the first search begin at offset 0; after `page` passes, `at` holds the
    // page-th "<page0>", e.g. the second one for page 2.
    qsizetype at = -1;
    for (int i = 0; i < page; ++i)
        at = bytes.indexOf("<page0>", at + 1);
    // The closing tag is replaced first, because the opening tag's replacement changes length and
    // would shift every later offset: with source "999", "<page0>" (7 bytes) becomes "<page999>"
    // (9 bytes).
    qsizetype close = bytes.indexOf("</page0>", at);
    bytes.replace(close, 8, QByteArray("</page") + source + ">");
    bytes.replace(at, 7, QByteArray("<page") + source + ">");
    return bytes;
}

// The three-label fixture with page 3's band closed by a wrong tag.
QByteArray withDamagedThirdPage() {
    QByteArray bytes = readAll(fixture("b-three-labels.fp3"));
    // Three searches, each starting just past the previous hit, land on the third page's
    // "<page0>".
    qsizetype at = bytes.indexOf("<page0>");
    at = bytes.indexOf("<page0>", at + 1);
    at = bytes.indexOf("<page0>", at + 1);
    // "</bX>" has the same 5 bytes as "</b1>", so only the third page's band is left without its
    // matching close.
    qsizetype close = bytes.indexOf("</b1>", at);
    bytes.replace(close, 5, "</bX>");
    return bytes;
}

// Sorted names make the listing comparisons independent of the order the file system returns
// entries in.
QStringList names(const QString& dir) {
    QStringList out;
    for (const std::string& name : testsupport::SortedNames(dir.toStdString()))
        out << QString::fromStdString(name);
    return out;
}

} // namespace

TEST(ExportCommand, WritesThePdfAndNamesIt) {
    const testsupport::QtTempDir dir;
    // A Chinese output name checks that the path printed on standard output is the one that was
    // written.
    QString pdf = dir.filePath(QStringLiteral("标签.pdf"));
    Outcome r = run({QStringLiteral("--export"), QStringLiteral("pdf"), fixture("b-three-labels.fp3"), pdf});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(r.out.contains(pdf));
}

// The export works on the system's own names: a name GBK cannot spell is read and written as it is, and
// the file its lossy spelling ("?") names is neither read nor written.
TEST(ExportCommand, NamesGbkCannotSpellAreTakenAsTheyAre) {
    const testsupport::QtTempDir dir;
    // A character GBK cannot spell; "dir?" and "标签?.fp3" are the names its lossy spelling gives.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    ASSERT_TRUE(QDir(dir.qPath()).mkdir(QStringLiteral("dir") + emoji));
    ASSERT_TRUE(QDir(dir.qPath()).mkdir(QStringLiteral("dir?")));
    const QString label = dir.filePath(QStringLiteral("dir%1/标签%1.fp3").arg(emoji));
    ASSERT_TRUE(QFile::copy(fixture("b-three-labels.fp3"), label));
    // A decoy at the lossy name: were the export to open it, it would fail on the non-label bytes.
    writeAll(dir.filePath(QStringLiteral("dir?/标签?.fp3")), "not a label");
    // Both the vector and the image path are taken through the same unspellable folder and file
    // names.
    for (const char* format : {"pdf", "png"}) {
        const QString output = dir.filePath(QStringLiteral("dir%1/输出%1.%2").arg(emoji, format));
        Outcome r = run({QStringLiteral("--export"), QString::fromLatin1(format), label, output});
        EXPECT_EQ(r.code, 0) << format << ' ' << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("dir%1/输出%1").arg(emoji))) << r.out.toStdString();
    }
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("dir%1/输出%1.pdf").arg(emoji))));
    // Without --pages the three-label fixture gives three images, each named with a _N suffix
    // before the extension.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("dir%1/输出%1_3.png").arg(emoji))));
    // The decoy folder still holds only the decoy, so nothing was written under the lossy name.
    EXPECT_EQ(names(dir.filePath(QStringLiteral("dir?"))), QStringList{QStringLiteral("标签?.fp3")});
}

TEST(ExportCommand, ImagesHonourDpiAndPages) {
    const testsupport::QtTempDir dir;
    QString png = dir.filePath(QStringLiteral("label.png"));
    // The format name is given in capitals, so it is matched without regard to case.
    Outcome r = run({QStringLiteral("--export"), QStringLiteral("PNG"), QStringLiteral("--dpi"),
                     QStringLiteral("203"), QStringLiteral("--pages"), QStringLiteral("2-3"),
                     fixture("e-three-labels-gzip.fp3"), png});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QImage second(dir.filePath(QStringLiteral("label_2.png")));
    // A 60 mm label at 203 dpi is 60 / 25.4 × 203 ≈ 479.5, rounded to 480 pixels.
    EXPECT_EQ(second.width(), 480);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("label_3.png"))));
    // Pages outside the range 2-3 are not written at all.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("label_1.png"))));
}

TEST(ExportCommand, BadInputGivesAClearMessageAndNonZeroExit) {
    const testsupport::QtTempDir dir;
    QString out = dir.filePath(QStringLiteral("x.pdf"));
    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    // Malformed or out-of-range arguments give status 2; a missing, truncated or folder input, or
    // an output folder that cannot be created, gives status 1.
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
        {{"--export", "pdf", "--dpi", "nan", fixture("a-single-label.fp3"), out}, 2, "分辨率无效"},
        {{"--export", "pdf", "--dpi", "inf", fixture("a-single-label.fp3"), out}, 2, "分辨率无效"},
        {{"--export", "pdf", "--pages", "3-2", fixture("b-three-labels.fp3"), out}, 2, "起始页大于结束页"},
        {{"--export", "pdf", "--pages", "5-2", fixture("b-three-labels.fp3"), out}, 2, "起始页大于结束页"},
        {{"--export", "pdf", "--pages", "2-5", fixture("b-three-labels.fp3"), out}, 2, "超出"},
        {{"--export", "pdf", dir.qPath(), out}, 1, "是文件夹"},
        {{"--export", "pdf", "--max-xml-mb", "0", fixture("a-single-label.fp3"), out}, 2, "上限无效"},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    // The output named by most cases is never created, so none of the refused commands wrote
    // anything.
    EXPECT_FALSE(QFile::exists(out));
}

TEST(ExportCommand, RecognisesTheExportMode) {
    EXPECT_TRUE(veltrin::isExportCommand({QStringLiteral("--export"), QStringLiteral("pdf")}));
    // A lone file name is not the export mode: main sends it to the preview instead.
    EXPECT_FALSE(veltrin::isExportCommand({QStringLiteral("a.fp3")}));
}

TEST(ExportCommand, AnOutputThatIsTheInputIsRefused) {
    const testsupport::QtTempDir dir;
    QString input = dir.filePath(QStringLiteral("label.fp3"));
    writeAll(input, readAll(fixture("b-three-labels.fp3")));
    QString link = dir.filePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(input, link));
    writeAll(dir.filePath(QStringLiteral("other_2.fp3")), "x");
    const QByteArray before = readAll(input);
    // The same file is refused whether it is named directly, as the page-image base for a single
    // page, or through a symbolic link that resolves to the input.
    for (const QStringList& args : {QStringList{"--export", "pdf", input, input},
                                    QStringList{"--export", "png", "--pages", "1", input, input},
                                    QStringList{"--export", "pdf", input, link}}) {
        Outcome r = run(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("就是标签文件本身"))) << r.err.toStdString();
    }
    // The refusal leaves the label file's bytes untouched.
    EXPECT_EQ(readAll(input), before);
}

TEST(ExportCommand, FailedWritesLeaveEveryExistingOutputAsItWas) {
    const testsupport::QtTempDir dir;
    // A read-only output is refused by name and keeps its bytes.
    QString locked = dir.filePath(QStringLiteral("locked.png"));
    writeAll(locked, "old picture");
    ::chmod(locked.toLocal8Bit().constData(), 0444);
    Outcome r =
        run({QStringLiteral("--export"), QStringLiteral("png"), fixture("a-single-label.fp3"), locked});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(locked)) << r.err.toStdString();
    EXPECT_EQ(readAll(locked), "old picture");

    // Page 3 cannot be read: no image of pages 1 and 2 is left behind, an older page 1 stays.
    QString damaged = dir.filePath(QStringLiteral("damaged.fp3"));
    // Only page 3 is damaged, so pages 1 and 2 could be drawn before the failure is found.
    writeAll(damaged, withDamagedThirdPage());
    QDir(dir.qPath()).mkdir(QStringLiteral("out"));
    QString png = dir.filePath(QStringLiteral("out/label.png"));
    // An older image under the same name page 1 would get checks that a failed export does not
    // replace it.
    writeAll(dir.filePath(QStringLiteral("out/label_1.png")), "older page 1");
    r = run({QStringLiteral("--export"), QStringLiteral("png"), QStringLiteral("--dpi"), QStringLiteral("96"),
             damaged, png});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("damaged.fp3"))) << r.err.toStdString();
    // Neither label_2.png nor a new label_1.png is present after the failure.
    EXPECT_EQ(names(dir.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("label_1.png")});
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("out/label_1.png"))), "older page 1");
}

// A disk that fills up while the PDF is written, simulated by a file size limit in a child process.
TEST(ExportCommand, AFullDiskExitsNonZeroAndKeepsTheOldPdf) {
    const testsupport::QtTempDir dir;
    QString pdf = dir.filePath(QStringLiteral("order.pdf"));
    writeAll(pdf, "old pdf");
    // The child may write at most 8192 bytes to any one file, and this fixture's PDF needs more.
    const int status = testsupport::RunWithFileSizeLimit(8192, [&] {
        Outcome r =
            run({QStringLiteral("--export"), QStringLiteral("pdf"), fixture("c-picture-cache-gbk.fp3"), pdf});
        // The child reports success only for status 1, the PDF named in the message, and nothing
        // printed as written.
        bool honest = r.code == 1 && r.err.contains(pdf) && r.out.isEmpty();
        if (!honest)
            fprintf(stderr, "code %d: %s\n", r.code, r.err.toUtf8().constData());
        return honest ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readAll(pdf), "old pdf");
    // The old PDF keeps its bytes and no temporary file remains beside it.
    EXPECT_EQ(names(dir.qPath()), QStringList{QStringLiteral("order.pdf")});
}

TEST(ExportCommand, APageWithoutItsTemplateIsExportedBlankWithAWarning) {
    const testsupport::QtTempDir dir;
    struct Case {
        int page;
        // 60 mm at 96 dpi is 60 / 25.4 × 96 ≈ 226.8, giving 227; A4's 210 mm gives 793.7, giving
        // 794.
        int expectedWidth; // of the blank page's image at 96 dpi
    };
    // Page 2 takes the size of page 1 (60 x 40 mm); a first page has none before it and is A4.
    for (Case c : {Case{2, 227}, Case{1, 794}}) {
        QString input = dir.filePath(QStringLiteral("hostile%1.fp3").arg(c.page));
        // Template page 999 does not exist in the fixture, so the chosen page has no content to
        // draw.
        writeAll(input, withPageSource(c.page, "999"));
        QString png = dir.filePath(QStringLiteral("p%1.png").arg(c.page));
        Outcome r = run({QStringLiteral("--export"), QStringLiteral("png"), QStringLiteral("--dpi"),
                         QStringLiteral("96"), input, png});
        // Written, with the page that lost its content named and a status of its own.
        ASSERT_EQ(r.code, 3) << r.err.toStdString();
        // The warning names the page, the missing template number and the blank page put in its
        // place.
        EXPECT_TRUE(r.err.contains(QStringLiteral("第 %1 页").arg(c.page))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("999"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("空白页"))) << r.err.toStdString();
        for (int page = 1; page <= 3; ++page) {
            QImage image(dir.filePath(QStringLiteral("p%1_%2.png").arg(c.page).arg(page)));
            ASSERT_FALSE(image.isNull()) << page;
            EXPECT_EQ(image.width(), page == c.page ? c.expectedWidth : 227) << page;
            if (page == c.page) {
                QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
                int darkest = 255;
                // The darkest grey value over every pixel stays 255 only if the page is pure
                // white.
                for (int y = 0; y < gray.height(); ++y)
                    for (int x = 0; x < gray.width(); ++x)
                        darkest = std::min(darkest, qGray(gray.pixel(x, y)));
                EXPECT_EQ(darkest, 255) << "the blank page has ink";
            }
        }
        // The PDF export counts the blank page the same way and also ends with status 3.
        Outcome pdf = run({QStringLiteral("--export"), QStringLiteral("pdf"), input,
                           dir.filePath(QStringLiteral("p%1.pdf").arg(c.page))});
        EXPECT_EQ(pdf.code, 3) << pdf.err.toStdString();
    }
}

// Images are one file per page however often a page is named; a folder is no output name; a file that
// could not be drawn whole is written and says so with its own status.
TEST(ExportCommand, PagesFoldersAndObjectsThatCannotBeDrawn) {
    const testsupport::QtTempDir dir;
    const QString labels = fixture("b-three-labels.fp3");
    Outcome once =
        run({"--export", "png", "--dpi", "50", "--pages", "1,1,1", labels, dir.filePath("one.png")});
    EXPECT_EQ(once.code, 0) << once.err.toStdString();
    EXPECT_EQ(once.out.trimmed(), dir.filePath("one.png"));
    Outcome twice =
        run({"--export", "png", "--dpi", "50", "--pages", "2,1-2,2", labels, dir.filePath("two.png")});
    EXPECT_EQ(twice.code, 0) << twice.err.toStdString();
    // Output files follow the order in which pages are first named: 2, then 1.
    EXPECT_EQ(twice.out.split('\n', Qt::SkipEmptyParts),
              (QStringList{dir.filePath("two_2.png"), dir.filePath("two_1.png")}));

    QDir(dir.qPath()).mkdir(QStringLiteral("sub"));
    for (const QString& folder :
         {dir.filePath("sub"), dir.filePath("sub") + "/", dir.filePath("new") + "/"}) {
        Outcome r = run({"--export", "png", labels, folder});
        EXPECT_EQ(r.code, 2) << folder.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("是文件夹"))) << r.err.toStdString();
    }
    // The refused runs leave nothing inside the existing folder.
    EXPECT_TRUE(QDir(dir.filePath("sub")).isEmpty());

    const QString empty = dir.filePath("empty.fp3");
    // A zero-byte label is reported as an empty file with status 1, not as damaged XML.
    writeAll(empty, {});
    Outcome r = run({"--export", "pdf", empty, dir.filePath("empty.pdf")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("文件是空的"))) << r.err.toStdString();

    const QString strange = dir.filePath("strange.fp3");
    // Page 1's memo holds three lines in a 20-unit-high box, so its text overflows; page 2 holds a
    // view type the drawing does not know.
    writeAll(strange,
             "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
             "<TfrxReportPage><TfrxMemoView Name=\"Note\" Width=\"60\" Height=\"20\" "
             "Text=\"first&#13;&#10;second&#13;&#10;third\"/></TfrxReportPage>"
             "<TfrxReportPage><TfrxFancyView Width=\"9\"/></TfrxReportPage>"
             "</previewpages></preparedreport>");
    r = run({"--export", "pdf", strange, dir.filePath("strange.pdf")});
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("第 2 页"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("TfrxFancyView"))) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("警告：第 1 页：对象 Note 的文字超出了它的框，有一部分没有显示出来")))
        << r.err.toStdString();
    // Objects that could not be drawn still leave the PDF written.
    EXPECT_TRUE(QFile::exists(dir.filePath("strange.pdf")));
}

#if !defined(__SANITIZE_ADDRESS__) // the address sanitizer cannot run under an address-space limit
// Memory running out while a file is read is a message, not std::bad_alloc or a crash.
TEST(ExportCommand, RunningOutOfMemoryIsAClearMessage) {
    const testsupport::QtTempDir dir;
    QString input = dir.filePath(QStringLiteral("big.fp3"));
    // 64 MiB of text in one memo, far more than the room the child leaves itself.
    QByteArray text(64 << 20, 'x');
    writeAll(input,
             "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
             "<TfrxReportPage><TfrxMemoView Text=\"" +
                 text + "\"/></TfrxReportPage></previewpages></preparedreport>");
    QString pdf = dir.filePath(QStringLiteral("big.pdf"));
    const int status = testsupport::RunInChild([&] {
        long pages = 0;
        // The first field of statm is the process's current total size in pages.
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1)
            return 3;
        std::fclose(statm);
        // The address-space limit is the current size plus 32 MiB, e.g. 10,000 pages of 4096 bytes
        // give about 41 MiB, so the limit is about 73 MiB.
        rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(32) << 20);
        rlimit limit{room, room};
        setrlimit(RLIMIT_AS, &limit);
        Outcome r = run({QStringLiteral("--export"), QStringLiteral("pdf"), input, pdf});
        // Only status 1 with the out-of-memory message counts; a crash or an uncaught exception
        // changes the child's status.
        bool clear = r.code == 1 && r.err.contains(QStringLiteral("内存不足"));
        if (!clear)
            fprintf(stderr, "code %d: %s\n", r.code, r.err.toUtf8().constData());
        return clear ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    // The failed read leaves no PDF behind.
    EXPECT_FALSE(QFile::exists(pdf));
}
#endif

// A code its data cannot make is an object not drawn: named with its page, status 3, and its place left
// empty instead of carrying the encoder's English words.
TEST(ExportCommand, BarcodesThatCannotBeEncodedAreNotDrawn) {
    const testsupport::QtTempDir dir;
    struct Case {
        const char* view;
        const char* type;
        QByteArray text;
    };
    // Each text holds characters its code type cannot encode, or, for the two 2-D codes, more data
    // than one symbol can hold.
    const Case cases[] = {
        {"TfrxBarCodeView", "bcCodeEAN13", "69012A4567892"},
        {"TfrxBarCodeView", "bcCodeEAN8", "12B4567"},
        {"TfrxBarCodeView", "bcCodeUPC_A", "03600O291452"},
        {"TfrxBarCodeView", "bcCode_2_5_interleaved", "12AB"},
        {"TfrxBarCodeView", "bcCodeMSI", "12-34"},
        {"TfrxBarCodeView", "bcCodePostNet", "ABCDE"},
        {"TfrxBarCodeView", "bcCode39", "AB~CD"},
        {"TfrxBarcode2DView", "bcCodeQR", QByteArray(8000, '7')},
        {"TfrxBarcode2DView", "bcCodeDataMatrix", QByteArray(4000, '7')},
    };
    QByteArray objects;
    int top = 5;
    for (const Case& c : cases) {
        // Objects are stacked 50 units apart from top 5, and each is named by its top: Code5,
        // Code55, Code105 and so on.
        objects += QByteArray("<") + c.view + " Name=\"Code" + QByteArray::number(top) +
                   "\" Left=\"5\" Top=\"" + QByteArray::number(top) +
                   "\" Width=\"200\" Height=\"40\" BarType=\"" + c.type + "\" Text=\"" + c.text + "\"/>";
        top += 50;
    }
    const QString input = dir.filePath("codes.fp3");
    writeAll(input,
             "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
             "<TfrxReportPage PaperWidth=\"80\" PaperHeight=\"140\">" +
                 objects + "</TfrxReportPage></previewpages></preparedreport>");
    const QString png = dir.filePath("codes.png");
    Outcome r = run({"--export", "png", "--dpi", "96", input, png});
    ASSERT_EQ(r.code, 3) << r.err.toStdString();
    top = 5;
    // The same top sequence rebuilds each object's name for the message it should get.
    for (const Case& c : cases) {
        EXPECT_TRUE(
            r.err.contains(QStringLiteral("第 1 页：对象 Code%1 的条码无法按它的数据编码，未画出").arg(top)))
            << c.type << "\n"
            << r.err.toStdString();
        top += 50;
    }
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y) | 0xff000000u, 0xffffffffu) << "ink at " << x << "," << y;
    // The PDF export reports the same undrawable codes with status 3.
    EXPECT_EQ(run({"--export", "pdf", input, dir.filePath("codes.pdf")}).code, 3);
}

// A page whose paper size no sheet can have is drawn at the default size and counted as not drawn as written.
TEST(ExportCommand, APaperSizeNoSheetCanHaveIsWarnedWithStatusThree) {
    const testsupport::QtTempDir dir;
    const QString input = dir.filePath("sheet.fp3");
    // A negative width and a height of 1e308 mm are both sizes no sheet can take.
    writeAll(input,
             "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
             "<TfrxReportPage PaperWidth=\"-60\" PaperHeight=\"1e308\"/></previewpages></preparedreport>");
    Outcome r = run({"--export", "png", "--dpi", "20", input, dir.filePath("sheet.png")});
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    // Width and height each get a warning of their own, quoting the value as it was written in the
    // file.
    EXPECT_TRUE(r.err.contains(QStringLiteral("警告：第 1 页：纸张宽度 -60 毫米无法画出")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("警告：第 1 页：纸张高度 1e308 毫米无法画出")))
        << r.err.toStdString();
    EXPECT_EQ(QImage(dir.filePath("sheet.png")).width(), 165); // A4's 210 mm at 20 dpi
}
