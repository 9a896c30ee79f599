#include "vcl/Handlers.h"

#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"

#include <cstdio>

namespace vcl {

namespace {

void report(const std::exception& e) noexcept {
    try {
        rtl::ReportException(e);
    } catch (...) {
        // The report itself failed (a broken hook, no memory): standard error is all that is left.
        std::fprintf(stderr, "%s\n", e.what());
    }
}

} // namespace

bool RunHandler(const std::function<void()>& handler) noexcept {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        report(e);
    } catch (...) {
        report(rtl::Exception("Unknown error"));
    }
    return false;
}

rtl::AnsiString ErrorBoxText(const std::exception& e) {
    return rtl::ErrorText(e);
}

void InstallErrorBox() {
    rtl::SetErrorReportHook([](const std::exception& e) {
        rtl::ShowMessageBox(ErrorBoxText(e), rtl::ApplicationTitle(), rtl::MsgIcon::Error, rtl::mbOK);
    });
}

} // namespace vcl
