/*
 * Shows the run-time layer's message box requests as modal QMessageBox dialogs and turns the
 * button pressed back into a ModalResult. The flags in the request pick which buttons are added
 * and in what order, and the first button added is the fallback for both the default and an
 * unanswered close. InstallQtHooks routes every rtl message box through QtMessageBox and installs
 * the application's error box, so a program calls it once at start.
 */
#include "vcl/QtDialogs.h"

#include "rtl/GbkText.h"
#include "vcl/Handlers.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace vcl {

int QtMessageBox(const rtl::MessageBoxRequest& request) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // icon starts as NoIcon, so a value outside the listed cases shows no icon.
    switch (request.icon) {
    case rtl::MsgIcon::None:
        icon = QMessageBox::NoIcon;
        break;
    case rtl::MsgIcon::Information:
        icon = QMessageBox::Information;
        break;
    case rtl::MsgIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case rtl::MsgIcon::Error:
        icon = QMessageBox::Critical;
        break;
    case rtl::MsgIcon::Question:
        icon = QMessageBox::Question;
        break;
    }
    QMessageBox box(icon, ToQString(request.caption), ToQString(request.text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    // The buttons carry the system's own Chinese captions, whatever translations Qt has installed.
    struct Choice {
        unsigned flag;
        const char* text;
        QMessageBox::ButtonRole role;
        int result;
    };
    // The table order (OK, Yes, No, Cancel) is the order the buttons are added, and so decides
    // which one is first.
    static const Choice choices[] = {
        {rtl::mbOK, "确定", QMessageBox::AcceptRole, rtl::mrOk},
        {rtl::mbYes, "是", QMessageBox::YesRole, rtl::mrYes},
        {rtl::mbNo, "否", QMessageBox::NoRole, rtl::mrNo},
        {rtl::mbCancel, "取消", QMessageBox::RejectRole, rtl::mrCancel},
    };
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (const Choice& c : choices)
        if (request.buttons & c.flag)
            buttons.emplace_back(box.addButton(QString::fromUtf8(c.text), c.role), c.result);
    // A request with no known button flag still gets an OK button so the box can be answered;
    // buttons == 0 shows one OK and returns mrOk.
    if (buttons.empty())
        buttons.emplace_back(box.addButton(QString::fromUtf8("确定"), QMessageBox::AcceptRole), rtl::mrOk);
    // The first button added is the default, unless mbDefaultNo is set and a No button exists;
    // without a No button the flag changes nothing.
    QAbstractButton* preferred = buttons.front().first;
    if (request.buttons & rtl::mbDefaultNo)
        for (const auto& [button, result] : buttons)
            if (result == rtl::mrNo)
                preferred = button;
    // The cast holds because addButton with a text and a role creates a QPushButton.
    box.setDefaultButton(static_cast<QPushButton*>(preferred));
    box.exec();
    for (const auto& [button, result] : buttons)
        if (box.clickedButton() == button)
            return result;
    // Closed without a button (Escape, the window's close box): cancel when offered, else the first.
    return (request.buttons & rtl::mbCancel) ? rtl::mrCancel : buttons.front().second;
}

void InstallQtHooks() {
    rtl::SetMessageBoxHook(QtMessageBox);
    InstallErrorBox();
}

} // namespace vcl
