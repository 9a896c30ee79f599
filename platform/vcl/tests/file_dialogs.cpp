#include "vcl/FileDialogs.h"

#include "rtl/GbkText.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

TEST(FileDialogs, PlatformFilterBecomesQtFilter) {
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
    auto previous =
        vcl::SetOpenDialogHook([&](const vcl::OpenDialogRequest& r) -> std::optional<rtl::AnsiString> {
            seen = r;
            return rtl::AnsiString("C:\\labels\\a.fp3");
        });
    EXPECT_EQ(vcl::ExecuteOpenDialog({"Open", "L|*.fp3", "C:\\labels\\", ""}), "C:\\labels\\a.fp3");
    EXPECT_EQ(seen.title, "Open");
    EXPECT_EQ(seen.initialDir, "C:\\labels\\");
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
