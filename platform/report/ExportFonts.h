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

#include <string>
#include <vector>

namespace report {

// Makes the export's font configuration the process's own. Call before the toolkit's application object
// exists. Returns false, changing nothing, where the toolkit does not use the system's font configuration,
// where the user chose a configuration of their own (FONTCONFIG_FILE, FONTCONFIG_PATH, FONTCONFIG_SYSROOT),
// or where the system's configuration is not laid out as expected or finds no font: the toolkit then
// loads the full configuration as always.
bool UseExportFontConfiguration();

namespace detail {

// The export's configuration text made from the system's main configuration file `main` (its text), the
// folder of its included rule files `ruleFolder` and the rule files' names and texts in load order.
// Empty when `main` does not include `ruleFolder` in the one way expected.
std::string exportFontConfiguration(const std::string& main, const std::string& ruleFolder,
                                    const std::vector<std::pair<std::string, std::string>>& ruleFiles);

} // namespace detail

} // namespace report
