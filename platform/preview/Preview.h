#pragma once
// The report engine's preview window: shows a report's prepared pages and offers print, export, save,
// load, find, outline, zoom, page setup, tools, edit and the navigator.

#include "report/frxPreviewPages.h"

#include <QString>
#include <filesystem>
#include <functional>

class QMimeData;
class QWidget;

namespace preview {

// Shows the report's preview pages in the preview window; returns when the user closes it. The window may
// replace the pages (load) or change them (edit).
// The window follows report.PreviewOptions (buttons, zoom, modal, maximised).
void ShowPreparedReport(report::TfrxReport& report, QWidget* parent = nullptr);

// Tests put a hook in place of the window; an empty hook brings the window back.
using ShowPreviewHook = std::function<void(report::TfrxReport&, QWidget*)>;
void SetShowPreviewHook(ShowPreviewHook hook);

// A label dropped on a viewer window (the preview, the label viewer's form). A drag that carries local files
// is taken, so that its drop either opens the label or says why not; anything else is not taken at all.
bool carriesLocalFiles(const QMimeData* data);
// The label file a drop opens: its one local file, named *.fp3. Empty, with `why` set to a message for the
// user, when the drop carries several files or a file that is not a label.
QString droppedLabelFile(const QMimeData* data, QString* why);

} // namespace preview
