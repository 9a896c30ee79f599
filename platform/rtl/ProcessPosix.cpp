/*
 * POSIX answers to the process queries: the executable is read from the /proc/self/exe link,
 * arguments pass through as given, and DISPLAY or WAYLAND_DISPLAY means a window system.
 */
#include "rtl/Process.h"

#include <cstdlib>
#include <system_error>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace rtl {

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

std::vector<std::string> ProcessArguments(int argc, const char* const* argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

bool HasWindowSystem() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
    // Only glibc offers malloc_trim; with other C libraries nothing is handed back.
    malloc_trim(0);
#endif
}

void UseUtf8Console() {}

} // namespace rtl
