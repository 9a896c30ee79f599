#include "vcl/FileDialogs.h"

#include "rtl/Files.h"
#include "vcl/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace vcl {

namespace {

OpenDialogHook& hookSlot() {
    static OpenDialogHook hook;
    return hook;
}

// The chosen file for a GBK caller: exactly its name, or the file layer's refusal, never the name of another
// file that a character GBK lacks ('?') or a backslash read as a separator would make of it.
rtl::AnsiString gbkChoice(const QString& chosen) {
    return rtl::GbkFileNameOrRefuse(chosen.toStdString());
}

} // namespace

OpenDialogHook SetOpenDialogHook(OpenDialogHook hook) {
    OpenDialogHook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

std::optional<rtl::AnsiString> ExecuteOpenDialog(const OpenDialogRequest& request,
                                                 const OpenDialogOptions& options) {
    std::optional<rtl::AnsiString> chosen = hookSlot() ? hookSlot()(request) : QtOpenDialog(request, options);
    // The dialog completes a name typed without extension; with a hook answering for the user it happens
    // here, so the caller sees the same name either way.
    if (chosen && !chosen->empty() && !options.defaultExt.empty() && rtl::ExtractFileExt(*chosen).empty())
        *chosen += "." + options.defaultExt;
    return chosen;
}

QString QtFilter(const rtl::AnsiString& filter) {
    const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString patterns =
            parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        if (description.endsWith(QLatin1Char(')')) && description.contains(QLatin1Char('(')))
            entries << description.left(description.lastIndexOf(QLatin1Char('('))).trimmed() + " (" +
                           patterns + ")";
        else
            entries << description + " (" + patterns + ")";
    }
    return entries.join(QStringLiteral(";;"));
}

std::optional<rtl::AnsiString> QtOpenDialog(const OpenDialogRequest& request,
                                            const OpenDialogOptions& options) {
    QString dir = ToQString(request.initialDir);
    if (!request.fileName.empty())
        dir = ToQString(request.fileName);
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!options.fileMustExist) {
        QFileDialog dialog(QApplication::activeWindow(), ToQString(request.title), dir,
                           QtFilter(request.filter));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(ToQString(options.defaultExt));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return gbkChoice(dialog.selectedFiles().constFirst());
    }
    const QString chosen = QFileDialog::getOpenFileName(
        QApplication::activeWindow(), ToQString(request.title), dir, QtFilter(request.filter));
    if (chosen.isEmpty())
        return std::nullopt;
    return gbkChoice(chosen);
}

} // namespace vcl
