#pragma once
// Toolbar icons: small pictograms drawn here, one look on every desktop. They are drawn when first shown
// and never looked up in the icon theme, whose search costs thousands of file look-ups before the first
// page could show.

#include <QIcon>
#include <QString>

namespace preview {

enum class IconKind {
    Print,
    Open,
    Save,
    Export,
    QuickExport,
    Zoom,
    ZoomIn,
    ZoomOut,
    Find,
    Outline,
    PageSetup,
    Tools,
    Edit,
    First,
    Previous,
    Next,
    Last,
    Close,
    ActualSize,
    FitWidth,
    WholePage,
    Thumbnails,
    CopyPage,
    CopyText,
    Label // the program's and the window's icon
};

QIcon previewIcon(IconKind kind);

} // namespace preview
