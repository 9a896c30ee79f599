/*
 * Tests the label viewer's main form with the outside world replaced. Desk installs hooks for the
 * open dialog, message boxes, error reports and the preview window; it records each call and
 * answers the dialog with a chosen name, and its destructor clears the hooks again. The flow tests
 * create a Desk next to the form, so button clicks, OpenLabelFile and PreviewLabelFile land in
 * those records instead of real windows. The tests cover the form's design and components, each
 * branch of the open button, the command-line preview with and without a background read already
 * started, the toolkit's real file dialog, and names GBK cannot encode or that contain a
 * backslash.
 */
#include "Unit1.h"
#include "testsupport/QtTempDir.h"
#include "ui_Unit1.h"

#include "preview/Preview.h"
#include "preview/PreviewSettings.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "vcl/FileDialogs.h"
#include "vcl/QtDialogs.h"

#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The files the form opens go to the recent list: a folder of this run's own, never the user's settings.
const bool kSettingsIsolated = testsupport::KeepUserSettingsApart();

// The form's side holds GBK text, so recorded texts are turned back into QString by way of UTF-8
// before they are compared with the literals in this source.
QString utf8(const rtl::AnsiString& gbk) {
    return QString::fromStdString(rtl::GbkToUtf8(gbk));
}

// Stands in for the user and the windows: answers the open dialog, records message boxes, error boxes
// and previews.
struct Desk {
    // Every hook captures this, so a Desk must outlive each call made while its hooks are
    // installed. The dialog hook keeps the request, then returns nullopt when answer is empty,
    // which the flows treat as a cancel; otherwise it returns answer encoded as GBK.
    Desk() {
        vcl::SetOpenDialogHook([this](const vcl::OpenDialogRequest& r) -> std::optional<rtl::AnsiString> {
            requests.push_back(r);
            if (!answer)
                return std::nullopt;
            return rtl::Utf8ToGbk(answer->toStdString());
        });
        // Each box is answered with mrOk, so a flow that asks the user goes on as if OK were
        // pressed. Text and button set are kept in parallel vectors, one entry per box.
        rtl::SetMessageBoxHook([this](const rtl::MessageBoxRequest& r) {
            messages.push_back(utf8(r.text));
            buttons.push_back(r.buttons);
            return int(rtl::mrOk);
        });
        // Reported exceptions are kept by their what() text; ButtonFlows expects exactly one, for
        // the truncated file.
        rtl::SetErrorReportHook([this](const std::exception& e) { errors.push_back(e.what()); });
        // Records the page count, parent and options instead of opening the modal preview, so a
        // test can check what would have been shown without blocking.
        preview::SetShowPreviewHook([this](report::TfrxReport& report, QWidget* parent) {
            previews.push_back({report.PreviewPages->Count(), parent, report.PreviewOptions});
        });
    }
    // Empty hooks are put back so that later tests, or a test that wants the real dialog, never
    // call into a destroyed Desk.
    ~Desk() {
        vcl::SetOpenDialogHook({});
        rtl::SetMessageBoxHook({});
        rtl::SetErrorReportHook({});
        preview::SetShowPreviewHook({});
    }
    // One recorded preview; options is a by-value member, filled from the report at the time of
    // the call.
    struct Shown {
        int pages;
        QWidget* parent;
        report::TfrxPreviewOptions options;
    };
    // Set before each click; nullopt stands for the user cancelling.
    std::optional<QString> answer;
    std::vector<vcl::OpenDialogRequest> requests;
    QStringList messages;
    std::vector<unsigned> buttons;
    std::vector<std::string> errors;
    std::vector<Shown> previews;
};

} // namespace

