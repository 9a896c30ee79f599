/*
 * Finds the source tree: QUORL_SOURCE_DIR when set and non-empty, else the configured folder.
 */
#include "testsupport/TestFiles.h"

#include <cstdlib>

namespace testsupport {

std::filesystem::path SourceDir() {
    if (const char* source = std::getenv("QUORL_SOURCE_DIR"); source && *source)
        return source;
    return QUORL_DEFAULT_SOURCE_DIR;
}

} // namespace testsupport
