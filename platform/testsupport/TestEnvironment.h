#pragma once
#include <cstdlib>
#include <string>

inline void setTestVariableUnlessSet(const char* name, const std::string& value) {
    if (std::getenv(name))
        return;
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 0);
#endif
}

// QUORL_SOURCE_DIR and QUORL_SHARED_DIR for tests that read files of the tree, unless already set.
inline void setDefaultTestEnvironment() {
    const std::string source = QUORL_DEFAULT_SOURCE_DIR;
    setTestVariableUnlessSet("QUORL_SOURCE_DIR", source);
    setTestVariableUnlessSet("QUORL_SHARED_DIR", source + "/../shared");
}