TEST(Form1, DesignAndComponents) {
    Unit1::TForm1 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("岚川软件标签查看器"));
    EXPECT_EQ(form.size(), QSize(380, 160));
    // Minimum and maximum equal to each other mean the window cannot be resized.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.font().families().value(0), QStringLiteral("Tahoma"));
    EXPECT_EQ(form.font().pointSize(), 12);
    QPushButton* button = form.form().Button2;
    EXPECT_EQ(button->geometry(), QRect(59, 55, 258, 62));
    EXPECT_EQ(button->text(), QStringLiteral("点击打开岚川标签文件并预览"));

    // Exactly six components, one per name below; adding or dropping a component breaks the count.
    EXPECT_EQ(form.Components.ComponentCount(), 6);
    for (const char* name :
         {"frxReport1", "frxDBDataset1", "frxDesigner1", "frxDesigner2", "frxBMPExport1", "frxJPEGExport1"})
        EXPECT_TRUE(form.Components.FindComponent(name)) << name;
    const auto& options = form.frxReport1->PreviewOptions;
    EXPECT_EQ(options.Buttons, report::AllPreviewButtons);
    EXPECT_DOUBLE_EQ(options.Zoom, 1.0);
    EXPECT_TRUE(options.Modal);
    EXPECT_TRUE(options.Maximized);
    EXPECT_EQ(form.frxReport1->EngineVersion, "5.4.6");

    EXPECT_EQ(form.frxDBDataset1->UserName, "fxcutdata");
    EXPECT_FALSE(form.frxDBDataset1->Connected);
    std::vector<std::string> aliases;
    // Each alias must equal its field name, and the vector comparison below also fixes their
    // order.
    for (const auto& a : form.frxDBDataset1->FieldAliases) {
        EXPECT_EQ(a.alias, a.field);
        aliases.push_back(a.alias);
    }
    const std::vector<std::string> expected = {
        "BillNo",   "N",     "M",     "H",     "W",     "D",   "QTY",   "Rotate",    "A1",
        "A2",       "A3",    "A4",    "A5",    "A6",    "A7",  "A8",    "A9",        "A10",
        "A11",      "A12",   "A13",   "A14",   "AA8",   "AA9", "AW",    "AD",        "page",
        "pagesort", "封边1", "封边2", "封边3", "封边4", "s1",  "s2",    "s3",        "s4",
        "curpanel", "f1",    "f2",    "f3",    "f4",    "No",  "OrgNo", "RotaAngleF"};
    EXPECT_EQ(aliases, expected);
    EXPECT_EQ(aliases.size(), 44u);

    // Both designers must carry the same defaults.
    for (const report::TfrxDesigner* d : {form.frxDesigner1, form.frxDesigner2}) {
        EXPECT_EQ(d->DefaultFontName, "Arial");
        EXPECT_EQ(d->DefaultFontSize, 10);
        EXPECT_EQ(d->DefaultLeftMargin, 10);
        EXPECT_EQ(d->DefaultTopMargin, 10);
        EXPECT_EQ(d->DefaultRightMargin, 10);
        EXPECT_EQ(d->DefaultBottomMargin, 10);
        EXPECT_EQ(d->DefaultPaperSize, 9);
        EXPECT_EQ(d->DefaultOrientation, report::TPrinterOrientation::poPortrait);
        EXPECT_EQ(d->TemplateExt, "fr3");
        EXPECT_EQ(d->Restrictions, 0u);
    }
    // The two exports have different pointer types, so a bare braced list could not deduce one
    // element type; the explicit initializer_list converts both to the common base.
    for (const report::TfrxCustomImageExport* e : std::initializer_list<const report::TfrxCustomImageExport*>{
             form.frxBMPExport1, form.frxJPEGExport1}) {
        EXPECT_TRUE(e->UseFileCache);
        EXPECT_TRUE(e->ShowProgress);
        EXPECT_FALSE(e->OverwritePrompt);
        EXPECT_FALSE(e->DataOnly);
    }
}

