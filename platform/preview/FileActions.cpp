/*
 * Runs the preview window's open, save, print, page setup, export and quick export on the report's
 * prepared pages, reading what is shown through the Window interface and writing each outcome to
 * the status label. Work that can throw runs inside attempt under an error heading, so a failure
 * ends in a message box instead of escaping. The unsaved flag, the saved-to path and the
 * remembered export request are shared between actions: save clears the flag and records the path,
 * sourceFileName then prefers that path, and the export dialog reuses the last request only while
 * the source file is unchanged.
 */
#include "preview/FileActions.h"

#include "preview/Preview.h"
#include "preview/PreviewErrors.h"
#include "preview/PreviewSettings.h"
#include "preview/ProgressScope.h"

#include "print/PrintPlan.h"
#include "print/ReportPrint.h"
#include "report/Fp3Writer.h"
#include "report/OutputGuard.h"
#include "rtl/Files.h"
#include "rtl/Hooks.h"
#include "vcl/BusyCursor.h"
#include "vcl/QtDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

namespace preview {

using detail::attempt;
using detail::showError;

namespace {

// The file beside `source` with its base name and another extension (with its dot).
QString besideSource(const QString& source, const QString& extension) {
    // completeBaseName drops only the last suffix: "/a/b/label.v2.fp3" with ".pdf" gives
    // "/a/b/label.v2.pdf".
    QFileInfo info(source);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + extension;
}

} // namespace

// The QObject parent is the window widget, so Qt deletes the actions together with it.
FileActions::FileActions(report::TfrxReport& report, Window& host, QWidget* window, QLabel* status)
    : QObject(window), m_report(report), m_host(host), m_window(window), m_status(status) {}

// A path saved to since loading wins over the pages' own path, because the pages shown now belong
// to that file; an empty pages path gives an empty string, which every caller reads as "not from a
// file".
QString FileActions::sourceFileName() const {
    if (!m_savedAs.isEmpty())
        return m_savedAs;
    const std::filesystem::path& path = m_report.PreviewPages->Path();
    return path.empty() ? QString() : vcl::FilePathText(path);
}

// The close button, Ctrl+W, Ctrl+Q and the window's own close all ask here: edits not yet saved are not lost
// silently.
bool FileActions::mayClose() {
    // With nothing unsaved the window closes without asking.
    if (!m_unsavedEdits)
        return true;
    int answer = rtl::ShowMessageBox(
        vcl::FromQString(QStringLiteral("标签已在设计器中修改。关闭前要保存这些修改吗？")),
        vcl::FromQString(QStringLiteral("预览")), rtl::MsgIcon::Question,
        rtl::mbYes | rtl::mbNo | rtl::mbCancel);
    if (answer == rtl::mrCancel)
        return false;
    if (answer == rtl::mrYes) {
        save();
        if (m_unsavedEdits) // the save was cancelled or failed: the window stays
            return false;
    }
    // Answer No gives the edits up; clearing the flag keeps a second close request from asking
    // again.
    m_unsavedEdits = false;
    return true;
}

void FileActions::print() {
    // No pages, or zero pages, means nothing to print, and no dialog appears.
    auto shown = m_host.shownPages();
    if (!shown || shown->pageCount() == 0)
        return;
    // attempt catches what the printing throws and shows it under the "print failed" heading.
    attempt(QStringLiteral("打印失败"), [&] {
        int count = shown->pageCount();
        QPrinter printer(QPrinter::HighResolution);
        QString source = sourceFileName();
        printer.setDocName(source.isEmpty() ? QStringLiteral("标签") : QFileInfo(source).fileName());
        // With no printer installed the dialog offers printing to a PDF file beside the label (pages read
        // from no file: in the home folder), and starts there.
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(source.isEmpty() ? QDir::homePath() + QStringLiteral("/标签.pdf")
                                                       : besideSource(source, QStringLiteral(".pdf")));
        }
        // A cancelled dialog returns without touching the status line.
        if (!ExecutePrintDialog(printer, count, m_window))
            return;
        bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
        // The dialog can still end with no destination: a PDF target needs a non-blank file name,
        // a real printer needs a name.
        if (toFile ? printer.outputFileName().trimmed().isEmpty() : printer.printerName().isEmpty()) {
            showError(QStringLiteral("没有可用的打印机，也没有指定 PDF 文件。请在打印对话框的打印机列表中"
                                     "选择打印到文件（PDF）并填写文件名。"));
            return;
        }
        QString why;
        // planPrint turns the dialog's choices and the page in view into the list of pages and a
        // copy count; on failure it leaves the reason in `why`.
        std::optional<report::PrintPlan> plan =
            report::planPrint(report::printChoiceOf(printer, m_host.pageInView()), count, &why);
        if (!plan) {
            showError(why);
            return;
        }
        printer.setCopyCount(plan->printerCopies);
        detail::ProgressScope progress(m_window, QStringLiteral("打印"), QStringLiteral("正在打印…"),
                                       plan->pages.size());
        // The callback passes the progress scope's answer back to printPages; `done` false is
        // reported as a cancelled print.
        bool done =
            report::printPages(*shown, printer, plan->pages, m_layout,
                               [&](std::size_t printed, std::size_t) { return progress.update(printed); });
        m_status->setText(done ? QStringLiteral("已打印 %1 张").arg(plan->pages.size())
                               : QStringLiteral("打印已取消"));
    });
}

