#pragma once
// Sarnic's window: the form on the catalogue beside the program, until the user closes it.

namespace sarnic {

// Runs the window's application; returns its exit code. Needs a display (or QT_QPA_PLATFORM).
int RunWindow(int argc, char** argv);

} // namespace sarnic
