/*
 * Checks, once per program, whether the system's font configuration exists and lists the families
 * these tests draw with, and builds the sentence a skipped test gives. The check loads only the
 * system's file into a fontconfig configuration of its own, under a SystemFontsOnly guard. The
 * guard clears the variables that would redirect fontconfig and points its cache at a temporary
 * folder.
 */
#include "testsupport/SystemFonts.h"

#include <fontconfig/fontconfig.h>

namespace testsupport {

namespace {

// True when fontconfig lists at least one font of this family; the list may come back null, so
// only a non-null set is freed.
bool listsFamily(FcConfig* config, const char* family) {
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, fields);
    const bool listed = fonts && fonts->nfont > 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    return listed;
}

std::string findMissing() {
    if (!std::filesystem::exists(kSystemFontConfiguration))
        return std::string("the system has no font configuration (") + kSystemFontConfiguration + ")";
    // A configuration of its own, read from the system's file whatever the environment says.
    const SystemFontsOnly systemOnly;
    FcConfig* config = FcConfigCreate();
    std::string missing;
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(kSystemFontConfiguration), FcTrue) ||
        !FcConfigBuildFonts(config)) {
        missing =
            std::string("the system's font configuration cannot be read (") + kSystemFontConfiguration + ")";
    } else {
        // Absent families are joined with commas, so two missing give "Liberation Mono, DejaVu
        // Sans".
        for (const char* family :
             {"WenQuanYi Micro Hei", "Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans"})
            if (!listsFamily(config, family))
                missing += std::string(missing.empty() ? "" : ", ") + family;
        if (!missing.empty())
            missing = "the system lacks the fonts these tests draw with: " + missing +
                      " (scripts/install-deps.sh installs them)";
    }
    FcConfigDestroy(config);
    return missing;
}

} // namespace

std::string MissingSystemFonts() {
    // Static, so fontconfig is asked only on the first call.
    static const std::string missing = findMissing();
    return missing;
}

// m_folder is declared before m_cache, so its path exists when the cache variable is set.
SystemFontsOnly::SystemFontsOnly() : m_cache("XDG_CACHE_HOME", (m_folder / "cache").c_str()) {}

} // namespace testsupport
