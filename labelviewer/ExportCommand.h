#pragma once
// Veltrin's headless export: `Veltrin --export FORMAT [--dpi N] [--pages RANGE] FILE OUTPUT`, for scripts.

#include <QStringList>
#include <QTextStream>

namespace veltrin {

// True when the arguments (without the program name) ask for the headless export.
bool isExportCommand(const QStringList& arguments);

// Runs the export; messages go to `out` (files written) and `err` (what went wrong).
// Returns 0 on success, 1 when the file cannot be read or written, 2 for wrong arguments.
int runExportCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace veltrin
