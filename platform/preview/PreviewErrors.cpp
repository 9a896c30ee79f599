/*
 * Shows errors in a message box titled for the preview. attempt runs work inside a catch that
 * turns any exception, standard or not, into such a message, and returns whether the work
 * finished.
 */
#include "preview/PreviewErrors.h"

#include "rtl/Hooks.h"
#include "vcl/QtDialogs.h"

#include <exception>

namespace preview::detail {

void showError(const QString& text) {
    rtl::ShowMessageBox(vcl::FromQString(text), vcl::FromQString(QStringLiteral("预览")), rtl::MsgIcon::Error,
                        rtl::mbOK);
}

bool attempt(const QString& what, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        showError(QStringLiteral("%1：%2").arg(what, vcl::ToQString(e.what())));
    } catch (...) {
        showError(QStringLiteral("%1：未知错误").arg(what));
    }
    return false;
}

} // namespace preview::detail
