#pragma once
// The report engine's preview window: shows a report's prepared pages and offers print, export, save,
// load, find, outline, zoom, page setup, tools, edit and the navigator.

#include <frxPreviewPages.h>

#include <functional>

class QWidget;

namespace preview {

// Shows the report's preview pages in the preview window; returns when the user closes it. The window may
// replace the pages (load) or change them (edit).
// The window follows report.PreviewOptions (buttons, zoom, modal, maximised).
void ShowPreparedReport(report::TfrxReport& report, QWidget* parent = nullptr);

// Tests put a hook in place of the window; an empty hook brings the window back.
using ShowPreviewHook = std::function<void(report::TfrxReport&, QWidget*)>;
void SetShowPreviewHook(ShowPreviewHook hook);

} // namespace preview
