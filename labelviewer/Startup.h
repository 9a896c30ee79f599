#pragma once
// What the viewer's start-up does differently per window and font system. One source per system
// (StartupPosix.cpp / StartupWin32.cpp).

#include <functional>

namespace veltrin {

// Lets an export draw where no display is: the offscreen platform instead of X11, unless the user chose a
// platform. Windows' own platform draws without showing a window.
void useHeadlessPlatform();

// Starts loading the system's font list on a thread of its own, while the toolkit connects to the display;
// the returned call waits until it is loaded. Call it before anything draws text.
std::function<void()> preloadFontList();

} // namespace veltrin