// The open dialog starts in the folder of the current source, or at its default place when the
// pages came from no file.
void FileActions::load() {
    QString source = sourceFileName();
    std::optional<QString> chosen = ExecuteOpenDialog(
        QStringLiteral("打开标签文件"), source.isEmpty() ? QString() : QFileInfo(source).absolutePath(),
        QStringLiteral("标签文件 (*.fp3);;所有文件 (*.*)"), m_window);
    if (chosen)
        openFile(*chosen);
}

bool FileActions::openFile(const QString& file) {
    // Only unsaved edits make it ask; any answer but Yes keeps the pages shown and returns false.
    if (m_unsavedEdits) {
        int answer = rtl::ShowMessageBox(
            vcl::FromQString(
                QStringLiteral("本页在设计器中的修改还没有保存，打开其他文件会丢失这些修改。要继续吗？")),
            vcl::FromQString(QStringLiteral("预览")), rtl::MsgIcon::Question, rtl::mbYes | rtl::mbNo);
        if (answer != rtl::mrYes)
            return false;
    }
    return attempt(QStringLiteral("无法打开标签文件“%1”").arg(file), [&] {
        // The file is read into a local first, so a failed read leaves the shown pages untouched;
        // the false result becomes an exception that attempt turns into a message and a false
        // return.
        report::TfrxPreviewPages pages;
        {
            // The busy cursor is scoped to the read and ends before the host is told.
            vcl::BusyCursor busy;
            if (!pages.LoadFromFile(vcl::NativeFilePath(file), false))
                throw rtl::Exception(vcl::FromQString(QStringLiteral("文件不存在")));
        }
        // The host is warned before the swap and told after it; clearing m_savedAs makes
        // sourceFileName report the new pages' own path.
        m_host.aboutToReplacePages();
        m_savedAs.clear();
        *m_report.PreviewPages = std::move(pages);
        m_host.pagesReplaced();
    });
}

bool FileActions::openDropped(const QMimeData* data) {
    // A drop without local files returns false with no message.
    if (!carriesLocalFiles(data))
        return false;
    QString why;
    QString file = droppedLabelFile(data, &why);
    // An empty name means no single label file could be taken from the drop; `why` holds the
    // reason shown.
    if (file.isEmpty()) {
        showError(why);
        return false;
    }
    return openFile(file);
}

void FileActions::save() {
    auto pages = m_report.PreviewPages->Report();
    // With no report behind the pages there is nothing to save.
    if (!pages)
        return;
    QString proposal = sourceFileName();
    std::optional<QString> name = ExecuteSaveDialog(QStringLiteral("保存标签文件"), proposal,
                                                    QStringLiteral("标签文件 (*.fp3)"), m_window);
    if (!name || name->trimmed().isEmpty())
        return;
    QString file = name->trimmed();
    // A missing suffix gets ".fp3": "C:/x/label" becomes "C:/x/label.fp3", while "label.txt" is
    // kept as typed.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".fp3");
    // Cleared first so a failed save leaves no stale message.
    m_status->clear();
    attempt(QStringLiteral("无法保存文件“%1”").arg(file), [&] {
        vcl::BusyCursor busy;
        report::savePreparedReport(*pages, vcl::NativeFilePath(file));
        // Reached only when savePreparedReport returns; a throw leaves the flag, the saved path
        // and the signal untouched. The absolute path lets later besideSource calls land in that
        // folder.
        m_unsavedEdits = false;
        m_savedAs = QFileInfo(file).absoluteFilePath();
        m_status->setText(QStringLiteral("已保存到 %1").arg(file));
        emit savedTo(m_savedAs);
    });
}

