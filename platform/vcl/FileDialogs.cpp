#include "FileDialogs.h"

#include "QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace vcl {

namespace {

OpenDialogHook& hookSlot() {
    static OpenDialogHook hook;
    return hook;
}

} // namespace

OpenDialogHook SetOpenDialogHook(OpenDialogHook hook) {
    OpenDialogHook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

std::optional<rtl::AnsiString> ExecuteOpenDialog(const OpenDialogRequest& request) {
    if (hookSlot())
        return hookSlot()(request);
    return QtOpenDialog(request);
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

std::optional<rtl::AnsiString> QtOpenDialog(const OpenDialogRequest& request) {
    QString dir = ToQString(request.initialDir);
    if (!request.fileName.empty())
        dir = ToQString(request.fileName);
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString chosen = QFileDialog::getOpenFileName(
        QApplication::activeWindow(), ToQString(request.title), dir, QtFilter(request.filter));
    if (chosen.isEmpty())
        return std::nullopt;
    return FromQString(chosen);
}

} // namespace vcl
