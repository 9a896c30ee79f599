#pragma once
// The running process as the operating system tells it. One source per system (ProcessPosix.cpp ...).

#include <filesystem>

namespace rtl {

// The file of the running executable (the host's program, not a library loaded into it); empty when the
// system does not say.
std::filesystem::path ExecutablePath();

} // namespace rtl