bool FileActions::mayReplace(const std::vector<std::filesystem::path>& targets) {
    std::vector<std::filesystem::path> existing;
    for (const auto& target : targets) {
        std::error_code ec;
        // The error_code overload does not throw; a path that cannot be checked counts as not
        // existing and is not asked about.
        if (std::filesystem::exists(target, ec))
            existing.push_back(target);
    }
    if (existing.empty())
        return true;
    // One existing file is named; several give their count and the first one's name.
    QString question =
        existing.size() == 1
            ? QStringLiteral("文件“%1”已经存在。要替换它吗？").arg(vcl::FilePathText(existing.front()))
            : QStringLiteral("已有 %1 个同名文件（如“%2”）。要替换它们吗？")
                  .arg(existing.size())
                  .arg(vcl::FilePathText(existing.front()));
    return rtl::ShowMessageBox(vcl::FromQString(question), vcl::FromQString(QStringLiteral("导出")),
                               rtl::MsgIcon::Question, rtl::mbYes | rtl::mbNo) == rtl::mrYes;
}

std::optional<report::ExportOptions> FileActions::exportOptions(const ExportRequest& request, QString* file) {
    *file = request.fileName.trimmed();
    if (file->isEmpty()) {
        showError(QStringLiteral("请指定导出的文件名"));
        return std::nullopt;
    }
    // A bare name takes the format's extension, as save does with ".fp3".
    if (QFileInfo(*file).suffix().isEmpty())
        *file += exportExtension(request.format);
    report::ExportOptions options;
    options.format = request.format;
    // Resolution is kept in range: 5 becomes 10, 3000 becomes 2400.
    options.dpi = std::clamp(request.dpi, 10.0, 2400.0);
    // A blank range leaves options.pages empty, which exportWithProgress counts as every page;
    // shownPages must be non-null here, as the callers check before.
    if (!request.pageRange.trimmed().isEmpty()) {
        QString why;
        auto pages = report::parsePageRange(request.pageRange, m_host.shownPages()->pageCount(), &why);
        if (!pages) {
            showError(QStringLiteral("页码范围无效：%1").arg(why));
            return std::nullopt;
        }
        options.pages = std::move(*pages);
    }
    return options;
}

void FileActions::exportPages() {
    auto shown = m_host.shownPages();
    if (!shown || shown->pageCount() == 0)
        return;
    // Another file starts from its own name and all its pages; format and resolution stay as chosen.
    const QString source = sourceFileName();
    ExportRequest proposal = m_lastExport;
    // For example, after exporting pages 2-3 of a.fp3 and then opening b.fp3, the range is cleared
    // and the name becomes the one beside b.fp3 with the remembered format's extension.
    if (source != m_lastExportSource || proposal.fileName.isEmpty()) {
        proposal.pageRange.clear();
        proposal.fileName =
            source.isEmpty() ? QString() : besideSource(source, exportExtension(proposal.format));
    }
    // A file the user would not replace sends them back to the dialog to choose another.
    for (;;) {
        std::optional<ExportRequest> request = ExecuteExportDialog(proposal, shown->pageCount(), m_window);
        if (!request)
            return;
        // The request is remembered before it is checked, so the reopened dialog (after
        // `continue`) and the next export show what was entered.
        m_lastExport = proposal = *request;
        m_lastExportSource = source;
        m_status->clear();
        QString file;
        std::optional<report::ExportOptions> options = exportOptions(*request, &file);
        if (!options)
            return;
        // Writing over the label file itself is refused outright rather than offered as a
        // replacement.
        if (auto own = report::exportTargetThatIsSource(
                m_report.PreviewPages->Path(), vcl::NativeFilePath(file), *options, shown->pageCount())) {
            showError(report::overwritesSourceMessage(*own));
            return;
        }
        // Declining a replacement reopens the dialog with the same request.
        if (!mayReplace(report::exportFileNames(vcl::NativeFilePath(file), options->format, options->pages,
                                                shown->pageCount())))
            continue;
        exportTo(file, *options);
        return;
    }
}

