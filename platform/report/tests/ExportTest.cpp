/*
 * Tests for exporting prepared reports and for the report operations around it. Pages are exported
 * as images, whose pixel sizes are checked, and as PDF, checked with the poppler tools. The PNG
 * writer is checked to read back exactly and to stop on a full device. Further tests cover page
 * range parsing, text search, the outline model and the preview pages' loading by GBK and native
 * names, including background reads. Oversized pages must be refused and cancelled exports must
 * leave existing files untouched.
 */
#include "TestData.h"
#include "qttext/QtText.h"
#include "report/PngWriter.h"
#include "report/PreparedReport.h"
#include "report/ReportExport.h"
#include "report/ReportRenderer.h"
#include "report/ReportSearch.h"
#include "report/frxPreviewPages.h"
#include "testsupport/QtProcess.h"
#include "testsupport/QtTempDir.h"
#include "testsupport/SystemFonts.h"

#include "report/Fp3Xml.h"
#include "rtl/Files.h"
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <random>

using namespace report;
using testsupport::ProgramOutput;

namespace {

// Takes the first `room` bytes written to it, then refuses, as a disk that fills up.
class FillingDevice : public QIODevice {
public:
    // The device opens itself write-only, so the writer can use it at once; m_room is the byte
    // budget.
    explicit FillingDevice(qint64 room) : m_room(room) { open(WriteOnly); }
    // Counts only accepted bytes; the refusal test measures a whole PNG with it to choose budgets.
    qint64 written = 0;

protected:
    // Write-only device: reading always fails.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        // A write that would pass the budget is refused whole. With room 40, written 32 and a
        // 16-byte write, 48 > 40 gives -1 and written stays 32, so written never exceeds room.
        if (written + size > m_room)
            return -1;
        written += size;
        return size;
    }

private:
    qint64 m_room;
};

} // namespace

TEST(Export, ImagesOpenWithTheRightSizePerPage) {
    const testsupport::QtTempDir dir;
    auto report = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    struct Case {
        ExportFormat format;
        const char* ext;
        double dpi;
    };
    for (Case c : {Case{ExportFormat::Png, ".png", 300}, Case{ExportFormat::Bmp, ".bmp", 203},
                   Case{ExportFormat::Jpeg, ".jpg", 96}}) {
        ExportOptions options;
        options.format = c.format;
        options.dpi = c.dpi;
        // Zero-based page indices 0 and 2; the files are numbered from one, so index 2 gives the
        // suffix _3.
        options.pages = {0, 2};
        std::filesystem::path out =
            dir.filePath(QStringLiteral("label") + QLatin1String(c.ext)).toStdString();
        auto files = exportPages(*report, out, options);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[1].filename().string(), std::string("label_3") + c.ext);
        for (const auto& file : files) {
            QImage image(QString::fromStdString(file.string()));
            ASSERT_FALSE(image.isNull()) << file;
            // The labels are 60 x 40 mm. At 300 dpi that is round(60 / 25.4 * 300) = round(708.66)
            // = 709 wide and round(472.44) = 472 high.
            EXPECT_EQ(image.width(), int(std::lround(60 / 25.4 * c.dpi)));
            EXPECT_EQ(image.height(), int(std::lround(40 / 25.4 * c.dpi)));
        }
        options.pages = {1};
        files = exportPages(*report, out, options);
        // Exporting a single page writes no page suffix.
        EXPECT_EQ(files, std::vector<std::filesystem::path>{out}); // a single page keeps the name as given
    }
}

