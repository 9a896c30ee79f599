// The parts of the temporary files that are the same on every system.
#include "rtl/TempFiles.h"

#include <cstdio>

namespace rtl {

std::filesystem::path FixedTempNameBeside(const std::filesystem::path& target, const char* suffix) {
    // A 64-bit FNV-1a of the name's own code units: short and fixed for every target, whatever its length.
    const std::filesystem::path name = target.filename();
    unsigned long long h = 1469598103934665603ull;
    for (auto unit : name.native()) {
        h ^= static_cast<unsigned long long>(unit);
        h *= 1099511628211ull;
    }
    char fixed[40];
    std::snprintf(fixed, sizeof fixed, ".~%016llx%s", h, suffix);
    return target.parent_path() / fixed;
}

} // namespace rtl
