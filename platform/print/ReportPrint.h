#pragma once
// Print jobs of finished pages on a QPrinter, through the same renderer and sheet layout as the exports
// (ReportExport.h). Qt's print support lives here alone, so an export never loads it.

#include "report/ReportExport.h"

#include <cstddef>
#include <functional>

class QPrinter;

namespace report {

class PreparedReport;

// Called after each sheet with the sheets printed and the total; false cancels the rest of the job.
using PrintProgress = std::function<bool(std::size_t printed, std::size_t total)>;

// Draws the pages (0-based; empty = all; a page may come more than once) on the printer, each on a sheet
// of its own size. Returns false when `progress` cancelled the job (the printer aborts it). A PDF printer's
// file is written as the PDF export writes one: each sheet at its exact size, the file replaced only once
// the job is whole (a cancelled job leaves it as it was), failures as exportPages reports them.
bool printPages(const PreparedReport& report, QPrinter& printer, const PageList& pages = {},
                const PrintLayout& layout = {}, const PrintProgress& progress = {});

} // namespace report