// What is read back from the written PNG is the image that was written: every pixel, whether it has an
// alpha channel, and its resolution.
TEST(Export, PngFilesReadBackPixelForPixel) {
    // A fixed seed makes the noise, and any failure, repeat from run to run.
    std::mt19937 random(19);
    auto noise = [&](QImage image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, random() | (image.hasAlphaChannel() ? 0u : 0xff000000u));
        return image;
    };
    // Antialiased edges, a half-transparent fill and text give many colours and partly transparent
    // pixels.
    auto drawn = [](QImage image) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawRect(2, 2, image.width() - 5, image.height() - 5);
        painter.setBrush(QColor(200, 30, 30, 128));
        painter.drawEllipse(QRect(0, 0, image.width() / 2, image.height()));
        painter.drawText(QRect(0, 0, image.width(), image.height()), Qt::AlignCenter,
                         QStringLiteral("门板 123"));
        return image;
    };
    // A fully transparent image with one 2 x 1 patch of alpha 77.
    auto clear = [](QImage image) {
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(QRect(1, 1, 2, 1), QColor(10, 20, 30, 77));
        return image;
    };
    // `count` different opaque colours, the middle row holding them in the opposite order.
    auto colours = [](int count) {
        QImage image(count, 3, QImage::Format_RGB32);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < count; ++x) {
                const int c = y == 1 ? count - 1 - x : x;
                // Each colour c gets red c & 0xff and green (c >> 8) * 90, so 256 colours are red
                // 0..255 with green 0, and c = 256 adds red 0, green 90, keeping all of them
                // distinct.
                image.setPixel(x, y, qRgb(c & 0xff, (c >> 8) * 90, 33));
            }
        return image;
    };
    struct Case {
        const char* name;
        QImage image;
        // Zero leaves the image's own resolution and skips checking it. 11811 dots per metre is
        // about 300 dpi, 7992 about 203 and 3780 about 96.
        int dotsPerMeter;
    };
    const Case cases[] = {
        {"one pixel", drawn(QImage(1, 1, QImage::Format_RGB32)), 11811},
        {"odd width, drawn", drawn(QImage(331, 97, QImage::Format_RGB32)), 7992},
        // Random bytes do not compress: far more than one buffer of compressed data, so several chunks.
        {"noise over many chunks", noise(QImage(400, 300, QImage::Format_RGB32)), 3780},
        {"noise with alpha", noise(QImage(123, 77, QImage::Format_ARGB32)), 3780},
        {"premultiplied, drawn", drawn(QImage(64, 40, QImage::Format_ARGB32_Premultiplied)), 0},
        {"transparent but one pixel", clear(QImage(5, 3, QImage::Format_ARGB32)), 11811},
        {"grey", drawn(QImage(50, 20, QImage::Format_Grayscale8)), 11811},
        // The most colours a palette holds, and one more.
        {"256 colours", colours(256), 11811},
        {"257 colours", colours(257), 11811},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = c.image;
        if (c.dotsPerMeter) {
            image.setDotsPerMeterX(c.dotsPerMeter);
            image.setDotsPerMeterY(c.dotsPerMeter);
        }
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(writePng(image, buffer));
        QImage read = QImage::fromData(buffer.data(), "PNG");
        ASSERT_FALSE(read.isNull());
        // Whether an alpha channel is written must match; the writer may choose a palette or grey,
        // so pixels are compared in a common 32-bit format.
        EXPECT_EQ(read.hasAlphaChannel(), image.hasAlphaChannel());
        const QImage::Format common = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        EXPECT_EQ(read.convertToFormat(common), image.convertToFormat(common));
        if (c.dotsPerMeter) {
            EXPECT_EQ(read.dotsPerMeterX(), c.dotsPerMeter);
            EXPECT_EQ(read.dotsPerMeterY(), c.dotsPerMeter);
        }
    }
}

// An exported label is the page as drawn, and its file stays about as small as the toolkit's own writer
// makes it.
TEST(Export, PngExportIsThePageAsDrawnAndStaysSmall) {
    const testsupport::QtTempDir dir;
    auto report = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    ExportOptions options;
    options.format = ExportFormat::Png;
    options.dpi = 300;
    options.pages = {1};
    const std::filesystem::path out = dir.filePath(QStringLiteral("label.png")).toStdString();
    ASSERT_EQ(exportPages(*report, out, options).size(), 1u);
    // The page is rendered the way the export renders it, at the same 300 dpi, to give a pixel
    // reference.
    RenderContext context{report.get(), report->pageCount(), {}, RenderTarget::Export};
    const QImage drawn = renderPageImage(*report->page(1), 300, context);
    const QImage read(QString::fromStdString(out.string()));
    ASSERT_FALSE(read.isNull());
    // Exact equality: the palette file must lose nothing against the drawn image.
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), drawn);
    EXPECT_EQ(read.format(), QImage::Format_Indexed8); // black, white and greys: a palette
    EXPECT_EQ(read.dotsPerMeterX(), drawn.dotsPerMeterX());
    QBuffer toolkit;
    toolkit.open(QIODevice::WriteOnly);
    ASSERT_TRUE(drawn.save(&toolkit, "PNG"));
    // The exported file must be less than 1.3 times the size of QImage's own PNG.
    EXPECT_LT(double(std::filesystem::file_size(out)), 1.3 * double(toolkit.size()));
}

