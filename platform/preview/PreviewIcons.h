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
    MoreRight, // a toolbar's overflow button, across and down
    MoreDown,
    Label // the program's and the window's icon
};

QIcon previewIcon(IconKind kind);

// Makes the application's style give toolbars' overflow buttons drawn chevrons (MoreRight, MoreDown); the
// rest of the style is unchanged. The style's own icon for them is searched for in the icon theme and read
// from image files as each toolbar is made, before the first page can show. Call once the application
// object exists and before the first window; calling again changes nothing.
void useDrawnToolbarOverflowIcons();

} // namespace preview
