#pragma once
// Message boxes and error reports: the run-time layer only asks; a GUI layer (or a test) answers through
// the hooks. Every text handed to a hook is GBK.

#include "rtl/QuorlExport.h"
#include "rtl/RtlTypes.h"

#include <exception>
#include <functional>

namespace rtl {

enum class MsgIcon { None, Information, Warning, Error, Question };
// mbDefaultNo makes No the button that Enter presses (and the answer of the default hook): for questions
// whose Yes would replace or lose something.
enum MsgButtons : unsigned { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8, mbDefaultNo = 16 };
enum ModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

struct QUORL_API MessageBoxRequest {
    AnsiString text;
    AnsiString caption;
    MsgIcon icon;
    unsigned buttons;
};

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
using ErrorReportHook = std::function<void(const std::exception&)>;

// Shows a message box through the hook and returns the button chosen (a ModalResult).
QUORL_API int ShowMessageBox(const AnsiString& text, const AnsiString& caption, MsgIcon icon,
                             unsigned buttons);
// Installs a hook and returns the previous one; an empty hook restores the default, which writes the box to
// standard error and answers with the first button offered (OK, else Yes, else No, else Cancel).
QUORL_API MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
// A plain box with an OK button, captioned with the application title.
QUORL_API void ShowMessage(const AnsiString& text);

// The caption of plain message boxes (the program's title); GBK.
QUORL_API void SetApplicationTitle(const AnsiString& title);
QUORL_API const AnsiString& ApplicationTitle();

QUORL_API ErrorReportHook SetErrorReportHook(ErrorReportHook hook);
// Reports an error that ended a handler; the default writes the message to standard error.
QUORL_API void ReportException(const std::exception& e);

} // namespace rtl