// A device that fills up part way stops the writing and says so, whichever part it refused.
TEST(Export, PngWriterStopsWhenTheDeviceRefuses) {
    // Random opaque pixels compress badly, so the writer makes many writes across the image.
    QImage image(300, 200, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random() | 0xff000000u);
    // A 1 GiB budget never fills; it only measures the full size in written.
    FillingDevice whole(qint64(1) << 30);
    ASSERT_TRUE(writePng(image, whole));
    // Budgets from nothing to one byte short of the whole file, so the refusal falls at the start,
    // early, midway and at the very end.
    for (qint64 room : {qint64(0), qint64(8), qint64(40), whole.written / 2, whole.written - 1}) {
        SCOPED_TRACE(room);
        FillingDevice device(room);
        EXPECT_FALSE(writePng(image, device));
        // Refused writes are never counted, so the device holds no more than its budget.
        EXPECT_LE(device.written, room);
    }
}

TEST(Export, PdfHasEveryPageAtLabelSizeWithSearchableText) {
    // Requires system fonts; the text check below needs real glyphs.
    QUORL_REQUIRE_SYSTEM_FONTS();
    const testsupport::QtTempDir dir;
    auto report = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    std::filesystem::path out = dir.filePath(QStringLiteral("labels.pdf")).toStdString();
    // Default options; the output is then inspected as a PDF.
    exportPages(*report, out, ExportOptions{});
    QString pdf = QString::fromStdString(out.string());
    QString info = ProgramOutput(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3")))) << info.toStdString();
    // 60 mm is 60 / 25.4 * 72 = 170.079 points and 40 mm is 113.386 points; whole-point rounding
    // would fail the pattern.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+170\\.079 x 113\\.386 pts"))))
        << "60 x 40 mm exactly, not rounded to whole points\n"
        << info.toStdString();
    // The "-" argument sends pdftotext's text to standard output, so ProgramOutput returns it.
    QString text = ProgramOutput(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const char* word : {"XS240518-07", "门板", "侧板", "背板", "暖白&胡桃", "1605010010013"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << "\n" << text.toStdString();
    // pdftoppm renders at 100 dpi into page-1.png to page-3.png; 60 mm is 60 / 25.4 * 100 = 236.2
    // pixels, hence 236 within 2.
    ProgramOutput(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), pdf,
                   dir.filePath(QStringLiteral("page"))});
    for (int i = 1; i <= 3; ++i) {
        QImage page(dir.filePath(QStringLiteral("page-%1.png").arg(i)));
        ASSERT_FALSE(page.isNull()) << i;
        EXPECT_NEAR(page.width(), 236, 2);
    }
}

TEST(Export, PageRangesAndFormatNames) {
    // One-based ranges become zero-based indices; "4-" runs to the last of the 6 pages.
    EXPECT_EQ(parsePageRange(QStringLiteral("1-3,5"), 6), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(parsePageRange(QStringLiteral("4-"), 6), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(parsePageRange(QStringLiteral(" 2 "), 6), (std::vector<int>{1}));
    // In turn: empty, below the first page, past the last of 6, reversed, not numbers, and an
    // empty item.
    for (const char* bad : {"", "0", "7", "3-2", "a-b", "1,,x"}) {
        QString why;
        EXPECT_FALSE(parsePageRange(QString::fromLatin1(bad), 6, &why)) << bad;
        EXPECT_FALSE(why.isEmpty());
    }
    // Kept as runs however long the list; images take each page once, where it first comes.
    auto repeated = parsePageRange(QStringLiteral("-,-,-,-,-,-,-,-,-,-"), 2000000);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->size(), 20000000u);
    EXPECT_EQ(repeated->runs().size(), 10u);
    // The last entry, index 19999999, is the last page, 1999999.
    EXPECT_EQ((*repeated)[19999999], 1999999);
    // Images drop repeated pages, so the ten runs collapse to one.
    EXPECT_EQ(exportedPages(ExportFormat::Png, *repeated, 2000000).runs(),
              (std::vector<PageList::Run>{{0, 1999999}}));
    // The second 1 and the second 2 are dropped: {4,1,2,3,1,0,5,2} becomes {4,1,2,3,0,5}, in
    // first-seen order.
    EXPECT_EQ(exportedPages(ExportFormat::Png, PageList{4, 1, 2, 3, 1, 0, 5, 2}, 6),
              (std::vector<int>{4, 1, 2, 3, 0, 5}));
    // PDF keeps repeats: each listed page is printed.
    EXPECT_EQ(exportedPages(ExportFormat::Pdf, PageList{1, 1}, 6), (std::vector<int>{1, 1}));
    EXPECT_EQ(exportFormatFromName(QStringLiteral("JPEG")), ExportFormat::Jpeg);
    EXPECT_EQ(exportFormatFromName(QStringLiteral("Pdf")), ExportFormat::Pdf);
    // An unknown format name gives an empty result.
    EXPECT_FALSE(exportFormatFromName(QStringLiteral("tiff")));
}

TEST(Search, FindsTextOnPagesInOrder) {
    auto report = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    // Lower-case "xs240518" finds all three bill numbers.
    auto hits = findText(*report, QStringLiteral("xs240518"));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[2].page, 2);
    EXPECT_EQ(hits[0].objectName, QStringLiteral("fxcutdataBillNo"));
    // Hit rectangles are in pixels; dividing by kPxPerMm gives millimetres.
    EXPECT_NEAR(hits[0].rect.left() / kPxPerMm, 5.56, 0.01);
    // With the first option set the lower-case text finds nothing, so that option makes case
    // count.
    EXPECT_TRUE(findText(*report, QStringLiteral("xs240518"), {true, 0, -1}).empty());
    // Searching only from page 1 to page 1 (zero-based) finds the one hit there.
    hits = findText(*report, QStringLiteral("板"), {false, 1, 1});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].page, 1);
    EXPECT_EQ(hits[0].text, QStringLiteral("侧板"));
    hits = findText(*report, QStringLiteral("1605010010013"));
    // The barcode's data is searched too, not only text objects.
    ASSERT_EQ(hits.size(), 1u); // the barcode's data
    EXPECT_TRUE(findText(*report, QString()).empty());
}