void FileActions::exportTo(const QString& file, const report::ExportOptions& options) {
    attempt(QStringLiteral("导出失败"), [&] {
        auto written = exportWithProgress(file, options);
        // An empty list of written files means the export was cancelled.
        if (written.empty()) {
            m_status->setText(QStringLiteral("导出已取消"));
            return;
        }
        m_status->setText(written.size() == 1
                              ? QStringLiteral("已导出到 %1").arg(vcl::FilePathText(written.front()))
                              : QStringLiteral("已导出 %1 个文件到 %2")
                                    .arg(written.size())
                                    .arg(QFileInfo(file).absolutePath()));
    });
}

// Beside a label in a folder that cannot be written: the export dialog lets the user choose another. Asked
// of the system itself: an administrator's rights and read-only mounts count as it counts them. True when
// the folder cannot be written (the user was asked).
bool FileActions::offerExportElsewhere(const QString& source) {
    QFileInfo info(source);
    // A writable folder returns false so quick export goes on beside the label.
    if (rtl::CanWriteInFolder(vcl::NativeFilePath(info.absolutePath())))
        return false;
    int answer = rtl::ShowMessageBox(
        vcl::FromQString(QStringLiteral("标签文件所在的文件夹“%1”不能写入。要另选位置导出吗？")
                             .arg(QDir::toNativeSeparators(info.absolutePath()))),
        vcl::FromQString(QStringLiteral("快速导出")), rtl::MsgIcon::Question, rtl::mbYes | rtl::mbNo);
    if (answer == rtl::mrYes) {
        // The preset names a PDF in the home folder with the label's base name and records this
        // source, so exportPages keeps it as the proposal rather than replacing it.
        ExportRequest pdf;
        pdf.format = report::ExportFormat::Pdf;
        pdf.fileName = QDir::homePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
        m_lastExport = pdf;
        m_lastExportSource = source;
        exportPages();
    }
    // True whatever the answer: quick export itself writes nothing then.
    return true;
}

void FileActions::quickExport() {
    auto shown = m_host.shownPages();
    if (!shown || shown->pageCount() == 0)
        return;
    m_status->clear();
    QString source = sourceFileName(), file;
    // A known source exports beside it without a dialog; otherwise a save dialog picks the PDF
    // name.
    if (!source.isEmpty()) {
        file = besideSource(source, QStringLiteral(".pdf"));
        if (offerExportElsewhere(source))
            return;
    } else {
        std::optional<QString> name =
            ExecuteSaveDialog(QStringLiteral("导出 PDF"), {}, QStringLiteral("PDF 文档 (*.pdf)"), m_window);
        if (!name || name->trimmed().isEmpty())
            return;
        file = name->trimmed();
    }
    // Default-constructed options are used for quick export.
    report::ExportOptions options;
    if (auto own = report::exportTargetThatIsSource(m_report.PreviewPages->Path(), vcl::NativeFilePath(file),
                                                    options, shown->pageCount())) {
        showError(report::overwritesSourceMessage(*own));
        return;
    }
    // Only the one target file is checked for replacement.
    if (!mayReplace({vcl::NativeFilePath(file)}))
        return;
    attempt(QStringLiteral("无法导出 PDF“%1”").arg(file), [&] {
        m_status->setText(exportWithProgress(file, options).empty()
                              ? QStringLiteral("导出已取消")
                              : QStringLiteral("已导出 PDF：%1").arg(file));
    });
}

// A long export shows its progress and can be cancelled, which leaves every file as it was (no names come
// back then); the window repaints meanwhile.
std::vector<std::filesystem::path> FileActions::exportWithProgress(const QString& file,
                                                                   report::ExportOptions options) {
    auto shown = m_host.shownPages();
    // The progress length is the chosen pages or, with none chosen, all shown: a range of 3 pages
    // gives 3 steps.
    const std::size_t count = options.pages.empty() ? std::size_t(shown->pageCount()) : options.pages.size();
    detail::ProgressScope progress(m_window, QStringLiteral("导出"), QStringLiteral("正在导出…"), count);
    // `options` is a copy, so the callback referring to the local progress scope never reaches the
    // caller's options and ends with this call.
    options.progress = [&](std::size_t done, std::size_t) { return progress.update(done); };
    return report::exportPages(*shown, vcl::NativeFilePath(file), options);
}

void FileActions::pageSetup() {
    // A cancelled setup keeps the old layout, which print passes to printPages.
    if (std::optional<report::PrintLayout> layout = ExecutePageSetup(m_layout, m_window))
        m_layout = *layout;
}

} // namespace preview
