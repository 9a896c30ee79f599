#pragma once
// Toolbar icons: the desktop theme's when it has one, otherwise a small pictogram drawn here, so the
// preview looks complete on a bare system.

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
    Close
};

QIcon previewIcon(const QString& themeName, IconKind fallback);

} // namespace preview
