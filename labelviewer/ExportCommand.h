#pragma once
// Veltrin's headless export, for scripts:
// `Veltrin --export FORMAT [--dpi N] [--pages RANGE] [--max-xml-mb N] FILE OUTPUT`.

#include <QStringList>
#include <QTextStream>

namespace veltrin {

// True when the arguments (without the program name) ask for the headless export.
bool isExportCommand(const QStringList& arguments);

// Runs the export; messages go to `out` (files written) and `err` (what went wrong, and every object or
// page that could not be drawn, with its page). Returns 0 on success, 1 when the file cannot be read or
// written (an existing output is then left as it was), 2 for wrong arguments (an output that is the label
// file itself or a folder among them), 3 when the files were written but some object could not be drawn.
int runExportCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace veltrin
