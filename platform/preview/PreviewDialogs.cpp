/*
 * Runs the preview's modal dialogs: print, page setup, export settings and the choice of a file to
 * save or open. Each Execute function first looks in a function-local static slot for its hook and
 * calls it when set; otherwise it builds and runs the Qt dialog. Each Set function moves a new
 * hook into that slot and returns the old one, so a caller can put it back afterwards. The export
 * dialog's browse button goes through ExecuteSaveDialog, so a save hook also answers that button.
 */
#include "preview/PreviewDialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>

namespace preview {

namespace {

// One slot per hook type; `Dialog` tells apart dialogs whose hooks share a type (open and save).
template <class Hook, int Dialog = 0> Hook& slot() {
    // There is one static per template instantiation, so slot<PrintDialogHook>() and
    // slot<PageSetupHook>() are distinct objects because their types differ; each holds its hook
    // for the life of the program.
    static Hook hook;
    return hook;
}

// The old hook is moved out before the new one is stored, so the caller gets it back intact.
// Dialog comes first so it can be given explicitly while Hook is deduced from the argument.
template <int Dialog = 0, class Hook> Hook replace(Hook hook) {
    Hook previous = std::move(slot<Hook, Dialog>());
    slot<Hook, Dialog>() = std::move(hook);
    return previous;
}

// Open and save hooks have the same std::function type. Without this tag they would share one
// slot, and setting one would replace the other.
constexpr int kOpenDialog = 1;

bool qtPrintDialog(QPrinter& printer, int pageCount, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印"));
    // Print to file stays offered: with no printer it is the only way to print, and the default then. The
    // dialog itself asks before it replaces an existing file.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCurrentPage | QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    // std::max keeps the upper bound at least 1, so a report with no pages gives the range 1..1
    // rather than 1..0.
    dialog.setMinMax(1, std::max(1, pageCount));
    return dialog.exec() == QDialog::Accepted;
}

// Margins range from 0 to 500 mm with one decimal; the spin box clamps a value outside that range
// when setValue is called.
QDoubleSpinBox* marginBox(double value, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0, 500);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(value);
    return box;
}

std::optional<report::PrintLayout> qtPageSetup(const report::PrintLayout& current, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("页面设置"));
    auto* form = new QFormLayout(&dialog);
    auto* orientation = new QComboBox(&dialog);
    orientation->addItems({QStringLiteral("与标签相同"), QStringLiteral("纵向"), QStringLiteral("横向")});
    // The three items are cast straight to and from PrintLayout::Orientation, so their order must
    // match that enum's values 0, 1 and 2.
    orientation->setCurrentIndex(int(current.orientation));
    form->addRow(QStringLiteral("打印方向："), orientation);
    QDoubleSpinBox* left = marginBox(current.margins.left(), &dialog);
    QDoubleSpinBox* top = marginBox(current.margins.top(), &dialog);
    QDoubleSpinBox* right = marginBox(current.margins.right(), &dialog);
    QDoubleSpinBox* bottom = marginBox(current.margins.bottom(), &dialog);
    form->addRow(QStringLiteral("左边距："), left);
    form->addRow(QStringLiteral("上边距："), top);
    form->addRow(QStringLiteral("右边距："), right);
    form->addRow(QStringLiteral("下边距："), bottom);
    auto* note =
        new QLabel(QStringLiteral("标签总按实际尺寸打印，不缩放；\n边距是加在标签四周的空白。"), &dialog);
    note->setStyleSheet(QStringLiteral("color: palette(dark)"));
    form->addRow(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Only orientation and margins come from the dialog; any other member of PrintLayout keeps its
    // default, not the value in current.
    report::PrintLayout layout;
    layout.orientation = report::PrintLayout::Orientation(orientation->currentIndex());
    layout.margins = QMarginsF(left->value(), top->value(), right->value(), bottom->value());
    return layout;
}

// The file a file dialog returned; nothing when it was cancelled.
std::optional<QString> unlessCancelled(const QString& chosen) {
    // QFileDialog gives an empty string when cancelled, which becomes nullopt here.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

// Builds the form from proposal and returns a new request read from the widgets, but only on OK;
// proposal itself is never changed.
std::optional<ExportRequest> qtExportDialog(const ExportRequest& proposal, int pageCount, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("导出"));
    auto* form = new QFormLayout(&dialog);
    auto* format = new QComboBox(&dialog);
    format->addItem(QStringLiteral("PDF 文档"), int(report::ExportFormat::Pdf));
    format->addItem(QStringLiteral("PNG 图像"), int(report::ExportFormat::Png));
    format->addItem(QStringLiteral("BMP 图像"), int(report::ExportFormat::Bmp));
    format->addItem(QStringLiteral("JPEG 图像"), int(report::ExportFormat::Jpeg));
    // If proposal.format is not among the four items, findData gives -1 and the combo starts with
    // nothing selected.
    format->setCurrentIndex(format->findData(int(proposal.format)));
    form->addRow(QStringLiteral("格式："), format);
    auto* range = new QLineEdit(proposal.pageRange, &dialog);
    // The placeholder shows only while the field is empty, which means every page; with a 12-page
    // report it names 12.
    range->setPlaceholderText(QStringLiteral("全部 %1 页；或如 1-3,5").arg(pageCount));
    form->addRow(QStringLiteral("页码范围："), range);
    auto* dpi = new QSpinBox(&dialog);
    dpi->setRange(10, 2400);
    dpi->setSuffix(QStringLiteral(" dpi"));
    dpi->setValue(int(proposal.dpi));
    form->addRow(QStringLiteral("分辨率："), dpi);
    auto* fileRow = new QHBoxLayout;
    auto* file = new QLineEdit(proposal.fileName, &dialog);
    auto* browse = new QPushButton(QStringLiteral("浏览…"), &dialog);
    fileRow->addWidget(file, 1);
    fileRow->addWidget(browse);
    form->addRow(QStringLiteral("文件："), fileRow);
    // The format is read from the item data, not the index, so the item order need not follow
    // ExportFormat.
    auto currentFormat = [&] { return report::ExportFormat(format->currentData().toInt()); };
    // The file name follows the chosen format.
    QObject::connect(format, &QComboBox::currentIndexChanged, &dialog, [&] {
        QFileInfo info(file->text());
        if (!file->text().isEmpty())
            file->setText(info.path() + QLatin1Char('/') + info.completeBaseName() +
                          exportExtension(currentFormat()));
    });
    // The filter names the current item and its extension, for example "PNG 图像 (*.png)".
    // Cancelling leaves the field unchanged.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        QString ext = exportExtension(currentFormat());
        if (auto name = ExecuteSaveDialog(QStringLiteral("导出到"), file->text(),
                                          format->currentText() + QStringLiteral(" (*") + ext + ')', &dialog))
            file->setText(*name);
    });
    dpi->setEnabled(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("导出"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // The width is fixed at 460 px, and the height comes from the layout's own hint.
    dialog.resize(460, dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    ExportRequest request;
    request.format = currentFormat();
    // Both fields are trimmed, so a range of only spaces becomes empty and means every page.
    request.pageRange = range->text().trimmed();
    request.dpi = dpi->value();
    request.fileName = file->text().trimmed();
    return request;
}

} // namespace

// Pdf, and any value the switch does not list, reaches the final return, so an extension is always
// returned.
QString exportExtension(report::ExportFormat format) {
    switch (format) {
    case report::ExportFormat::Bmp:
        return QStringLiteral(".bmp");
    case report::ExportFormat::Jpeg:
        return QStringLiteral(".jpg");
    case report::ExportFormat::Png:
        return QStringLiteral(".png");
    case report::ExportFormat::Pdf:
        break;
    }
    return QStringLiteral(".pdf");
}

PrintDialogHook SetPrintDialogHook(PrintDialogHook hook) {
    return replace(std::move(hook));
}
// A hook that is set takes over completely; the Qt dialog runs only while the slot is empty. The
// other Execute functions follow the same rule.
bool ExecutePrintDialog(QPrinter& printer, int pageCount, QWidget* parent) {
    if (auto& hook = slot<PrintDialogHook>())
        return hook(printer, pageCount, parent);
    return qtPrintDialog(printer, pageCount, parent);
}

PageSetupHook SetPageSetupHook(PageSetupHook hook) {
    return replace(std::move(hook));
}
std::optional<report::PrintLayout> ExecutePageSetup(const report::PrintLayout& current, QWidget* parent) {
    if (auto& hook = slot<PageSetupHook>())
        return hook(current, parent);
    return qtPageSetup(current, parent);
}

ExportDialogHook SetExportDialogHook(ExportDialogHook hook) {
    return replace(std::move(hook));
}
std::optional<ExportRequest> ExecuteExportDialog(const ExportRequest& proposal, int pageCount,
                                                 QWidget* parent) {
    if (auto& hook = slot<ExportDialogHook>())
        return hook(proposal, pageCount, parent);
    return qtExportDialog(proposal, pageCount, parent);
}

SaveDialogHook SetSaveDialogHook(SaveDialogHook hook) {
    return replace(std::move(hook));
}
std::optional<QString> ExecuteSaveDialog(const QString& title, const QString& proposedName,
                                         const QString& filter, QWidget* parent) {
    if (auto& hook = slot<SaveDialogHook>())
        return hook(title, proposedName, filter, parent);
    // A hook's answer is passed on unchanged; only the Qt path turns an empty name into nothing.
    return unlessCancelled(QFileDialog::getSaveFileName(parent, title, proposedName, filter));
}

OpenDialogHook SetOpenDialogHook(OpenDialogHook hook) {
    // Uses the kOpenDialog slot, which ExecuteOpenDialog reads with the same tag; with the default
    // tag it would reach the save hook instead.
    return replace<kOpenDialog>(std::move(hook));
}
std::optional<QString> ExecuteOpenDialog(const QString& title, const QString& folder, const QString& filter,
                                         QWidget* parent) {
    if (auto& hook = slot<OpenDialogHook, kOpenDialog>())
        return hook(title, folder, filter, parent);
    return unlessCancelled(QFileDialog::getOpenFileName(parent, title, folder, filter));
}

} // namespace preview
