// Windows has no termination signals of this kind and gives each temporary a name of its own (see
// FileSetsWin32.cpp); the registry has nothing to keep.
#include "TempFiles.h"

namespace rtl {

void InstallTerminationCleanup(const char* /*programUtf8*/) {}

namespace detail {

int CreateTempBeside(const std::filesystem::path& /*target*/, std::filesystem::path& /*temp*/,
                     std::size_t& /*slot*/) {
    return -1;
}

void ForgetTemp(std::size_t& slot) {
    slot = 0;
}

bool TempIsOurs(const std::filesystem::path& /*temp*/, unsigned long long /*inode*/) {
    return true;
}

DeferTermination::DeferTermination() = default;
DeferTermination::~DeferTermination() = default;

} // namespace detail
} // namespace rtl