TEST(Search, OutlineIsATreeWithPages) {
    // Two pages; the second top-level item points at page 9, past the end.
    auto report = PreparedReport::fromBytes(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
        "<TfrxReportPage/><TfrxReportPage/></previewpages><outline><item text=\"订单 A\" page=\"0\" "
        "top=\"0\">"
        "<item text=\"柜体\" page=\"1\" top=\"120\"/></item><item text=\"订单 B\" page=\"9\" "
        "top=\"5\"/></outline>"
        "</preparedreport>");
    auto model = outlineModel(*report);
    ASSERT_EQ(model->rowCount(), 2);
    QStandardItem* first = model->item(0);
    EXPECT_EQ(first->text(), QStringLiteral("订单 A"));
    ASSERT_EQ(first->rowCount(), 1);
    EXPECT_EQ(first->child(0)->data(OutlinePageRole).toInt(), 1);
    EXPECT_EQ(first->child(0)->data(OutlineTopRole).toInt(), 120);
    // Page 9 of a two-page report becomes the last page, index 1.
    EXPECT_EQ(model->item(1)->data(OutlinePageRole).toInt(), 1); // clamped to the last page
}

TEST(PreviewPages, LoadFromFileWithoutRaisingForAMissingFile) {
    TfrxReport report;
    EXPECT_TRUE(report.PreviewPages->LoadFromFile(testdata::file("b-three-labels.fp3").string(), false));
    EXPECT_EQ(report.PreviewPages->Count(), 3);
    // A missing file: no error when asked not to raise, and what was loaded before is gone.
    EXPECT_FALSE(report.PreviewPages->LoadFromFile(detail::gbk("C:\\没有\\这个文件.fp3"), false));
    EXPECT_EQ(report.PreviewPages->Count(), 0);
    EXPECT_THROW(report.PreviewPages->LoadFromFile(detail::gbk("没有这个文件.fp3"), true), rtl::EFOpenError);
    // The flag covers only a missing file; an unreadable report still raises, and leaves the pages
    // empty.
    EXPECT_THROW(report.PreviewPages->LoadFromFile(testdata::file("f-truncated.fp3").string(), false),
                 EReportError);
    EXPECT_EQ(report.PreviewPages->Count(), 0);
}

