#include "Preview.h"

#include "PreviewWindow.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

namespace preview {

namespace {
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

} // namespace preview