// The button's flows, each press through the button itself: what the dialog was asked, what the user was
// told and whether the preview opened.
TEST(Form1, ButtonFlows) {
    const testsupport::QtTempDir dir;
    // Only typed + ".fp3" exists on disk, so answering typed succeeds only if the form appends the
    // default extension.
    const QString typed = dir.filePath("标签一");
    ASSERT_TRUE(std::filesystem::copy_file(testsupport::TestDataFile("b-three-labels.fp3"),
                                           (typed + ".fp3").toStdString()));
    const QString damaged = dir.filePath("坏.fp3");
    ASSERT_TRUE(
        std::filesystem::copy_file(testsupport::TestDataFile("f-truncated.fp3"), damaged.toStdString()));
    const QString missingMessage = QStringLiteral("报表文件不存在,请重新选择!");

    struct Case {
        const char* what;
        std::optional<QString> answer;
        QString fileNameAfter; // dlgOpen.FileName once the dialog closed
        QString message;       // empty: none
        bool error;
        int previewPages; // -1: no preview
    };
    // The cases run in order on one form; the last proves that an error from the damaged file
    // leaves the form able to open a good file.
    const Case cases[] = {
        {"cancel", std::nullopt, QString(), QString(), false, -1},
        {"typed name completed", typed, typed + ".fp3", QString(), false, 3},
        {"missing file", dir.filePath("没有这个"), dir.filePath("没有这个.fp3"), missingMessage, false, -1},
        {"missing with extension", dir.filePath("x.fp3"), dir.filePath("x.fp3"), missingMessage, false, -1},
        {"unreadable file", damaged, damaged, QString(), true, -1},
        {"file again after an error", typed + ".fp3", typed + ".fp3", QString(), false, 3},
    };
    Desk desk;
    Unit1::TForm1 form;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desk.answer = c.answer;
        desk.requests.clear();
        desk.messages.clear();
        desk.buttons.clear();
        desk.errors.clear();
        desk.previews.clear();
        // Seeding FileName with leftover text checks that the form clears it before asking: every
        // request must carry an empty file name.
        form.dlgOpen.FileName = "left over from before";
        // Clicking the real button exercises its signal connection, not just the handler.
        QTest::mouseClick(form.form().Button2, Qt::LeftButton);

        ASSERT_EQ(desk.requests.size(), 1u);
        EXPECT_EQ(desk.requests[0].fileName, "");
        // The filter is in the "description|pattern" form the dialog request carries.
        EXPECT_EQ(utf8(desk.requests[0].filter), QStringLiteral("标签文件 (*.fp3)|*.fp3"));
        EXPECT_EQ(form.dlgOpen.DefaultExt, "fp3");
        // The name after the dialog is checked only when the user gave one; on cancel the table
        // leaves it open.
        if (c.answer) {
            EXPECT_EQ(utf8(form.dlgOpen.FileName), c.fileNameAfter);
        }
        // At most one message per press; an empty message in the table means none.
        EXPECT_EQ(desk.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (!c.message.isEmpty()) {
            EXPECT_EQ(desk.buttons, std::vector<unsigned>{rtl::mbOK});
        }
        EXPECT_EQ(desk.errors.size(), c.error ? 1u : 0u);
        if (c.previewPages < 0) {
            EXPECT_TRUE(desk.previews.empty());
        } else {
            ASSERT_EQ(desk.previews.size(), 1u);
            EXPECT_EQ(desk.previews[0].pages, c.previewPages);
            EXPECT_EQ(desk.previews[0].parent, &form);
            EXPECT_EQ(desk.previews[0].options.Buttons, report::AllPreviewButtons);
        }
        // The button must be enabled again after every flow, the error case included.
        EXPECT_TRUE(form.form().Button2->isEnabled());
    }
}

