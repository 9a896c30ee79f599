#pragma once
// The running process as the operating system tells it. One source per system (ProcessPosix.cpp ...).

#include <filesystem>

namespace rtl {

// The file of the running executable (the host's program, not a library loaded into it); empty when the
// system does not say.
std::filesystem::path ExecutablePath();

// Hands the pages of freed heap blocks back to the system. The heap keeps them otherwise, resident, as long
// as the process runs: after a large file or answer is done with, the next one should not find them taken.
void ReleaseFreeMemory();

} // namespace rtl
