#pragma once
// The Qt side of the run-time layer's hooks: message boxes as QMessageBox, and the conversions between
// GBK text and QString at the widget boundary.

#include "Hooks.h"
#include "RtlTypes.h"

#include <QString>

namespace vcl {

QString ToQString(const rtl::AnsiString& gbk);
rtl::AnsiString FromQString(const QString& s);

// Shows the request as a modal QMessageBox over the active window and returns the ModalResult chosen.
int QtMessageBox(const rtl::MessageBoxRequest& request);

// What a program installs at start: Qt message boxes and the application's error box. Tests replace the
// message box hook afterwards (rtl::SetMessageBoxHook) to capture the texts instead.
void InstallQtHooks();

} // namespace vcl
