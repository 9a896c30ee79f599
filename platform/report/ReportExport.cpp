#include "ReportExport.h"

#include "Fp3Xml.h"
#include "PreparedReport.h"

#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <cmath>

namespace report {

namespace {

std::vector<int> allPages(const PreparedReport& report, const std::vector<int>& pages) {
    if (!pages.empty())
        return pages;
    std::vector<int> all(std::size_t(report.pageCount()));
    for (int i = 0; i < report.pageCount(); ++i)
        all[std::size_t(i)] = i;
    return all;
}

[[noreturn]] void cannotCreate(const std::filesystem::path& file, const QString& why) {
    throw rtl::EFCreateError(
        rtl::FormatMessage("Cannot create file \"%s\". %s",
                           {detail::toGbk(QString::fromStdString(file.string())), detail::toGbk(why)}));
}

std::shared_ptr<const Page> pageOrFail(const PreparedReport& report, int index) {
    auto page = report.page(index);
    if (!page)
        detail::fail(-1, "页码 %d 超出范围（共 %d 页）",
                     {std::to_string(index + 1), std::to_string(report.pageCount())});
    return page;
}

QPageSize pageSizeOf(const Page& page) {
    return QPageSize(QSizeF(page.paperWidth, page.paperHeight), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

} // namespace

std::optional<ExportFormat> exportFormatFromName(const QString& name) {
    QString n = name.toLower();
    if (n == QLatin1String("bmp"))
        return ExportFormat::Bmp;
    if (n == QLatin1String("jpg") || n == QLatin1String("jpeg"))
        return ExportFormat::Jpeg;
    if (n == QLatin1String("png"))
        return ExportFormat::Png;
    if (n == QLatin1String("pdf"))
        return ExportFormat::Pdf;
    return std::nullopt;
}

std::optional<std::vector<int>> parsePageRange(const QString& text, int pageCount, QString* error) {
    auto bad = [&](const QString& why) -> std::optional<std::vector<int>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    std::vector<int> pages;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return bad(QStringLiteral("页码范围为空"));
    for (QString part : parts) {
        part = part.trimmed();
        int dash = int(part.indexOf(QLatin1Char('-')));
        bool ok1 = true, ok2 = true;
        int first, last;
        if (dash < 0) {
            first = last = part.toInt(&ok1);
        } else {
            QString a = part.left(dash).trimmed(), b = part.mid(dash + 1).trimmed();
            first = a.isEmpty() ? 1 : a.toInt(&ok1);
            last = b.isEmpty() ? pageCount : b.toInt(&ok2);
        }
        if (!ok1 || !ok2)
            return bad(QStringLiteral("页码范围“%1”无法识别").arg(part));
        if (first < 1 || last > pageCount || first > last)
            return bad(QStringLiteral("页码范围“%1”超出 1 到 %2").arg(part).arg(pageCount));
        for (int i = first; i <= last; ++i)
            pages.push_back(i - 1);
    }
    return pages;
}

std::vector<std::filesystem::path>
exportPages(const PreparedReport& report, const std::filesystem::path& output, const ExportOptions& options) {
    std::vector<int> pages = allPages(report, options.pages);
    std::vector<std::filesystem::path> written;
    double dpi = std::clamp(options.dpi, 10.0, 2400.0);
    RenderContext context;
    context.report = &report;
    context.totalPages = report.pageCount();
    context.target = RenderTarget::Export;
    if (pages.empty())
        detail::fail(-1, "没有可导出的页面");

    if (options.format == ExportFormat::Pdf) {
        QPdfWriter writer(QString::fromStdString(output.string()));
        writer.setResolution(int(std::lround(dpi)));
        writer.setCreator(QStringLiteral("Veltrin"));
        writer.setTitle(report.settings().name);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        auto first = pageOrFail(report, pages.front());
        writer.setPageSize(pageSizeOf(*first));
        QPainter painter;
        if (!painter.begin(&writer))
            cannotCreate(output, QStringLiteral("无法写入 PDF"));
        for (std::size_t i = 0; i < pages.size(); ++i) {
            auto page = i == 0 ? first : pageOrFail(report, pages[i]);
            if (i > 0) {
                writer.setPageSize(pageSizeOf(*page));
                writer.newPage();
            }
            painter.save();
            painter.scale(writer.resolution() / 96.0, writer.resolution() / 96.0);
            renderPage(painter, *page, context);
            painter.restore();
        }
        if (!painter.end())
            cannotCreate(output, QStringLiteral("无法写入 PDF"));
        written.push_back(output);
        return written;
    }

    const char* format = options.format == ExportFormat::Bmp    ? "BMP"
                         : options.format == ExportFormat::Jpeg ? "JPEG"
                                                                : "PNG";
    for (int index : pages) {
        auto page = pageOrFail(report, index);
        std::filesystem::path file = output;
        if (pages.size() > 1)
            file = output.parent_path() /
                   (output.stem().string() + "_" + std::to_string(index + 1) + output.extension().string());
        QImage image = renderPageImage(*page, dpi, context);
        if (image.isNull())
            cannotCreate(file, QStringLiteral("页面图像过大"));
        QImageWriter imageWriter(QString::fromStdString(file.string()), format);
        if (options.format == ExportFormat::Jpeg)
            imageWriter.setQuality(options.jpegQuality);
        if (!imageWriter.write(image))
            cannotCreate(file, imageWriter.errorString());
        written.push_back(file);
    }
    return written;
}

namespace {
// True when the layout asks for the other orientation than the page's own (a square page never turns).
bool turnedOnSheet(const Page& page, const PrintLayout& layout) {
    if (page.paperWidth == page.paperHeight)
        return false;
    bool landscape = page.paperWidth > page.paperHeight;
    return (layout.orientation == PrintLayout::Orientation::Portrait && landscape) ||
           (layout.orientation == PrintLayout::Orientation::Landscape && !landscape);
}
} // namespace

QSizeF printSheetSize(const Page& page, const PrintLayout& layout) {
    QSizeF size(page.paperWidth, page.paperHeight);
    if (turnedOnSheet(page, layout))
        size.transpose();
    return size.grownBy(layout.margins);
}

void printPageOn(QPainter& painter, const Page& page, const RenderContext& context,
                 const PrintLayout& layout) {
    QPaintDevice* device = painter.device();
    double sx = device ? device->logicalDpiX() / 96.0 : 1, sy = device ? device->logicalDpiY() / 96.0 : 1;
    bool turned = turnedOnSheet(page, layout);
    painter.save();
    painter.scale(sx, sy);
    painter.translate(layout.margins.left() * kPxPerMm, layout.margins.top() * kPxPerMm);
    if (turned) { // a quarter turn clockwise: the page's top edge runs down the sheet's right side
        painter.translate(page.heightPx(), 0);
        painter.rotate(90);
    }
    renderPage(painter, page, context);
    painter.restore();
}

bool printPages(const PreparedReport& report, QPrinter& printer, const std::vector<int>& pageList,
                const PrintLayout& layout, const PrintProgress& progress) {
    std::vector<int> pages = allPages(report, pageList);
    if (pages.empty())
        return true;
    RenderContext context;
    context.report = &report;
    context.totalPages = report.pageCount();
    context.target = RenderTarget::Print;
    printer.setFullPage(true);
    if (printer.docName().isEmpty())
        printer.setDocName(report.settings().name);
    auto sheetOf = [&](const Page& page) {
        return QPageSize(printSheetSize(page, layout), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    };
    auto first = pageOrFail(report, pages.front());
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(sheetOf(*first));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&printer))
        detail::fail(-1, "无法开始打印");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto page = i == 0 ? first : pageOrFail(report, pages[i]);
        if (i > 0) {
            printer.setPageSize(sheetOf(*page));
            printer.newPage();
        }
        printPageOn(painter, *page, context, layout);
        if (progress && !progress(i + 1, pages.size())) {
            printer.abort();
            painter.end();
            return false;
        }
    }
    painter.end();
    return true;
}

} // namespace report
