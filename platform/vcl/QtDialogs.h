#pragma once
// The Qt side of the run-time layer's hooks: message boxes as QMessageBox. The text conversions at the
// widget boundary come with it (QtText.h).

#include "qttext/QtText.h"
#include "rtl/Hooks.h"

namespace vcl {

// Shows the request as a modal QMessageBox over the active window and returns the ModalResult chosen.
int QtMessageBox(const rtl::MessageBoxRequest& request);

// What a program installs at start: Qt message boxes and the application's error box. Tests replace the
// message box hook afterwards (rtl::SetMessageBoxHook) to capture the texts instead.
void InstallQtHooks();

} // namespace vcl
