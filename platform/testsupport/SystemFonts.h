#pragma once
// Tests that draw with the system's fonts, or read its font configuration, depend on what is installed. One
// place decides whether the machine is in the state they are written for: the system's font configuration,
// and in it the families scripts/install-deps.sh installs and the renderer picks (WenQuanYi Micro Hei for
// Chinese, Liberation for the Windows families, DejaVu Sans). Where it is not, such a test is skipped with
// the reason, never passed or failed by whatever else happens to be installed.

#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// The system's font configuration file.
inline constexpr const char* kSystemFontConfiguration = "/etc/fonts/fonts.conf";

// What the system lacks of the font state above, as a sentence; empty when nothing. Asked once per program.
std::string MissingSystemFonts();

// For its life, fontconfig reads the system's configuration alone (none the user or the environment
// chose) and keeps its cache in a folder of its own, so nothing a test does stays behind.
class SystemFontsOnly {
public:
    SystemFontsOnly();
    const TempDir& folder() const { return m_folder; }

private:
    TempDir m_folder{"quorl-fonts"};
    ScopedEnv m_file{"FONTCONFIG_FILE", nullptr}, m_path{"FONTCONFIG_PATH", nullptr},
        m_sysroot{"FONTCONFIG_SYSROOT", nullptr};
    ScopedEnv m_cache;
};

} // namespace testsupport

// Skips the calling test, saying why, unless the system's fonts are the ones the tests are written for.
#define QUORL_REQUIRE_SYSTEM_FONTS()                                                                         \
    do {                                                                                                     \
        if (const std::string missing = testsupport::MissingSystemFonts(); !missing.empty())                 \
            GTEST_SKIP() << missing;                                                                         \
    } while (false)
