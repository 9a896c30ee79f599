// Printing at the printer's own resolution: the label keeps its true size and the barcode's modules fall on
// whole printer dots in each direction, on square (203, 300 dpi) and non-square (300 x 600 dpi) devices,
// as printed and turned by the page setup.
#include "PreviewTestSupport.h"

#include "print/ReportPrint.h"
#include "report/PreparedReport.h"
#include "report/ReportExport.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <numeric>

using namespace previewtest;

namespace {

struct Dpi {
    int x, y;
};

// The page printed on an image that has the printer's resolution.
QImage printed(const report::PreparedReport& file, Dpi dpi, const report::PrintLayout& layout = {}) {
    auto page = file.page(0);
    QSizeF sheet = report::printSheetSize(*page, layout);
    QImage image(int(std::lround(sheet.width() / 25.4 * dpi.x)),
                 int(std::lround(sheet.height() / 25.4 * dpi.y)), QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(int(std::lround(dpi.x / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi.y / 0.0254)));
    QPainter painter(&image);
    report::RenderContext context{&file, file.pageCount(), {}, report::RenderTarget::Print};
    report::printPageOn(painter, *page, context, layout);
    return image;
}

// Lengths of the dark and light runs between the first and the last dark dot of a row or column.
std::vector<int> runs(const QImage& image, int fixed, bool alongX) {
    int length = alongX ? image.width() : image.height();
    std::vector<bool> dark(std::size_t(length), false);
    for (int i = 0; i < length; ++i)
        dark[std::size_t(i)] = qGray(alongX ? image.pixel(i, fixed) : image.pixel(fixed, i)) < 128;
    auto first = std::find(dark.begin(), dark.end(), true);
    auto last = std::find(dark.rbegin(), dark.rend(), true).base();
    std::vector<int> out;
    for (auto it = first; it < last;) {
        auto end = std::find(it, last, !*it);
        out.push_back(int(end - it));
        it = end;
    }
    return out;
}

int mm(double value, int dpi) {
    return int(std::lround(value / 25.4 * dpi));
}

} // namespace

TEST(PrintResolution, BarcodeModulesAreWholeDotsAtTheDevicesResolution) {
    auto file = report::PreparedReport::open(TestDataFile("a-single-label.fp3"));
    struct Case {
        Dpi dpi;
        int module;  // dots per module across the bars: 1 layout px at 96 dpi, rounded
        int heightX; // the page's height in dots
    };
    const Case cases[] = {{{203, 203}, 2, 320}, {{300, 300}, 3, 472}, {{300, 600}, 3, 945}};
    for (const Case& c : cases) {
        QImage image = printed(*file, c.dpi);
        EXPECT_EQ(image.width(), mm(60, c.dpi.x));
        EXPECT_EQ(image.height(), c.heightX);
        std::vector<int> row = runs(image, mm(29.2, c.dpi.y), true);
        ASSERT_FALSE(row.empty()) << c.dpi.x << "x" << c.dpi.y;
        int module = *std::min_element(row.begin(), row.end());
        EXPECT_EQ(module, c.module) << c.dpi.x << "x" << c.dpi.y;
        for (int run : row)
            EXPECT_EQ(run % module, 0) << c.dpi.x << "x" << c.dpi.y;
        EXPECT_EQ(std::accumulate(row.begin(), row.end(), 0), 178 * module);
        // The frame of the bill number sits where it belongs on the label (5.56 mm from the left).
        int left = 0;
        while (left < image.width() && qGray(image.pixel(left, mm(8, c.dpi.y))) >= 128)
            ++left;
        // (the 1 px frame line is centred on the edge)
        EXPECT_NEAR(left, 5.56 / 25.4 * c.dpi.x, c.dpi.x / 96.0) << c.dpi.x << "x" << c.dpi.y;
    }
    // Bars are as tall at 600 dots down as at 300: twice the dots.
    QImage square = printed(*file, {300, 300}), tall = printed(*file, {300, 600});
    int column = mm(10, 300);
    auto barHeight = [&](const QImage& image, int dpiY) {
        int y = mm(29.2, dpiY), top = y, bottom = y;
        while (qGray(image.pixel(column, top - 1)) < 128 || qGray(image.pixel(column + 1, top - 1)) < 128 ||
               qGray(image.pixel(column + 2, top - 1)) < 128)
            --top;
        while (qGray(image.pixel(column, bottom + 1)) < 128 ||
               qGray(image.pixel(column + 1, bottom + 1)) < 128 ||
               qGray(image.pixel(column + 2, bottom + 1)) < 128)
            ++bottom;
        return bottom - top + 1;
    };
    EXPECT_NEAR(barHeight(tall, 600), 2 * barHeight(square, 300), 2);
}

TEST(PrintResolution, TurnedSheetAndRotatedCodeKeepWholeDots) {
    std::string bytes = ReadWholeFile(TestDataFile("a-single-label.fp3"));
    auto straight = report::PreparedReport::fromBytes(bytes);
    // Printed turned: the page's x axis runs down the device, where a 300 x 600 dpi printer has 600 dots.
    report::PrintLayout portrait{report::PrintLayout::Orientation::Portrait, {}};
    QImage turned = printed(*straight, {300, 600}, portrait);
    EXPECT_EQ(turned.width(), mm(40, 300));
    EXPECT_EQ(turned.height(), mm(60, 600));
    std::vector<int> column = runs(turned, mm(40 - 29.2, 300), false);
    ASSERT_FALSE(column.empty());
    int module = *std::min_element(column.begin(), column.end());
    EXPECT_EQ(module, 6);
    for (int run : column)
        EXPECT_EQ(run % module, 0);

    // A code rotated on the label itself: its bars run down the device too.
    std::size_t rotation = bytes.find("Rotation=\"0\"");
    ASSERT_NE(rotation, std::string::npos);
    bytes.replace(rotation, 12, "Rotation=\"90\"");
    auto rotated = report::PreparedReport::fromBytes(bytes);
    // It grows up from its box and runs off the label's foot; the strip below the memos holds bars only,
    // the first and last run cut by the strip's edges.
    QImage image = printed(*rotated, {300, 600});
    QImage strip = image.copy(0, mm(27.5, 600), image.width(), mm(11.5, 600));
    column = runs(strip, mm(8, 300), false);
    ASSERT_GT(column.size(), 4u);
    column = std::vector<int>(column.begin() + 1, column.end() - 1);
    module = *std::min_element(column.begin(), column.end());
    EXPECT_EQ(module, 6);
    for (int run : column)
        EXPECT_EQ(run % module, 0);
}

TEST(PrintJob, ProgressSeesEverySheetAndCanCancel) {
    auto file = report::PreparedReport::open(TestDataFile("b-three-labels.fp3"));
    const QtTempDir dir;
    struct Case {
        std::size_t cancelAfter; // 0: never
        std::size_t calls;
        bool finished;
    };
    const Case cases[] = {{0, 4, true}, {2, 2, false}};
    for (const Case& c : cases) {
        QString pdf = dir.filePath(QStringLiteral("job%1.pdf").arg(c.cancelAfter));
        WriteWholeFile(pdf.toStdString(), "old");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        std::vector<std::pair<std::size_t, std::size_t>> seen;
        bool finished =
            report::printPages(*file, printer, {0, 1, 2, 0}, {}, [&](std::size_t done, std::size_t total) {
                seen.emplace_back(done, total);
                return c.cancelAfter == 0 || done < c.cancelAfter;
            });
        EXPECT_EQ(finished, c.finished);
        ASSERT_EQ(seen.size(), c.calls);
        EXPECT_EQ(seen.back(), std::make_pair(c.calls, std::size_t(4)));
        // The file is replaced only by a whole job; a cancelled one leaves it as it was.
        EXPECT_EQ(ReadWholeFile(pdf.toStdString()).substr(0, 4), c.finished ? "%PDF" : "old");
    }
}
