#pragma once
// The running process as the operating system tells it. One source per system (ProcessPosix.cpp ...).

#include <filesystem>
#include <string>
#include <vector>

namespace rtl {

// The file of the running executable (the host's program, not a library loaded into it); empty when the
// system does not say.
std::filesystem::path ExecutablePath();

// The program's own arguments (argv[1] on) as UTF-8 text. Windows hands main its arguments in the ANSI
// code page, which cannot spell every file name; the wide command line can, and is taken there.
std::vector<std::string> ProcessArguments(int argc, const char* const* argv);

// Whether a window can be shown: a display to connect to (X11, Wayland); Windows always has its desktop.
bool HasWindowSystem();

// Hands the pages of freed heap blocks back to the system. The heap keeps them otherwise, resident, as long
// as the process runs: after a large file or answer is done with, the next one should not find them taken.
void ReleaseFreeMemory();

// Makes the console this program prints to show UTF-8 text (Windows' consoles use the OEM code page unless
// told), until the program ends. Nothing to do elsewhere, or without a console.
void UseUtf8Console();

} // namespace rtl
