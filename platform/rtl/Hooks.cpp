/*
 * Keeps the process-wide message-box hook, error-report hook and application title in one state
 * object that is built on first use and guarded by a single mutex. ShowMessageBox and
 * ReportException copy the current hook under the lock and call it after releasing the lock. When
 * no hook is set, they fall back to defaults that convert the GBK text to UTF-8 and print it to
 * standard error. Each Set function swaps in a new hook and returns the old one so the caller can
 * restore it. The title comes from the executable's name on first request, unless
 * SetApplicationTitle ran before.
 */
#include "rtl/Hooks.h"

#include "rtl/GbkText.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace rtl {

namespace {

// titleSet separates "never set" from "set to empty", so an empty title that was set on purpose is
// kept and not replaced by the program name.
struct HookState {
    std::mutex mutex;
    MessageBoxHook messageBox;
    ErrorReportHook errorReport;
    AnsiString title;
    bool titleSet = false;
};

// A function-local static, built on first call, so hooks can be installed whatever order other
// static objects start in.
HookState& state() {
    static HookState s;
    return s;
}

// No wins when mbDefaultNo is set and No is offered; otherwise the order is OK, Yes, No, Cancel,
// and mrOk when no known bit is set. E.g. mbYes|mbNo gives mrYes, mbYes|mbNo|mbDefaultNo gives
// mrNo.
int firstButton(unsigned buttons) {
    if ((buttons & mbDefaultNo) && (buttons & mbNo))
        return mrNo;
    if (buttons & mbOK)
        return mrOk;
    if (buttons & mbYes)
        return mrYes;
    if (buttons & mbNo)
        return mrNo;
    if (buttons & mbCancel)
        return mrCancel;
    return mrOk;
}

int defaultMessageBox(const MessageBoxRequest& request) {
    std::string caption = GbkToUtf8(request.caption);
    std::string text = GbkToUtf8(request.text);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return firstButton(request.buttons);
}

void defaultErrorReport(const std::exception& e) {
    std::string text = GbkToUtf8(e.what());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

AnsiString programName() {
    std::error_code ec;
    // On systems with /proc this link names the running executable; stem drops the folder and
    // extension, so /opt/app/tool.bin gives "tool". A failed read leaves the title empty.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? AnsiString() : Utf8ToGbk(exe.stem().string());
}

} // namespace

int ShowMessageBox(const AnsiString& text, const AnsiString& caption, MsgIcon icon, unsigned buttons) {
    MessageBoxHook hook;
    {
        std::lock_guard lock(state().mutex);
        hook = state().messageBox;
    }
    MessageBoxRequest request{text, caption, icon, buttons};
    // The hook runs outside the lock: it may show a box that installs hooks of its own.
    return hook ? hook(request) : defaultMessageBox(request);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(state().mutex);
    return std::exchange(state().messageBox, std::move(hook));
}

void ShowMessage(const AnsiString& text) {
    ShowMessageBox(text, ApplicationTitle(), MsgIcon::None, mbOK);
}

void SetApplicationTitle(const AnsiString& title) {
    std::lock_guard lock(state().mutex);
    state().title = title;
    state().titleSet = true;
}

// The reference points into the shared state and outlives the lock, but a later
// SetApplicationTitle replaces the text it refers to.
const AnsiString& ApplicationTitle() {
    std::lock_guard lock(state().mutex);
    if (!state().titleSet) {
        state().title = programName();
        state().titleSet = true;
    }
    return state().title;
}

ErrorReportHook SetErrorReportHook(ErrorReportHook hook) {
    std::lock_guard lock(state().mutex);
    return std::exchange(state().errorReport, std::move(hook));
}

void ReportException(const std::exception& e) {
    // Taking a copy keeps the hook being called alive even if another call replaces it meanwhile.
    ErrorReportHook hook;
    {
        std::lock_guard lock(state().mutex);
        hook = state().errorReport;
    }
    if (hook)
        hook(e);
    else
        defaultErrorReport(e);
}

} // namespace rtl