TEST(PreviewPages, GbkNamesWithBackslashesAndSaving) {
    const testsupport::QtTempDir dir;
    QString folder = dir.filePath(QStringLiteral("标签"));
    QDir().mkpath(folder);
    QFile::copy(QString::fromStdString(testdata::file("a-single-label.fp3").string()),
                folder + QStringLiteral("/门板.fp3"));
    // The folder exists with '/', and the name uses '\' before the file, which the loader must
    // take as a separator.
    QString windowsName = folder + QStringLiteral("\\门板.fp3");
    TfrxReport report;
    ASSERT_TRUE(report.PreviewPages->LoadFromFile(vcl::FromQString(windowsName), false));
    // FileName keeps the text as given, backslash included, while Path has the native form.
    EXPECT_EQ(report.PreviewPages->FileName(), vcl::FromQString(windowsName)); // as given
    EXPECT_EQ(report.PreviewPages->Path(),
              std::filesystem::path((folder + QStringLiteral("/门板.fp3")).toStdString()));
    EXPECT_EQ(report.PreviewPages->GetPage(0)->objects.size(), 1u);
    // Saved under a backslash name and reopened with '/', so both spellings must reach the same
    // file.
    report.PreviewPages->SaveToFile(vcl::FromQString(folder + QStringLiteral("\\副本.fp3")));
    TfrxReport again;
    ASSERT_TRUE(
        again.PreviewPages->LoadFromFile(vcl::FromQString(folder + QStringLiteral("/副本.fp3")), true));
    EXPECT_EQ(again.PreviewPages->Count(), 1);
}

// Named natively, a label opens by that very name, one GBK cannot spell or one holding a backslash too: not
// the decoy its GBK spelling, or the backslash read as a folder, would name. A read started early on it is
// taken over, one of the decoy is not. FileName is the GBK text for showing; Path is the file.
TEST(PreviewPages, NativeNamesOpenTheFileTheyName) {
    const testsupport::TempDir dir;
    std::filesystem::create_directory(dir.path() / "甲");
    // Each name is paired with a decoy: the emoji's GBK spelling becomes '?', and the backslash
    // read as a separator names 乙.fp3 inside the folder 甲 created above.
    const std::pair<const char*, const char*> names[] = {{"标签\U0001F600.fp3", "标签?.fp3"},
                                                         {"甲\\乙.fp3", "甲/乙.fp3"}};
    for (const auto& [name, decoyName] : names) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = dir.path() / name, decoy = dir.path() / decoyName;
        // The real file has three pages and the decoy one, so Count shows which file was opened.
        ASSERT_TRUE(std::filesystem::copy_file(testdata::file("b-three-labels.fp3"), file));
        ASSERT_TRUE(std::filesystem::copy_file(testdata::file("a-single-label.fp3"), decoy));
        TfrxPreviewPages pages;
        ASSERT_TRUE(pages.LoadFromFile(file));
        EXPECT_EQ(pages.Count(), 3);
        EXPECT_EQ(pages.Path(), file);
        EXPECT_EQ(pages.FileName(), rtl::GbkPathFromNative(file));

        // Both reads start on their own threads at construction.
        TfrxBackgroundLoad early(file), ofDecoy(decoy);
        // The decoy's path differs, so its read is not taken and stays pending while the file is
        // read here.
        ASSERT_TRUE(pages.LoadFromFile(file, true, &ofDecoy));
        EXPECT_TRUE(ofDecoy.Pending());
        ASSERT_TRUE(pages.LoadFromFile(file, true, &early));
        // The matching read was taken over, which ends its pending state.
        EXPECT_FALSE(early.Pending());
        EXPECT_EQ(pages.Count(), 3);
    }
}

