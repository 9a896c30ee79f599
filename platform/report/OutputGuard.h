#pragma once
// The one rule every export keeps, from the window and the command line alike: it never writes over the
// label file it was made from.

#include "report/ReportExport.h"

#include <QString>
#include <filesystem>
#include <optional>

namespace report {

// True when both names lead to one file (through links too); a file that does not exist yet is no other.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The first file the export would write that is the label file itself, if any.
std::optional<std::filesystem::path> exportTargetThatIsSource(const std::filesystem::path& source,
                                                              const std::filesystem::path& output,
                                                              const ExportOptions& options, int pageCount);

// The message for that case, naming the file.
QString overwritesSourceMessage(const std::filesystem::path& target);

} // namespace report
