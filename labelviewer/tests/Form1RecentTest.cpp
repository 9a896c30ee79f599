// The form's recent files and drops: files opened by the button or the command line come back in the
// list under the button; a name that has gone since says so; a label dropped on the form opens.
#include "PreviewTestSupport.h"
#include "Unit1.h"
#include "testsupport/QtTempDir.h"

#include "preview/Preview.h"
#include "preview/PreviewSettings.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "vcl/FileDialogs.h"
#include "vcl/QtDialogs.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

QString reportData(const char* name) {
    return testsupport::QtTestDataFile(name);
}

// The previews the form shows (their page counts) and its messages, instead of windows and message boxes.
struct FormHooks {
    FormHooks() {
        preview::SetShowPreviewHook(
            [this](report::TfrxReport& report, QWidget*) { shown.push_back(report.PreviewPages->Count()); });
        rtl::SetMessageBoxHook([this](const rtl::MessageBoxRequest& r) {
            messages.append(QString::fromStdString(rtl::GbkToUtf8(r.text)));
            return int(rtl::mrOk);
        });
    }
    ~FormHooks() {
        preview::SetShowPreviewHook({});
        rtl::SetMessageBoxHook({});
    }
    FormHooks(const FormHooks&) = delete;
    FormHooks& operator=(const FormHooks&) = delete;
    std::vector<int> shown;
    QStringList messages;
};

} // namespace

TEST(Form1, RecentFilesOpenFromTheForm) {
    const testsupport::QtTempDir dir;
    QString first = dir.filePath(QStringLiteral("甲.fp3")), second = dir.filePath(QStringLiteral("乙.fp3"));
    ASSERT_TRUE(QFile::copy(reportData("b-three-labels.fp3"), first));
    ASSERT_TRUE(QFile::copy(reportData("a-single-label.fp3"), second));
    FormHooks hooks;
    std::vector<int>& shown = hooks.shown;
    QStringList& messages = hooks.messages;
    vcl::SetOpenDialogHook([&](const vcl::OpenDialogRequest&) -> std::optional<rtl::AnsiString> {
        return rtl::Utf8ToGbk(first.toStdString());
    });

    Unit1::TForm1 form;
    EXPECT_FALSE(form.btnRecent->isVisibleTo(&form)); // nothing opened yet
    form.Button2Click(nullptr);
    EXPECT_EQ(Unit1::PreviewLabelFile(second), 0);
    EXPECT_EQ(preview::recentFiles(), QStringList({second, first}));

    Unit1::TForm1 again;
    EXPECT_TRUE(again.btnRecent->isVisibleTo(&again));
    QMenu* menu = again.btnRecent->menu();
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 2);
    shown.clear();
    menu->actions().value(1)->trigger(); // the older one: 甲, three labels
    EXPECT_EQ(shown, std::vector<int>({3}));
    EXPECT_EQ(preview::recentFiles().value(0), first);

    QFile::remove(first); // gone since: the form's own message, and the list forgets it
    shown.clear();
    again.OpenLabelFile(first);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(messages.value(messages.size() - 1), QStringLiteral("报表文件不存在,请重新选择!"));
    EXPECT_EQ(preview::recentFiles(), QStringList({second}));

    vcl::SetOpenDialogHook({});
}

// Drags reach the form through the real event path: only local files are taken; the drop opens one label
// file and refuses several files or a file that is not a label with the form's message.
TEST(Form1, DropsOpenOneLabelAndRefuseTheRest) {
    const testsupport::QtTempDir dir;
    QString label = dir.filePath(QStringLiteral("丙.fp3")), picture = dir.filePath(QStringLiteral("图.png"));
    ASSERT_TRUE(QFile::copy(reportData("b-three-labels.fp3"), label));
    ASSERT_TRUE(QFile::copy(reportData("b-three-labels.fp3"), picture)); // a label, but not by its name
    FormHooks hooks;
    std::vector<int>& shown = hooks.shown;
    QStringList& messages = hooks.messages;
    auto text = std::make_unique<QMimeData>();
    text->setText(label);
    struct Case {
        const char* what;
        std::unique_ptr<QMimeData> data;
        previewtest::DragOutcome expected;
        const char* message; // part of the one message shown, or none
        std::vector<int> shown;
    };
    Case cases[] = {
        {"a file name as text", std::move(text), {}, nullptr, {}},
        {"a picture", previewtest::filesDrag({picture}), {true, true, false}, "不是标签文件", {}},
        {"two files", previewtest::filesDrag({label, picture}), {true, true, false}, "一次只能打开一个", {}},
        {"a label", previewtest::filesDrag({label}), {true, true, true}, nullptr, {3}},
    };
    Unit1::TForm1 form;
    form.show();
    for (const Case& c : cases) {
        shown.clear();
        messages.clear();
        previewtest::DragOutcome outcome = previewtest::dragAndDrop(form, *c.data);
        EXPECT_EQ(outcome.entered, c.expected.entered) << c.what;
        EXPECT_EQ(outcome.moved, c.expected.moved) << c.what;
        EXPECT_EQ(outcome.dropped, c.expected.dropped) << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
        if (c.message) {
            ASSERT_EQ(messages.size(), 1) << c.what;
            EXPECT_TRUE(messages[0].contains(QString::fromUtf8(c.message))) << messages[0].toStdString();
        } else {
            EXPECT_TRUE(messages.isEmpty()) << c.what;
        }
    }
    EXPECT_EQ(preview::recentFiles().value(0), label);
}
