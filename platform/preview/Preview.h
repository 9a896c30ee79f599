#pragma once
// The report engine's preview window: shows a report's prepared pages and offers print, export, save,
// load, find, outline, zoom, page setup, tools, edit and the navigator.

#include <frxPreviewPages.h>

#include <functional>

class QWidget;

namespace preview {

// The preview's buttons, as the report's preview options name them.
enum PreviewButton : unsigned {
    pbPrint = 1u << 0,
    pbLoad = 1u << 1,
    pbSave = 1u << 2,
    pbExport = 1u << 3,
    pbZoom = 1u << 4,
    pbFind = 1u << 5,
    pbOutline = 1u << 6,
    pbPageSetup = 1u << 7,
    pbTools = 1u << 8,
    pbEdit = 1u << 9,
    pbNavigator = 1u << 10,
    pbExportQuick = 1u << 11,
};
constexpr unsigned AllPreviewButtons = (1u << 12) - 1;

struct PreviewOptions {
    unsigned buttons = AllPreviewButtons;
    double zoom = 1.0; // 1.0 = 100 %
    bool modal = true;
    bool maximized = true;
};

// Shows the report's preview pages in the preview window; returns when the user closes it. The window may
// replace the pages (load) or change them (edit).
void ShowPreparedReport(report::TfrxReport& report, const PreviewOptions& options = {},
                        QWidget* parent = nullptr);

// Tests put a hook in place of the window; an empty hook brings the window back.
using ShowPreviewHook = std::function<void(report::TfrxReport&, const PreviewOptions&, QWidget*)>;
void SetShowPreviewHook(ShowPreviewHook hook);

} // namespace preview
