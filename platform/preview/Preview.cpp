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

void ShowPreparedReport(report::TfrxReport& report, const PreviewOptions& options, QWidget* parent) {
    if (previewHook()) {
        previewHook()(report, options, parent);
        return;
    }
    QDialog window(parent);
    window.setModal(options.modal);
    if (options.maximized)
        window.showMaximized();
    window.exec();
}

} // namespace preview
