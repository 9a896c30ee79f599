#pragma once
// Every event handler of a form runs through RunHandler: an error that ends a handler is shown in the
// application's error box and never travels into Qt's event loop, which cannot carry exceptions.

#include "rtl/RtlTypes.h"

#include <exception>
#include <functional>

namespace vcl {

// Runs handler; an exception it raises is handed to rtl::ReportException. True when the handler ran to its
// end. Nothing escapes, not even a failing report.
bool RunHandler(const std::function<void()>& handler) noexcept;

// The error box's text for e: the message (GBK), with a full stop added unless it already ends in one.
rtl::AnsiString ErrorBoxText(const std::exception& e);

// Makes rtl::ReportException show the application's error box: ErrorBoxText in a message box with the
// error icon and an OK button, captioned with the application title, through the message box hook.
void InstallErrorBox();

} // namespace vcl
