#include "Preview.h"

#include "PreviewWindow.h"

#include <QEventLoop>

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
    if (report.PreviewOptions.Maximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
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
