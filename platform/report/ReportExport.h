#pragma once
// Exports of finished pages (BMP, JPEG, PNG images, PDF with vector text) and how a page sits on a printed
// sheet, all through the one renderer. Printing itself (QPrinter) is the print library's (ReportPrint.h), so
// exporting needs the GUI module alone.

#include "report/ReportRenderer.h"

#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace report {

class PreparedReport;

enum class ExportFormat { Bmp, Jpeg, Png, Pdf };

// Pages as chosen (0-based, in order, a page may come again), kept as runs: "-" repeated ten times over two
// million pages is ten runs, not twenty million numbers.
class PageList {
public:
    struct Run {
        int first, last; // inclusive
        bool operator==(const Run&) const = default;
    };
    PageList() = default;
    PageList(std::initializer_list<int> pages);
    PageList(const std::vector<int>& pages);
    static PageList all(int pageCount);
    // Appends the pages first..last (nothing when last < first).
    void append(int first, int last);
    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    int operator[](std::size_t i) const;
    const std::vector<Run>& runs() const { return m_runs; }
    // Each page once, where it first comes.
    PageList distinct() const;
    std::vector<int> toVector() const;
    bool operator==(const PageList& other) const { return m_runs == other.m_runs; }
    friend bool operator==(const PageList& list, const std::vector<int>& pages) {
        return list.toVector() == pages;
    }

private:
    std::vector<Run> m_runs;
    std::vector<std::size_t> m_ends; // pages up to the end of each run
    std::size_t m_count = 0;
};

struct ExportOptions {
    ExportFormat format = ExportFormat::Pdf;
    double dpi = 300;
    PageList pages; // 0-based; empty = every page; images write each page once
    int jpegQuality = 90;
    // Told of pages that could not be drawn and were written blank (Chinese text); may be empty.
    std::function<void(const QString&)> warn;
    // Told after each page (pages done, pages in all); returning false cancels the export, which then
    // changes no file and returns no file name. May be empty.
    std::function<bool(std::size_t done, std::size_t total)> progress;
};

// "bmp", "jpg"/"jpeg", "png", "pdf" (any case).
std::optional<ExportFormat> exportFormatFromName(const QString& name);

// Parses a page range such as "1-3,5,8-" (1-based, as users write it) into 0-based indexes. Returns
// nullopt with `error` set when it names no page, a page outside 1..pageCount or a reversed range.
std::optional<PageList> parsePageRange(const QString& text, int pageCount, QString* error = nullptr);

// The pages an export writes: every page for an empty list; for images each page once.
PageList exportedPages(ExportFormat format, const PageList& pages, int pageCount);
// The files an export of `pages` (0-based, empty = all of `pageCount`) writes, one by one to `visit` until
// it returns false (then false), without a list of them.
bool forEachExportFileName(const std::filesystem::path& output, ExportFormat format, const PageList& pages,
                           int pageCount, const std::function<bool(const std::filesystem::path&)>& visit);
// The file of page `page` (0-based) in an export of several images: "<stem>_<page><ext>".
std::filesystem::path exportFileName(const std::filesystem::path& output, int page);
// The same as a list.
std::vector<std::filesystem::path> exportFileNames(const std::filesystem::path& output, ExportFormat format,
                                                   const PageList& pages, int pageCount);

// Writes the pages. A PDF holds all of them, each page at its exact size; images are one file per page
// (a page chosen twice is written once), named "<stem>_<page><ext>" when more than one page is exported.
// An output that names a folder is refused (rtl::EFCreateError). Every file is written beside its target and
// replaces it only when all of them are safely on disk: on any failure no target has changed. A page whose
// template page is missing is written blank (the previous page's size, A4 for the first), reported through
// `options.warn` and recorded among the report's problems, as is every object that could not be drawn.
// Returns the files written. Throws rtl::EFCreateError or rtl::EInOutError (naming the file and the
// system's reason) when a file cannot be written, and EReportError for a damaged page or when memory runs
// out.
std::vector<std::filesystem::path>
exportPages(const PreparedReport& report, const std::filesystem::path& output, const ExportOptions& options);
// The same without the list of files (forEachExportFileName names them): an export of millions of pages
// costs no more per page than the file set needs. False when cancelled.
bool writePages(const PreparedReport& report, const std::filesystem::path& output,
                const ExportOptions& options);

// The page an export or a print job draws for index `index`: a page whose template page is missing becomes a
// blank sheet of `previous`'s size (A4 without one), told to `options.warn`. Throws EReportError for an index
// out of range or a damaged page.
std::shared_ptr<const Page> exportedPage(const PreparedReport& report, int index, const Page* previous,
                                         const ExportOptions& options);

// How the PDF writer lays out and draws each sheet, for the export and for printing to a PDF file.
struct PdfSheets {
    int dpi = 300;
    QString title;
    std::function<QSizeF(const Page&)> sizeMm;        // the sheet the page goes on
    std::function<void(QPainter&, const Page&)> draw; // at the writer's resolution
    ExportOptions options;                            // warnings of blank pages, progress
};

// One PDF of the pages (not empty) at `output`, each sheet at its exact size, written and replaced as
// exportPages writes one. Returns false, changing no file, when `sheets.options.progress` cancelled it.
bool writePdfFile(const PreparedReport& report, const std::filesystem::path& output, const PageList& pages,
                  const PdfSheets& sheets);

// How printed pages sit on their sheets. Nothing is ever scaled: a forced orientation turns the sheet and
// draws the page turned on it, and the margins are blank space added around the page.
struct PrintLayout {
    enum class Orientation { AsPage, Portrait, Landscape };
    Orientation orientation = Orientation::AsPage;
    QMarginsF margins; // mm
};

// The sheet, in mm, that the page is printed on under the layout.
QSizeF printSheetSize(const Page& page, const PrintLayout& layout = {});

// Draws the page at its true size on the painter's device, at the device's own resolution in each
// direction (a 300 x 600 dpi printer gets 300 x 600 dpi, barcodes on whole dots both ways).
void printPageOn(QPainter& painter, const Page& page, const RenderContext& context,
                 const PrintLayout& layout = {});

} // namespace report
