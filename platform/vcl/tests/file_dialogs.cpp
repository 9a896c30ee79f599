/*
 * Tests the file dialog layer: platform filters converted to Qt's form, a hook answering in place
 * of the user, and the real QFileDialog. The real dialog is driven by zero-delay timers that fire
 * once its modal loop runs and find it as the active modal widget. Those timer tests cancel the
 * dialog or pick a file in it. A chosen name that has no exact GBK spelling must raise
 * EConvertError rather than come back as some other file.
 */
#include "vcl/FileDialogs.h"

#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "testsupport/QtTempDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

TEST(FileDialogs, PlatformFilterBecomesQtFilter) {
    // An existing parenthesised pattern in the description is not added twice, and an empty string
    // or a description with no pattern gives an empty filter.
    const std::pair<const char*, const char*> cases[] = {
        {"标签文件|*.fp3", "标签文件 (*.fp3)"},
        {"Pictures|*.jpg;*.bmp|All|*.*", "Pictures (*.jpg *.bmp);;All (*.*)"},
        {"标签文件 (*.fp3)|*.fp3", "标签文件 (*.fp3)"},
        {"", ""},
        {"dangling", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(vcl::QtFilter(rtl::Utf8ToGbk(in)).toStdString(), out) << in;
}

TEST(FileDialogs, HookAnswersInsteadOfTheUser) {
    vcl::OpenDialogRequest seen;
    // The hook in place before is kept and restored at the end, so later tests get the real dialog
    // again.
    auto previous =
        vcl::SetOpenDialogHook([&](const vcl::OpenDialogRequest& r) -> std::optional<rtl::AnsiString> {
            seen = r;
            return rtl::AnsiString("C:\\labels\\a.fp3");
        });
    EXPECT_EQ(vcl::ExecuteOpenDialog({"Open", "L|*.fp3", "C:\\labels\\", ""}), "C:\\labels\\a.fp3");
    EXPECT_EQ(seen.title, "Open");
    EXPECT_EQ(seen.initialDir, "C:\\labels\\");
    // A hook that returns no value makes ExecuteOpenDialog return nothing, even for an empty
    // request.
    vcl::SetOpenDialogHook([](const vcl::OpenDialogRequest&) { return std::optional<rtl::AnsiString>(); });
    EXPECT_FALSE(vcl::ExecuteOpenDialog({}).has_value());
    vcl::SetOpenDialogHook(previous);
}

TEST(FileDialogs, QtDialogCancelledGivesNothing) {
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    EXPECT_FALSE(vcl::QtOpenDialog({"Open", "All|*.*", "/tmp", ""}).has_value());
}

// A file chosen in the real dialog reaches a GBK caller by exactly its name, or not at all: never as the
// name of the file beside it that its lossy spelling ("标签?.fp3") or a backslash read as a folder would
// make.
TEST(FileDialogs, QtDialogGivesTheChosenFileOrRefusesItsName) {
    const testsupport::QtTempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("甲"))));
    // "标签?.fp3" and "甲/乙.fp3" (inside folder 甲) exist as the neighbours that a lossy spelling of
    // the emoji name, or a backslash read as a separator, would wrongly land on.
    for (const char* name : {"标签.fp3", "标签\U0001F600.fp3", "标签?.fp3", "甲\\乙.fp3", "甲/乙.fp3"}) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
    }
    const struct {
        const char* name;
        bool given;
    } cases[] = {{"标签.fp3", true}, {"标签\U0001F600.fp3", false}, {"甲\\乙.fp3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString chosen = dir.filePath(QString::fromUtf8(c.name));
        // The dialog is run with mustExist both true and false, so that neither mode lets the
        // wrong name through.
        for (bool mustExist : {true, false}) {
            QTimer::singleShot(0, [chosen] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    dialog->selectFile(chosen);
                    static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does
                }
            });
            if (c.given) {
                std::optional<rtl::AnsiString> got =
                    vcl::QtOpenDialog({"Open", "All|*.*", "", ""}, {"", mustExist});
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(rtl::GbkToUtf8(*got), chosen.toStdString());
            } else {
                EXPECT_THROW(vcl::QtOpenDialog({"Open", "All|*.*", "", ""}, {"", mustExist}),
                             rtl::EConvertError);
            }
        }
    }
}
