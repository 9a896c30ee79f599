#pragma once
// The small page designer behind the preview's edit button: select, move and resize the objects of one
// prepared page, change a memo's text and font, delete, undo.

#include <frxPreviewPages.h>

class QWidget;

namespace preview {

// Opens the designer on page `pageIndex` (0-based) of the pages. True when the user kept changes; they are
// then written back into the prepared pages, so preview, print, export and save show them.
bool EditPreparedPage(report::TfrxPreviewPages& pages, int pageIndex, QWidget* parent = nullptr);

} // namespace preview
