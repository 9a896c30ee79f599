#pragma once
// Exports of finished pages (BMP, JPEG, PNG images, PDF with vector text) and printing, all through the
// one renderer.

#include "ReportRenderer.h"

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

// Draws the pages (0-based; empty = all) on the printer, each on a sheet of its own size.
void printPages(const PreparedReport& report, QPrinter& printer, const std::vector<int>& pages = {});

} // namespace report
