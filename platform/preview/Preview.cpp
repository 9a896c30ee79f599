#include "Preview.h"

#include <QDialog>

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
    QDialog window(parent);
    window.setModal(report.PreviewOptions.Modal);
    if (report.PreviewOptions.Maximized)
        window.showMaximized();
    window.exec();
}

} // namespace preview
