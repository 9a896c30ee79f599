#include "rtl/Process.h"

#include <cstdlib>
#include <malloc.h>
#include <system_error>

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

void ReleaseFreedMemory() {
    malloc_trim(0);
}

void UseUtf8Console() {}

} // namespace rtl
