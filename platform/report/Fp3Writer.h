#pragma once
// Saving finished pages as an .fp3 file in the engine's plain UTF-8 form: every page stored whole (class
// names as element names, full property names), the picture cache, outline, logical page numbers and
// report settings.

#include <filesystem>
#include <string>
#include <vector>

namespace report {

class PreparedReport;

// The file's bytes: one line, new-format declaration, '.' decimals. `pages` are 0-based; empty = all.
std::string writePreparedReport(const PreparedReport& report, const std::vector<int>& pages = {});

// Writes the file through the file layer (a temporary file beside it renamed over it). Throws
// rtl::EFCreateError when it cannot be created and rtl::EInOutError when writing it fails.
void savePreparedReport(const PreparedReport& report, const std::filesystem::path& file,
                        const std::vector<int>& pages = {});

} // namespace report
