#pragma once
// The font set-up of a headless export.
//
// The renderer names the families it draws with itself (the label's font, then installed stand-ins) and
// draws without hinting, so the distribution's font rules (aliases, preferred families per language,
// hinting and sub-pixel choices) change nothing an export draws; yet reading those rule files is the
// largest single cost of exporting one page. An export therefore loads the system's font configuration
// without them: the same font folders and caches, the files that choose which fonts exist (accepted and
// rejected fonts, added folders) and the administrator's and the user's own files, which may do either.
// Which fonts exist, and so which file draws each family, stays exactly as in the window.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// Makes the export's font configuration the process's own. Call before the toolkit's application object
// exists. Returns false, changing nothing, where the toolkit does not use the system's font configuration,
// where the user chose a configuration of their own (FONTCONFIG_FILE, FONTCONFIG_PATH, FONTCONFIG_SYSROOT),
// or where the system's configuration is not laid out as expected or finds no font: the toolkit then
// loads the full configuration as always.
bool UseExportFontConfiguration();

namespace detail {

// Whether a rule file can change which fonts exist: it adds or resets folders or caches, accepts or rejects
// fonts, or includes other files (the administrator's and the user's own), which may do any of these.
bool choosesFonts(std::string_view ruleText);

// The export's configuration text made from the system's main configuration file `main` (its text), with
// its one include of the rule folder `ruleFolder` replaced by includes of the rule files `chosen`, in that
// order. Empty when `main` does not include `ruleFolder` in the one way expected.
std::string exportFontConfiguration(const std::string& main, const std::string& ruleFolder,
                                    const std::vector<std::string>& chosen);

// `main` without the cache folders it names that do not exist: they hold no caches, and the library would
// look in each for every font folder's cache. Folders are named in full, from the home folder ("~/...") or
// under the user's cache folder (prefix="xdg"), as `home` and `xdgCacheHome` say; others stay.
std::string withoutMissingCacheFolders(const std::string& main, const std::filesystem::path& home,
                                       const std::filesystem::path& xdgCacheHome);

// Where the configuration is read from, the file that remembers which rule files choose fonts (none when
// empty), and the user's home and cache folders the configuration may name.
struct FontConfigurationPlaces {
    std::filesystem::path mainFile, ruleFolder, memoryFile, home, xdgCacheHome;
};

// The export's configuration for `places`, empty when it cannot be made. Reading every rule file costs more
// than the rest of the set-up, so which of them choose fonts is remembered in the memory file (when there
// is one) for as long as the main file, the rule folder and the folders its links lead into are unchanged:
// a rule file added, removed or replaced changes a folder. Only a rule file edited in place, so that it
// comes to choose fonts, goes unnoticed until one of them changes.
std::string exportFontConfigurationFor(const FontConfigurationPlaces& places);

} // namespace detail

} // namespace report
