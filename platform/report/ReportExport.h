#pragma once
// Exports of finished pages (BMP, JPEG, PNG images, PDF with vector text) and printing, all through the
// one renderer.

#include "ReportRenderer.h"

#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QPrinter;

namespace report {

class PreparedReport;

enum class ExportFormat { Bmp, Jpeg, Png, Pdf };

struct ExportOptions {
    ExportFormat format = ExportFormat::Pdf;
    double dpi = 300;
    std::vector<int> pages; // 0-based; empty = every page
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
std::optional<std::vector<int>> parsePageRange(const QString& text, int pageCount, QString* error = nullptr);

// The files an export of `pages` (0-based, empty = all of `pageCount`) writes.
std::vector<std::filesystem::path> exportFileNames(const std::filesystem::path& output, ExportFormat format,
                                                   const std::vector<int>& pages, int pageCount);

// Writes the pages. A PDF holds all of them; images are one file per page, named "<stem>_<page><ext>" when
// more than one page is exported. Every file is written beside its target and replaces it only when all of
// them are safely on disk: on any failure no target has changed. A page whose template page is missing
// is written blank (the previous page's size, A4 for the first) and reported through `options.warn`.
// Returns the files written. Throws rtl::EFCreateError or rtl::EInOutError (naming the file and the
// system's reason) when a file cannot be written, and EReportError for a damaged page or when memory runs
// out.
std::vector<std::filesystem::path>
exportPages(const PreparedReport& report, const std::filesystem::path& output, const ExportOptions& options);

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

// Called after each sheet with the sheets printed and the total; false cancels the rest of the job.
using PrintProgress = std::function<bool(std::size_t printed, std::size_t total)>;

// Draws the pages (0-based; empty = all; a page may come more than once) on the printer, each on a sheet
// of its own size. Returns false when `progress` cancelled the job (the printer aborts it).
bool printPages(const PreparedReport& report, QPrinter& printer, const std::vector<int>& pages = {},
                const PrintLayout& layout = {}, const PrintProgress& progress = {});

} // namespace report