// The checks of a GBK name, for a native one: a missing file or a folder is no error unless asked for, and
// then says which; what was loaded before is gone either way.
TEST(PreviewPages, NativeNamesThatAreNotAFile) {
    const testsupport::TempDir dir;
    TfrxPreviewPages pages;
    const struct {
        std::filesystem::path file;
        const char* says;
    } cases[] = {{dir.path() / "没有\U0001F600.fp3", "文件不存在"},
                 {dir.path(), "这是文件夹，不是标签文件"},
                 {std::filesystem::path(), "文件不存在"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Something is loaded first, so the clearing can be seen.
        ASSERT_TRUE(pages.LoadFromFile(testdata::file("b-three-labels.fp3")));
        EXPECT_FALSE(pages.LoadFromFile(c.file, false));
        EXPECT_EQ(pages.Count(), 0);
        EXPECT_TRUE(pages.Path().empty());
        try {
            // The default flag raises EFOpenError, whose text must give the reason.
            pages.LoadFromFile(c.file);
            ADD_FAILURE() << "no error";
        } catch (const rtl::EFOpenError& e) {
            // The reason is GBK text, so it is looked for GBK-encoded.
            EXPECT_NE(std::string(e.what()).find(detail::gbk(c.says)), std::string::npos) << e.what();
        }
    }
}

TEST(Export, PagesTooLargeForTheImageAreRefusedByNameAndTheOldFileStays) {
    const testsupport::QtTempDir dir;
    struct Case {
        const char* paper;
        ExportFormat format;
        const char* file;
        const char* says;
    };
    const Case cases[] = {
        {"PaperWidth=\"700\" PaperHeight=\"5\"", ExportFormat::Jpeg, "wide.jpg", "JPEG"},
        {"PaperWidth=\"210\" PaperHeight=\"297\"", ExportFormat::Png, "a4.png", "请降低分辨率"},
    };
    for (const auto& c : cases) {
        auto report = PreparedReport::fromBytes(
            std::string(
                "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
                "<TfrxReportPage ") +
            c.paper + "/></previewpages></preparedreport>");
        QString path = dir.filePath(QString::fromLatin1(c.file));
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        ExportOptions options;
        options.format = c.format;
        options.dpi = 2400;
        try {
            exportPages(*report, path.toStdString(), options);
            ADD_FAILURE() << c.file;
        } catch (const rtl::EFCreateError& e) {
            QString message = vcl::ToQString(e.Message());
            // The message names the target path as well as the reason.
            EXPECT_TRUE(message.contains(path)) << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
        }
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old"));
    }
}

// Progress is told page by page; a cancelled export, PDF or images, changes no file and leaves nothing
// behind in the folder.
TEST(Export, ProgressIsToldPerPageAndCancellingChangesNoFile) {
    const testsupport::QtTempDir dir;
    auto report = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    for (ExportFormat format : {ExportFormat::Pdf, ExportFormat::Png}) {
        const bool pdf = format == ExportFormat::Pdf;
        // Images of out.png are numbered, so the first page's file is out_1.png; the old file is
        // placed there.
        QString path = dir.filePath(pdf ? QStringLiteral("out.pdf") : QStringLiteral("out_1.png"));
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        const std::filesystem::path target = dir.filePath(pdf ? "out.pdf" : "out.png").toStdString();
        ExportOptions options;
        options.format = format;
        options.dpi = 96;
        std::vector<std::size_t> told;
        options.progress = [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, 3u);
            told.push_back(done);
            // The callback is called after each page with the count done; returning false after
            // the second page cancels.
            return done < 2; // cancel after the second page
        };
        // A cancelled export reports no files.
        EXPECT_TRUE(exportPages(*report, target, options).empty());
        EXPECT_EQ(told, (std::vector<std::size_t>{1, 2}));
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old"));
        // Hidden files are listed too, so no partial or temporary file may remain beside the old
        // one.
        EXPECT_EQ(QDir(dir.qPath()).entryList(QDir::Files | QDir::Hidden).size(), 1) << int(format);
        QFile::remove(path);

        told.clear();
        options.progress = [&](std::size_t done, std::size_t) {
            told.push_back(done);
            return true;
        };
        // PDF gives one file for all pages; PNG gives one per page.
        EXPECT_EQ(exportPages(*report, target, options).size(), pdf ? 1u : 3u);
        EXPECT_EQ(told, (std::vector<std::size_t>{1, 2, 3}));
        // The folder is emptied so the next format starts clean.
        for (const QString& name : QDir(dir.qPath()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
    }
}
