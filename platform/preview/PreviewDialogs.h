#pragma once
// The dialogs the preview window asks: printer, page setup, export settings and the files to open and save.
// Each goes through a hook that tests replace; an empty hook brings the Qt dialog back. Every Set...Hook
// returns the previous hook.

#include "report/ReportExport.h"

#include <QString>
#include <functional>
#include <optional>

class QPrinter;
class QWidget;

namespace preview {

// Lets the user choose the printer, the page range and the copies on `printer` (QPrintDialog semantics:
// printRange, fromPage/toPage or pageRanges, copyCount, collateCopies). True to print.
using PrintDialogHook = std::function<bool(QPrinter& printer, int pageCount, QWidget* parent)>;
PrintDialogHook SetPrintDialogHook(PrintDialogHook hook);
bool ExecutePrintDialog(QPrinter& printer, int pageCount, QWidget* parent);

// Orientation and margins for printing; nothing when cancelled.
using PageSetupHook =
    std::function<std::optional<report::PrintLayout>(const report::PrintLayout& current, QWidget* parent)>;
PageSetupHook SetPageSetupHook(PageSetupHook hook);
std::optional<report::PrintLayout> ExecutePageSetup(const report::PrintLayout& current, QWidget* parent);

struct ExportRequest {
    report::ExportFormat format = report::ExportFormat::Pdf;
    QString pageRange; // as users write it ("1-3,5"); empty = every page
    double dpi = 300;
    QString fileName; // the file to write; images of several pages get "_<page>" before the extension
};
// The export settings and the file; `proposal` holds the last choices. Nothing when cancelled.
using ExportDialogHook = std::function<std::optional<ExportRequest>(const ExportRequest& proposal,
                                                                    int pageCount, QWidget* parent)>;
ExportDialogHook SetExportDialogHook(ExportDialogHook hook);
std::optional<ExportRequest> ExecuteExportDialog(const ExportRequest& proposal, int pageCount,
                                                 QWidget* parent);

// The file to save to (Qt filter syntax, "标签文件 (*.fp3)"); nothing when cancelled.
using SaveDialogHook = std::function<std::optional<QString>(const QString& title, const QString& proposedName,
                                                            const QString& filter, QWidget* parent)>;
SaveDialogHook SetSaveDialogHook(SaveDialogHook hook);
std::optional<QString> ExecuteSaveDialog(const QString& title, const QString& proposedName,
                                         const QString& filter, QWidget* parent);

// The existing file to open (Qt filter syntax), the dialog starting in `folder`; nothing when cancelled. The
// name comes as the system has it, whether GBK can spell it or not.
using OpenDialogHook = std::function<std::optional<QString>(const QString& title, const QString& folder,
                                                            const QString& filter, QWidget* parent)>;
OpenDialogHook SetOpenDialogHook(OpenDialogHook hook);
std::optional<QString> ExecuteOpenDialog(const QString& title, const QString& folder, const QString& filter,
                                         QWidget* parent);

// The usual file extension of an export format, with its dot.
QString exportExtension(report::ExportFormat format);

} // namespace preview
