#include "print/ReportPrint.h"

#include "report/PreparedReport.h"

#include "qttext/QtText.h"
#include "rtl/GbkText.h"
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <filesystem>
#include <memory>
#include <new>

namespace report {

namespace {

[[noreturn]] void failPrint(const char* utf8) {
    throw EReportError(rtl::Utf8ToGbk(utf8));
}

// Qt's own PDF printer keeps sheets in whole points (a 60 x 40 mm label came out 59.97 x 39.86 mm) and
// writes straight over the file: the export's writer gives each sheet its exact size and replaces the file
// only once all of it is on disk. Copies come in `pages`: a PDF printer makes none.
bool printToPdf(const PreparedReport& report, const QPrinter& printer, const PageList& pages,
                const PrintLayout& layout, const PrintProgress& progress, const RenderContext& context) {
    std::filesystem::path output = vcl::NativeFilePath(printer.outputFileName());
    PdfSheets sheets;
    sheets.dpi = printer.resolution();
    sheets.title = printer.docName();
    sheets.sizeMm = [&](const Page& page) { return printSheetSize(page, layout); };
    sheets.draw = [&](QPainter& painter, const Page& page) { printPageOn(painter, page, context, layout); };
    sheets.options.progress = progress;
    return writePdfFile(report, output, pages, sheets);
}

bool printOnDevice(const PreparedReport& report, QPrinter& printer, const PageList& pages,
                   const PrintLayout& layout, const PrintProgress& progress, const RenderContext& context) {
    printer.setFullPage(true);
    auto sheetOf = [&](const Page& page) {
        return QPageSize(printSheetSize(page, layout), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    };
    auto first = exportedPage(report, pages[0], nullptr, ExportOptions{});
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(sheetOf(*first));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&printer))
        failPrint("无法开始打印");
    std::shared_ptr<const Page> previous;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto page = i == 0 ? first : exportedPage(report, pages[i], previous.get(), ExportOptions{});
        previous = page;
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

} // namespace

bool printPages(const PreparedReport& report, QPrinter& printer, const PageList& pageList,
                const PrintLayout& layout, const PrintProgress& progress) {
    try {
        // As a PDF export takes them: every page for an empty list, repeated pages kept.
        const PageList pages = exportedPages(ExportFormat::Pdf, pageList, report.pageCount());
        if (pages.empty())
            return true;
        RenderContext context;
        context.report = &report;
        context.totalPages = report.pageCount();
        context.target = RenderTarget::Print;
        if (printer.docName().isEmpty())
            printer.setDocName(report.settings().name);
        if (printer.outputFormat() == QPrinter::PdfFormat)
            return printToPdf(report, printer, pages, layout, progress, context);
        return printOnDevice(report, printer, pages, layout, progress, context);
    } catch (const std::bad_alloc&) {
        failPrint("内存不足，无法完成打印");
    }
}

} // namespace report
