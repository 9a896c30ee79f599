#pragma once
// The window system's server, for the start-up benchmark's first-paint line. One source per system
// (DisplayServerXcb.cpp / DisplayServerWin32.cpp).

namespace preview::detail {

// Returns once the window system has handled every drawing request the program sent before.
void waitForDisplayServer();

} // namespace preview::detail
