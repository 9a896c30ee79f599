#pragma once
// Toolbar icons: small pictograms drawn here, one look on every desktop. They are drawn when first shown
// and never looked up in the icon theme, whose search costs thousands of file look-ups before the first
// page could show.

#include <QIcon>
#include <QImage>
#include <QString>
#include <future>
#include <map>
#include <tuple>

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

// The side of the preview toolbar's pictograms, in device-independent pixels.
constexpr int kToolbarIconSide = 20;

// Draws the pictures a preview window shows first on a thread of its own while the program goes on: the
// toolbar's pictograms at their size, as they look enabled and disabled, and the program's icon at the sizes
// a window manager is given. While the object lives, icons take these pictures rather than draw them when
// first shown (the same pictures: drawn by the same code). Make it once the application object exists, on
// its thread; the thread ends before the object does.
class PreparedIcons {
public:
    PreparedIcons();
    ~PreparedIcons();
    PreparedIcons(const PreparedIcons&) = delete;
    PreparedIcons& operator=(const PreparedIcons&) = delete;

    using Key = std::tuple<int, int, int, int>; // kind, width, height, mode
    // The picture drawn for the icon at that size and mode, waiting for the thread; null when it is not
    // among those drawn.
    QImage picture(IconKind kind, QSize size, QIcon::Mode mode);

private:
    std::future<std::map<Key, QImage>> m_drawing;
    std::map<Key, QImage> m_pictures;
};

// Makes the application's style give toolbars' overflow buttons drawn chevrons (MoreRight, MoreDown); the
// rest of the style is unchanged. The style's own icon for them is searched for in the icon theme and read
// from image files as each toolbar is made, before the first page can show. Call once the application
// object exists and before the first window; calling again changes nothing.
void useDrawnToolbarOverflowIcons();

} // namespace preview