// `Veltrin FILE`: the preview on the file, or a clear message and a failure code.
TEST(Form1, PreviewLabelFileFromTheCommandLine) {
    Desk desk;
    // Returns 0 after showing the preview, and 1 with a message when the file cannot be opened.
    EXPECT_EQ(Unit1::PreviewLabelFile(testsupport::QtTestDataFile("b-three-labels.fp3")), 0);
    ASSERT_EQ(desk.previews.size(), 1u);
    EXPECT_EQ(desk.previews[0].pages, 3);
    EXPECT_TRUE(desk.previews[0].options.Maximized);

    const struct {
        QString file;
        QString says;
    } failures[] = {
        {testsupport::QtTestDataFile("nothing-here.fp3"), QStringLiteral("文件不存在")},
        {testsupport::QtTestDataFile("f-truncated.fp3"), QStringLiteral("文件不完整")},
        {testsupport::QtTestDataFile(""), QStringLiteral("文件不存在")},
        // Missing under names GBK cannot spell or with a backslash: missing, not refused for the name.
        {testsupport::QtTestDataFile("\U0001F600.fp3"), QStringLiteral("文件不存在")},
        {testsupport::QtTestDataFile("a\\b.fp3"), QStringLiteral("文件不存在")},
    };
    // Every failure yields exactly one message that begins with the same prefix and names its
    // reason, and no preview opens.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.file.toStdString());
        desk.messages.clear();
        desk.previews.clear();
        EXPECT_EQ(Unit1::PreviewLabelFile(f.file), 1);
        ASSERT_EQ(desk.messages.size(), 1);
        EXPECT_TRUE(desk.messages[0].startsWith(QStringLiteral("无法打开标签文件")))
            << desk.messages[0].toStdString();
        EXPECT_TRUE(desk.messages[0].contains(f.says)) << desk.messages[0].toStdString();
        EXPECT_TRUE(desk.previews.empty());
    }
}

// `Veltrin FILE` reads the file while the toolkit starts up: the preview takes that read over, a read of
// another name is left alone, and every failure reads exactly as when the preview reads the file itself.
TEST(Form1, PreviewLabelFileTakesOverTheReadStartedEarlier) {
    Desk desk;
    // The optional is dereferenced without a check, so this suits only names GBK can encode.
    auto gbkName = [](const QString& file) { return *rtl::GbkFileName(file.toStdString()); };
    const QString three = testsupport::QtTestDataFile("b-three-labels.fp3");
    const QString one = testsupport::QtTestDataFile("a-single-label.fp3");
    {
        report::TfrxBackgroundLoad preload(gbkName(three));
        // A background read of the same file is consumed, not repeated: it is no longer pending
        // afterwards.
        EXPECT_EQ(Unit1::PreviewLabelFile(three, &preload), 0);
        EXPECT_FALSE(preload.Pending()); // taken over, not read again
        ASSERT_EQ(desk.previews.size(), 1u);
        EXPECT_EQ(desk.previews[0].pages, 3);
    }
    {
        desk.previews.clear();
        report::TfrxBackgroundLoad other(gbkName(three));
        // A read of another file stays pending; the preview reads one itself and shows its single
        // page.
        EXPECT_EQ(Unit1::PreviewLabelFile(one, &other), 0);
        EXPECT_TRUE(other.Pending());
        ASSERT_EQ(desk.previews.size(), 1u);
        EXPECT_EQ(desk.previews[0].pages, 1);
    }
    // For each failing name, the messages from the call without and the call with a preload must
    // be identical.
    for (const char* name : {"f-truncated.fp3", "nothing-here.fp3", ""}) {
        const QString file = testsupport::QtTestDataFile(name);
        SCOPED_TRACE(file.toStdString());
        desk.messages.clear();
        desk.previews.clear();
        EXPECT_EQ(Unit1::PreviewLabelFile(file), 1);
        report::TfrxBackgroundLoad preload(gbkName(file));
        EXPECT_EQ(Unit1::PreviewLabelFile(file, &preload), 1);
        ASSERT_EQ(desk.messages.size(), 2);
        EXPECT_EQ(desk.messages[1], desk.messages[0]);
        EXPECT_TRUE(desk.previews.empty());
    }
}

