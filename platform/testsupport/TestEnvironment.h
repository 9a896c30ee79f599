#pragma once
#include "testsupport/TestFiles.h"

#include <cstdlib>
#include <string>

// QUORL_SOURCE_DIR for tests that read files of the tree, unless already set.
inline void setDefaultTestEnvironment() {
    if (std::getenv("QUORL_SOURCE_DIR"))
        return;
    const std::string source = testsupport::SourceDir().string();
#ifdef _WIN32
    _putenv_s("QUORL_SOURCE_DIR", source.c_str());
#else
    setenv("QUORL_SOURCE_DIR", source.c_str(), 0);
#endif
}
