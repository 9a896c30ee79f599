#include "preview/Preview.h"

#include "preview/PreviewWindow.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <algorithm>

namespace preview {

namespace {

// Windows names files in UTF-16, as the toolkit does; elsewhere names are bytes, spelled as the toolkit
// spells file names.

ShowPreviewHook& previewHook() {
    static ShowPreviewHook hook;
    return hook;
}
} // namespace

void SetShowPreviewHook(ShowPreviewHook hook) {
    previewHook() = std::move(hook);
}

void ShowPreparedReport(report::TfrxReport& report, QWidget* parent) {
    if (previewHook()) {
        previewHook()(report, parent);
        return;
    }
    PreviewWindow window(report, parent);
    window.setModal(report.PreviewOptions.Modal);
    if (report.PreviewOptions.Maximized) {
        // Laid out at the final size from the start: the first page is drawn once, at its final zoom.
        if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
            window.resize(screen->availableSize());
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
    if (report.PreviewOptions.Modal) {
        window.exec();
        return;
    }
    // Not modal: the rest of the program stays usable, and the call still returns when the window closes.
    QEventLoop loop;
    QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
    window.show();
    loop.exec();
}

bool carriesLocalFiles(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return !urls.isEmpty() &&
           std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

QString droppedLabelFile(const QMimeData* data, QString* why) {
    QString refusal;
    QString file;
    if (!carriesLocalFiles(data))
        refusal = QStringLiteral("拖入的不是文件。");
    else if (data->urls().size() > 1)
        refusal = QStringLiteral("一次只能打开一个标签文件，请只拖入一个文件。");
    else if (file = data->urls().front().toLocalFile();
             QFileInfo(file).suffix().compare(QLatin1String("fp3"), Qt::CaseInsensitive) != 0)
        refusal = QStringLiteral("“%1”不是标签文件（*.fp3），无法打开。").arg(QFileInfo(file).fileName());
    if (refusal.isEmpty())
        return file;
    if (why)
        *why = refusal;
    return {};
}

} // namespace preview