// With the toolkit's own dialog: it offers the one filter, takes a typed name of a missing file and
// completes it with ".fp3", and the form then says the file does not exist.
TEST(Form1, RealDialogAcceptsTypedNameOfMissingFile) {
    Desk desk;
    // Clears only the dialog hook, so the toolkit's real dialog appears while messages and
    // previews are still recorded.
    vcl::SetOpenDialogHook({});
    const testsupport::QtTempDir dir;
    Unit1::TForm1 form;
    QString seenFilter, seenSuffix;
    // Starts at a mode other than AnyFile, so the later check fails if the timer never ran.
    QFileDialog::FileMode seenMode = QFileDialog::ExistingFiles;
    // Button2Click blocks inside the dialog's own event loop; a zero timer queued beforehand fires
    // inside that loop, while the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        seenFilter = dialog->nameFilters().join("|");
        seenSuffix = dialog->defaultSuffix();
        seenMode = dialog->fileMode();
        dialog->setDirectory(dir.qPath());
        dialog->selectFile(QStringLiteral("新标签"));
        // If the dialog refuses the name and stays open, it is rejected so the test cannot hang.
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
        if (dialog->isVisible())
            dialog->reject();
    });
    form.Button2Click(form.form().Button2);
    EXPECT_EQ(seenFilter, QStringLiteral("标签文件 (*.fp3)"));
    EXPECT_EQ(seenSuffix, "fp3");
    // AnyFile is the mode that lets the dialog accept the name of a file that does not exist.
    EXPECT_EQ(seenMode, QFileDialog::AnyFile);
    EXPECT_EQ(utf8(form.dlgOpen.FileName), dir.filePath(QStringLiteral("新标签.fp3")));
    EXPECT_EQ(desk.messages, QStringList{QStringLiteral("报表文件不存在,请重新选择!")});
    EXPECT_TRUE(desk.previews.empty());
}

// `Veltrin FILE`, and the form's recent files and drops, open a label by its own name, one GBK cannot spell
// or one holding a backslash as well: never the file its GBK spelling, or a backslash read as a folder,
// would name (a decoy of one label stands there).
TEST(Form1, LabelsOpenByTheirOwnNames) {
    const testsupport::QtTempDir dir;
    // With the folder present, a backslash read as a separator would reach the decoy 甲/乙.fp3.
    ASSERT_TRUE(std::filesystem::create_directory(dir.path() / "甲"));
    const struct {
        QString name, decoy;
    } cases[] = {
        {QStringLiteral("标签\U0001F600.fp3"), QStringLiteral("标签?.fp3")},
        {QStringLiteral("甲\\乙.fp3"), QStringLiteral("甲/乙.fp3")},
    };
    Desk desk;
    Unit1::TForm1 form;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The real file holds the three-label test file and the decoy the single label, so seeing
        // three pages proves the right file was read.
        const QString file = dir.filePath(c.name);
        ASSERT_TRUE(
            std::filesystem::copy_file(testsupport::TestDataFile("b-three-labels.fp3"), file.toStdString()));
        ASSERT_TRUE(std::filesystem::copy_file(testsupport::TestDataFile("a-single-label.fp3"),
                                               dir.filePath(c.decoy).toStdString()));
        desk.previews.clear();
        desk.messages.clear();
        report::TfrxBackgroundLoad preload(vcl::NativeFilePath(file)); // as the program starts one
        EXPECT_EQ(Unit1::PreviewLabelFile(file, &preload), 0);
        EXPECT_FALSE(preload.Pending());
        // The same file is then opened without a preload and through the form, giving three
        // previews in all.
        EXPECT_EQ(Unit1::PreviewLabelFile(file), 0);
        form.OpenLabelFile(file); // as an entry of the recent files and a drop do
        ASSERT_EQ(desk.previews.size(), 3u);
        for (const auto& shown : desk.previews)
            EXPECT_EQ(shown.pages, 3);
        EXPECT_TRUE(desk.messages.isEmpty()) << desk.messages.value(0).toStdString();
        // value(0) yields an empty string on an empty list, so a missing entry fails the
        // comparison instead of crashing.
        EXPECT_EQ(preview::recentFiles().value(0), file);
    }
}
