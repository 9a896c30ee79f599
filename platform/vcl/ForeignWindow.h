#pragma once
// Native windows of other processes that a form embeds into, asked of the window system directly: Qt wraps
// any id it is given without checking it, and does not tell a foreign window's size changes. One source per
// window system.

#include <QSize>
#include <QtGlobal>

namespace vcl::detail {

// True when id names an existing window on the display the application runs on; false on a platform
// without native windows (offscreen).
bool ForeignWindowExists(quintptr id);
// The window's size now; an empty size when it is gone.
QSize ForeignWindowSize(quintptr id);

} // namespace vcl::detail
