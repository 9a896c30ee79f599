#pragma once
// Inside the core: the daily files Wrlog and CreateIniFile append to, shared with the C interface, which
// names the file when a line cannot be written.

#include "rtl/RtlTypes.h"

namespace uGlobal::detail {

// Appends line (stamped with the time for the log) to today's file of the extension below G_AppDir's logs
// folder; fileName receives the file's name before anything is written. EInOutError when that fails.
void AppendDailyLine(const rtl::AnsiString& extension, const rtl::AnsiString& line, bool stamped,
                     rtl::AnsiString& fileName);

} // namespace uGlobal::detail
