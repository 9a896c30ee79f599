// The preview's file actions on the offscreen platform, through the window's buttons and the dialogs' hooks:
// print to a PDF printer, export in every format, quick export, save and load, a file dropped on the window,
// saving before closing, and clear messages for files that cannot be read or written.
#include "PreviewTestSupport.h"

#include "preview/PageDesigner.h"
#include "preview/PageView.h"
#include "preview/PreviewSettings.h"
#include "report/PreparedReport.h"
#include "testsupport/QtProcess.h"
#include "testsupport/SystemFonts.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

using namespace previewtest;
using preview::PreviewWindow;
using testsupport::ProgramOutput;

namespace {

int pdfPages(const QString& pdf) {
    QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                    .match(ProgramOutput(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The page size pdfinfo gives for page `page`, in mm.
QSizeF pdfPageSizeMm(const QString& pdf, int page) {
    QString info =
        ProgramOutput(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QString::number(page),
                                                  QStringLiteral("-l"), QString::number(page), pdf});
    QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
    if (!m.hasMatch())
        return {};
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) * 25.4 / 72;
}

// Every hook the window asks, answered by the test.
struct Answers {
    Answers() {
        print = preview::SetPrintDialogHook([this](QPrinter& printer, int pageCount, QWidget*) {
            pagesOffered = pageCount;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printTo);
            printer.setResolution(printDpi);
            if (!range.isEmpty()) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setPageRanges(QPageRanges::fromString(range));
            }
            if (current)
                printer.setPrintRange(QPrinter::CurrentPage);
            printer.setCopyCount(copies);
            printer.setCollateCopies(collate);
            return !printTo.isEmpty();
        });
        exporting = preview::SetExportDialogHook([this](const preview::ExportRequest& proposal, int,
                                                        QWidget*) -> std::optional<preview::ExportRequest> {
            proposed = proposal;
            ++exportShown;
            // Each request is given once: a dialog shown again (after No to replacing) is cancelled.
            return std::exchange(exportRequest, std::nullopt);
        });
        saving = preview::SetSaveDialogHook([this](const QString&, const QString& proposedName,
                                                   const QString&, QWidget*) -> std::optional<QString> {
            proposed.fileName = proposedName;
            return saveTo;
        });
        opening = preview::SetOpenDialogHook(
            [this](const QString&, const QString& folder, const QString&, QWidget*) {
                openOffered = folder;
                return openFile;
            });
        setup = preview::SetPageSetupHook(
            [this](const report::PrintLayout&, QWidget*) -> std::optional<report::PrintLayout> {
                return layout;
            });
    }
    ~Answers() {
        preview::SetPrintDialogHook(print);
        preview::SetExportDialogHook(exporting);
        preview::SetSaveDialogHook(saving);
        preview::SetOpenDialogHook(opening);
        preview::SetPageSetupHook(setup);
    }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    QString printTo, range;
    int printDpi = 300, copies = 1, pagesOffered = 0;
    bool collate = true, current = false;
    std::optional<preview::ExportRequest> exportRequest;
    int exportShown = 0;
    preview::ExportRequest proposed;
    std::optional<QString> saveTo;
    std::optional<QString> openFile;
    QString openOffered; // the folder the open dialog started in
    std::optional<report::PrintLayout> layout;

    preview::PrintDialogHook print;
    preview::ExportDialogHook exporting;
    preview::SaveDialogHook saving;
    preview::OpenDialogHook opening;
    preview::PageSetupHook setup;
};

rtl::AnsiString gbkName(const QString& file) {
    return vcl::FromQString(file);
}

// Runs `act` on the next modal dialog to open (one not handled before), from inside its own event loop, and
// cancels it unless the act closed it; `shown` counts the dialogs handled. Gives up after a few seconds, so a
// dialog that never comes fails the test's count rather than hanging it.
void onNextDialog(std::function<void(QDialog&)> act, int* shown, int tries = 300) {
    QTimer::singleShot(10, [act, shown, tries] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog->property("handled").toBool()) {
            if (tries > 0)
                onNextDialog(act, shown, tries - 1);
            return;
        }
        dialog->setProperty("handled", true);
        ++*shown;
        act(*dialog);
        if (dialog->isVisible()) // left open by the act, or by a failed check in it: cancelled
            dialog->reject();
    });
}

// The export dialog's fields: the page range (its hint names every page) and the file.
struct ExportFields {
    explicit ExportFields(QDialog& dialog) {
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
            if (edit->placeholderText().startsWith(QStringLiteral("全部")))
                range = edit;
            else if (!qobject_cast<QAbstractSpinBox*>(edit->parentWidget()))
                file = edit;
        }
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("导出"))
                ok = button;
    }
    // Types the text over the field's own, as a user does: Chinese comes from the input method.
    static void retype(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QApplication::sendEvent(edit, &typed);
    }
    QLineEdit* range = nullptr;
    QLineEdit* file = nullptr;
    QPushButton* ok = nullptr;
};

} // namespace

TEST(FileActions, PrintsTheChosenPagesAtTrueSizeOnAPdfPrinter) {
    QUORL_REQUIRE_SYSTEM_FONTS(); // the printed Chinese words come back as text only where a font drew them
    const QtTempDir dir;
    PreviewOn on;
    PreviewWindow& window = on.window;
    Answers answers;
    MessageLog log;
    struct Case {
        const char* range;
        bool current;
        int copies;
        int dpi;
        int sheets;
        const char* firstText;
    };
    const Case cases[] = {
        {"", false, 1, 203, 3, "门板"},    // every page
        {"2-3", false, 1, 300, 2, "侧板"}, // a range
        {"3", false, 2, 600, 2, "背板"},   // copies the PDF printer cannot repeat itself
        {"", true, 1, 300, 1, "侧板"},     // the current page
    };
    window.goToPage(1);
    for (const Case& c : cases) {
        answers.printTo =
            dir.filePath(QStringLiteral("printed-%1.pdf").arg(c.dpi) + c.range + (c.current ? "c" : ""));
        answers.range = QString::fromLatin1(c.range);
        answers.current = c.current;
        answers.copies = c.copies;
        answers.printDpi = c.dpi;
        window.buttonAction(report::pbPrint)->trigger();
        EXPECT_EQ(answers.pagesOffered, 3);
        EXPECT_EQ(pdfPages(answers.printTo), c.sheets) << c.range;
        QSizeF size = pdfPageSizeMm(answers.printTo, 1);
        EXPECT_NEAR(size.width(), 60, 0.2) << c.range; // the label's own size, never fitted to a sheet
        EXPECT_NEAR(size.height(), 40, 0.2) << c.range;
        QString text = ProgramOutput(QStringLiteral("pdftotext"), {answers.printTo, QStringLiteral("-")});
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.firstText)) ||
                    text.contains(QString::fromUtf8(c.firstText)))
            << text.toStdString();
    }
    EXPECT_TRUE(log.texts.empty());

    // Page setup turns the sheet and adds margins; the label keeps its size.
    answers.layout = report::PrintLayout{report::PrintLayout::Orientation::Portrait, QMarginsF(5, 3, 5, 3)};
    window.buttonAction(report::pbPageSetup)->trigger();
    EXPECT_EQ(window.printLayout().margins, QMarginsF(5, 3, 5, 3));
    answers.printTo = dir.filePath(QStringLiteral("turned.pdf"));
    answers.range.clear();
    answers.current = false;
    answers.copies = 1;
    window.buttonAction(report::pbPrint)->trigger();
    QSizeF turned = pdfPageSizeMm(answers.printTo, 1);
    EXPECT_NEAR(turned.width(), 40 + 10, 0.2);
    EXPECT_NEAR(turned.height(), 60 + 6, 0.2);

    // A cancelled print dialog prints nothing.
    answers.printTo.clear();
    window.buttonAction(report::pbPrint)->trigger();
    EXPECT_TRUE(log.texts.empty());
}

// A job of labels of different sizes prints each on a sheet of its own size, as the export does: the larger
// label is never cut to the first one's sheet.
TEST(FileActions, MixedLabelSizesPrintEachOnItsOwnSheet) {
    const QtTempDir dir;
    PreviewOn on(written(dir.path() / "mixed.fp3", mixedSizeLabels()));
    Answers answers;
    MessageLog log;
    answers.printTo = dir.filePath(QStringLiteral("mixed.pdf"));
    on.window.buttonAction(report::pbPrint)->trigger();
    ASSERT_EQ(pdfPages(answers.printTo), 3);
    const QSizeF expected[] = {{60, 40}, {100, 50}, {60, 40}};
    for (int page = 1; page <= 3; ++page) {
        const QSizeF size = pdfPageSizeMm(answers.printTo, page);
        EXPECT_NEAR(size.width(), expected[page - 1].width(), 0.05) << page;
        EXPECT_NEAR(size.height(), expected[page - 1].height(), 0.05) << page;
    }
    EXPECT_TRUE(log.texts.empty());
}

// Printing to a PDF file gives every sheet the label's exact size, read straight from the file's MediaBox:
// Qt's own PDF printer rounds sheets to whole points (60 x 40 mm came out 59.97 x 39.86 mm).
TEST(FileActions, PrintToPdfFileGivesTheExactSheetSize) {
    const QtTempDir dir;
    const std::string label = ReadWholeFile(TestDataFile("a-single-label.fp3"));
    const std::string size = "PaperWidth=\"60\" PaperHeight=\"40\"";
    ASSERT_NE(label.find(size), std::string::npos);
    using Orientation = report::PrintLayout::Orientation;
    struct Case {
        const char* width;
        const char* height;
        report::PrintLayout layout;
        double sheetWidth, sheetHeight; // points
    };
    const Case cases[] = {
        {"60", "40", {}, 170.079, 113.386},                          // landscape label
        {"40", "60", {}, 113.386, 170.079},                          // portrait label
        {"62.5", "29.3", {}, 177.165, 83.055},                       // not whole mm
        {"60", "40", {Orientation::Portrait, {}}, 113.386, 170.079}, // turned on the sheet
        {"100.4", "150", {Orientation::AsPage, QMarginsF(2.5, 0, 2.5, 1)}, 298.772, 428.031}, // margins added
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string bytes = label;
        bytes.replace(bytes.find(size), size.size(),
                      std::string("PaperWidth=\"") + c.width + "\" PaperHeight=\"" + c.height + "\"");
        const std::string file = dir.filePath(QStringLiteral("label%1.fp3").arg(++n)).toStdString();
        WriteWholeFile(file, bytes);
        PreviewOn on(file);
        auto& [report, window] = on;
        Answers answers;
        MessageLog log;
        answers.layout = c.layout;
        window.buttonAction(report::pbPageSetup)->trigger();
        answers.printTo = dir.filePath(QStringLiteral("printed%1.pdf").arg(n));
        window.buttonAction(report::pbPrint)->trigger();
        EXPECT_TRUE(log.texts.empty()) << c.width << " x " << c.height;
        const std::string pdf = ReadWholeFile(answers.printTo.toStdString());
        static const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 +([\\d.]+) +([\\d.]+)\\]"));
        QRegularExpressionMatch m = box.match(QString::fromLatin1(pdf));
        ASSERT_TRUE(m.hasMatch()) << c.width << " x " << c.height;
        EXPECT_NEAR(m.captured(1).toDouble(), c.sheetWidth, 0.01) << c.width << " x " << c.height;
        EXPECT_NEAR(m.captured(2).toDouble(), c.sheetHeight, 0.01) << c.width << " x " << c.height;
        EXPECT_EQ(pdfPages(answers.printTo), 1);
    }

    // A file that cannot be written: the message names it, and the window carries on.
    PreviewOn on(TestDataFile("a-single-label.fp3"));
    PreviewWindow& window = on.window;
    Answers answers;
    MessageLog log;
    answers.printTo = dir.filePath(QStringLiteral("没有的文件夹/标签.pdf"));
    window.buttonAction(report::pbPrint)->trigger();
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_TRUE(log.texts[0].contains(QStringLiteral("打印失败"))) << log.texts[0].toStdString();
    EXPECT_TRUE(log.texts[0].contains(QStringLiteral("标签.pdf"))) << log.texts[0].toStdString();
    EXPECT_FALSE(QFile::exists(answers.printTo));
}

TEST(FileActions, ExportsEveryFormatWithRangeAndResolution) {
    const QtTempDir dir;
    PreviewOn on;
    PreviewWindow& window = on.window;
    Answers answers;
    MessageLog log;
    struct Case {
        report::ExportFormat format;
        const char* range;
        double dpi;
        const char* name;
        std::vector<const char*> files;
    };
    const Case cases[] = {
        {report::ExportFormat::Pdf, "", 300, "all.pdf", {"all.pdf"}},
        {report::ExportFormat::Png, "2", 96, "one.png", {"one.png"}},
        {report::ExportFormat::Bmp, "1-2", 150, "two.bmp", {"two_1.bmp", "two_2.bmp"}},
        {report::ExportFormat::Jpeg, "3", 203, "three", {"three.jpg"}}, // the extension comes with the format
    };
    for (const Case& c : cases) {
        answers.exportRequest =
            preview::ExportRequest{c.format, QString::fromLatin1(c.range), c.dpi, dir.filePath(c.name)};
        window.buttonAction(report::pbExport)->trigger();
        for (const char* name : c.files) {
            QString file = dir.filePath(name);
            ASSERT_TRUE(QFile::exists(file)) << name;
            if (c.format == report::ExportFormat::Pdf) {
                EXPECT_EQ(pdfPages(file), 3);
                continue;
            }
            QImage image(file);
            EXPECT_NEAR(image.width(), 60 / 25.4 * c.dpi, 1) << name;
            EXPECT_NEAR(image.height(), 40 / 25.4 * c.dpi, 1) << name;
        }
    }
    EXPECT_TRUE(log.texts.empty());
    // The dialog proposes the last choices.
    window.buttonAction(report::pbExport)->trigger();
    EXPECT_EQ(answers.proposed.format, report::ExportFormat::Jpeg);
    EXPECT_EQ(answers.proposed.pageRange, QStringLiteral("3"));

    struct Bad {
        const char* range;
        QString file;
        const char* message;
    };
    const Bad bad[] = {
        {"4-9", dir.filePath("bad.pdf"), "页码范围无效"},
        {"", QString(), "请指定导出的文件名"},
        {"", dir.filePath("no/such/folder/x.pdf"), "导出失败"},
    };
    for (const Bad& b : bad) {
        log.texts.clear();
        answers.exportRequest =
            preview::ExportRequest{report::ExportFormat::Pdf, QString::fromLatin1(b.range), 300, b.file};
        window.buttonAction(report::pbExport)->trigger();
        ASSERT_EQ(log.texts.size(), 1u) << b.message;
        EXPECT_TRUE(log.texts[0].startsWith(QString::fromUtf8(b.message))) << log.texts[0].toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.pdf")));
}

TEST(FileActions, QuickExportWritesThePdfBesideTheFile) {
    const QtTempDir dir;
    QString label = copiedLabel(dir, QStringLiteral("订单 标签.fp3"));
    PreviewOn on(label.toStdString());
    PreviewWindow& window = on.window;
    Answers answers;
    MessageLog log;
    window.buttonAction(report::pbExportQuick)->trigger();
    QString pdf = dir.filePath(QStringLiteral("订单 标签.pdf"));
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(pdfPages(pdf), 3);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("订单 标签.fp3")));
}

TEST(FileActions, SaveAndLoadRoundTrip) {
    const QtTempDir dir;
    PreviewOn on(TestDataFile("c-picture-cache-gbk.fp3"));
    auto& [report, window] = on;
    auto original = report.PreviewPages->Report();
    Answers answers;
    MessageLog log;
    answers.saveTo = dir.filePath(QStringLiteral("副本")); // the extension is added
    window.buttonAction(report::pbSave)->trigger();
    QString saved = dir.filePath(QStringLiteral("副本.fp3"));
    ASSERT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(log.texts.empty());

    // Load another file first, then the saved one: each load replaces the pages shown.
    answers.openFile = QtTestDataFile("b-three-labels.fp3");
    window.buttonAction(report::pbLoad)->trigger();
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_EQ(report.PreviewPages->Count(), 3);
    answers.openFile = saved;
    window.buttonAction(report::pbLoad)->trigger();
    ASSERT_EQ(window.pageCount(), original->pageCount());
    auto reloaded = report.PreviewPages->Report();
    for (int i = 0; i < original->pageCount(); ++i) {
        EXPECT_EQ(reloaded->page(i)->objects.size(), original->page(i)->objects.size());
        EXPECT_EQ(reloaded->page(i)->paperWidth, original->page(i)->paperWidth);
    }
    EXPECT_EQ(reloaded->pictureCount(), original->pictureCount());
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(window.sourceFileName(), saved);
}

TEST(FileActions, FilesThatCannotBeReadOrWrittenLeaveTheWindowAsItWas) {
    const QtTempDir dir;
    std::filesystem::path notLabel = dir.filePath("notes.fp3").toStdString();
    WriteWholeFile(notLabel, "这不是标签文件");
    PreviewOn on;
    auto& [report, window] = on;
    window.goToPage(2);
    Answers answers;
    MessageLog log;
    const std::pair<QString, const char*> files[] = {
        {QString::fromStdString(notLabel.string()), "不是有效的标签文件"},
        {QtTestDataFile("f-truncated.fp3"), "文件不完整"},
        {dir.filePath("missing.fp3"), "文件不存在"},
    };
    for (const auto& [file, reason] : files) {
        log.texts.clear();
        answers.openFile = file;
        window.buttonAction(report::pbLoad)->trigger();
        ASSERT_EQ(log.texts.size(), 1u) << reason;
        EXPECT_TRUE(log.texts[0].startsWith(QStringLiteral("无法打开标签文件“%1”").arg(file)))
            << log.texts[0].toStdString();
        EXPECT_TRUE(log.texts[0].contains(QString::fromUtf8(reason))) << log.texts[0].toStdString();
        EXPECT_EQ(window.pageCount(), 3); // still the pages shown before
        EXPECT_EQ(window.currentPage(), 2);
        EXPECT_EQ(report.PreviewPages->Count(), 3);
    }
    log.texts.clear();
    answers.saveTo = dir.filePath(QStringLiteral("no/such/folder/x.fp3"));
    window.buttonAction(report::pbSave)->trigger();
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_TRUE(log.texts[0].startsWith(QStringLiteral("无法保存文件"))) << log.texts[0].toStdString();
    window.action(preview::PreviewAction::Next)->trigger(); // still usable
    window.action(preview::PreviewAction::First)->trigger();
    EXPECT_EQ(window.currentPage(), 0);
}

TEST(FileActions, EmptyWindowOffersLoadOnly) {
    PreviewOn on(std::filesystem::path{}); // nothing loaded
    auto& [report, window] = on;
    Answers answers;
    MessageLog log;
    EXPECT_EQ(window.pageCount(), 0);
    EXPECT_EQ(window.pageCounterText(), QStringLiteral("无页面"));
    for (auto button : {report::pbPrint, report::pbSave, report::pbExport, report::pbExportQuick,
                        report::pbFind, report::pbEdit})
        EXPECT_FALSE(window.buttonAction(button)->isEnabled()) << button;
    window.pageView()->viewport()->grab();
    answers.openFile = QtTestDataFile("b-three-labels.fp3");
    window.buttonAction(report::pbLoad)->trigger();
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_TRUE(window.buttonAction(report::pbPrint)->isEnabled());
    EXPECT_TRUE(log.texts.empty());
}

// With no printer and no file chosen, printing says so instead of closing the dialog with nothing done;
// the job carries the file's name.
TEST(FileActions, PrintWithNoPrinterAndNoFileSaysSo) {
    const QtTempDir dir;
    QString label = copiedLabel(dir, QStringLiteral("订单.fp3"));
    PreviewOn on(label.toStdString());
    PreviewWindow& window = on.window;
    QString jobName;
    auto previous = preview::SetPrintDialogHook([&](QPrinter& printer, int, QWidget*) {
        jobName = printer.docName();
        printer.setPrinterName(QString());
        printer.setOutputFileName(QString());
        return true;
    });
    MessageLog log;
    window.buttonAction(report::pbPrint)->trigger();
    preview::SetPrintDialogHook(previous);
    EXPECT_EQ(jobName, QStringLiteral("订单.fp3"));
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_TRUE(log.texts[0].contains(QStringLiteral("没有可用的打印机"))) << log.texts[0].toStdString();
    EXPECT_TRUE(log.texts[0].contains(QStringLiteral("打印到文件"))) << log.texts[0].toStdString();
    EXPECT_EQ(QDir(dir.qPath()).entryList(QDir::Files).size(), 1); // nothing written
}

// With no printer the real print dialog offers a PDF file beside the label and starts there: Enter prints
// every page into it; printed again, the dialog asks before replacing it, and No leaves it alone. The state
// is made, not found: the test runs again in a child process whose print system client is pointed at a
// server that is not there, so no printer is known whatever the machine has.
TEST(FileActions, WithNoPrinterTheRealDialogPrintsToAPdfBesideTheLabel) {
    if (!qEnvironmentVariableIsSet("QUORL_TEST_NO_PRINTER")) {
        const QtTempDir state;
        const testsupport::ScopedEnv noServer(
            "CUPS_SERVER", state.filePath(QStringLiteral("no-server")).toUtf8().constData());
        const testsupport::ScopedEnv child("QUORL_TEST_NO_PRINTER", "1");
        const testsupport::ProcessResult r = testsupport::RunProcess(
            {"/proc/self/exe",
             "--gtest_filter=FileActions.WithNoPrinterTheRealDialogPrintsToAPdfBesideTheLabel"},
            {}, true);
        EXPECT_EQ(r.status, 0) << r.out;
        return;
    }
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty());
    const QtTempDir dir;
    const QString label = copiedLabel(dir, QStringLiteral("订单.fp3"));
    const QString pdf = dir.filePath(QStringLiteral("订单.pdf"));
    PreviewOn on(label.toStdString());
    on.showActive();
    MessageLog log;
    int shown = 0;
    QString offered;
    onNextDialog(
        [&](QDialog& dialog) {
            auto* print = qobject_cast<QPrintDialog*>(&dialog);
            ASSERT_TRUE(print);
            offered = print->printer()->outputFileName();
            QTest::keyClick(&dialog, Qt::Key_Return);
        },
        &shown);
    on.window.buttonAction(report::pbPrint)->trigger();
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(offered, pdf);
    EXPECT_TRUE(log.texts.empty()) << log.texts.front().toStdString();
    ASSERT_EQ(pdfPages(pdf), 3);

    WriteWholeFile(pdf.toStdString(), "old");
    QString question;
    onNextDialog(
        [&](QDialog& dialog) {
            onNextDialog(
                [&](QDialog& box) {
                    question =
                        box.windowTitle() + QLatin1Char('|') + qobject_cast<QMessageBox*>(&box)->text();
                    QTest::keyClick(&box, Qt::Key_Escape);
                },
                &shown);
            QTest::keyClick(&dialog, Qt::Key_Return);
        },
        &shown);
    on.window.buttonAction(report::pbPrint)->trigger();
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(question.contains(QStringLiteral("订单.pdf"))) << question.toStdString();
    EXPECT_EQ(ReadWholeFile(pdf.toStdString()), "old");
}

// Quick export and the export dialog ask before replacing a file; No leaves it as it was. Neither ever
// writes over the label file itself.
TEST(FileActions, ExportsAskBeforeReplacingAndNeverOverwriteTheLabel) {
    const QtTempDir dir;
    QString label = copiedLabel(dir, QStringLiteral("单.fp3"));
    QString pdf = dir.filePath(QStringLiteral("单.pdf"));
    WriteWholeFile(pdf.toStdString(), "old");
    PreviewOn on(label.toStdString());
    auto& [report, window] = on;
    Answers answers;
    {
        MessageLog log;
        log.answer = rtl::mrNo;
        window.buttonAction(report::pbExportQuick)->trigger();
        ASSERT_EQ(log.texts.size(), 1u);
        EXPECT_TRUE(log.texts[0].contains(QStringLiteral("已经存在"))) << log.texts[0].toStdString();
        EXPECT_EQ(log.buttons[0], unsigned(rtl::mbYes | rtl::mbNo));
        EXPECT_EQ(ReadWholeFile(pdf.toStdString()), "old");
        log.answer = rtl::mrYes;
        window.buttonAction(report::pbExportQuick)->trigger();
        EXPECT_EQ(pdfPages(pdf), 3);
    }
    struct Case {
        QString file;
        int answer;
        bool asked, replaced;
    };
    const QString png = dir.filePath(QStringLiteral("一页.png"));
    WriteWholeFile(png.toStdString(), "old");
    const Case cases[] = {
        {png, rtl::mrNo, true, false},
        {png, rtl::mrYes, true, true},
        {label, rtl::mrYes, false, false}, // the label itself: refused, not asked
    };
    for (const Case& c : cases) {
        const std::string before = ReadWholeFile(c.file.toStdString());
        preview::ExportRequest request;
        request.format =
            c.file.endsWith(QStringLiteral(".png")) ? report::ExportFormat::Png : report::ExportFormat::Pdf;
        request.pageRange = QStringLiteral("1");
        request.fileName = c.file;
        answers.exportRequest = request;
        answers.exportShown = 0;
        MessageLog log;
        log.answer = c.answer;
        window.buttonAction(report::pbExport)->trigger();
        // No returns to the dialog, which the user then cancels.
        EXPECT_EQ(answers.exportShown, c.answer == rtl::mrNo ? 2 : 1) << c.file.toStdString();
        ASSERT_EQ(log.texts.size(), 1u) << c.file.toStdString();
        EXPECT_EQ(log.texts[0].contains(QStringLiteral("要替换")), c.asked) << log.texts[0].toStdString();
        if (!c.asked) {
            EXPECT_TRUE(log.texts[0].contains(QStringLiteral("就是标签文件本身")))
                << log.texts[0].toStdString();
        }
        EXPECT_EQ(ReadWholeFile(c.file.toStdString()) != before, c.replaced) << c.file.toStdString();
    }
    EXPECT_TRUE(report.PreviewPages->LoadFromFile(gbkName(label), false)); // the label is intact
}

// The real export dialog: another file opened starts from its own name and all its pages, never the
// names and range chosen for the file before; No to replacing a file returns to the dialog as it was left.
TEST(FileActions, TheExportDialogStartsFromEachFileAndNoReturnsToIt) {
    const QtTempDir dir;
    const QString first = copiedLabel(dir, QStringLiteral("甲.fp3"));
    const QString second = copiedLabel(dir, QStringLiteral("乙.fp3"));
    const QString firstPdf = dir.filePath(QStringLiteral("甲.pdf"));
    PreviewOn on(first.toStdString());
    on.showActive();
    PreviewWindow& window = on.window;
    MessageLog log;
    log.answer = rtl::mrNo;

    int shown = 0;
    QString offeredFile, offeredRange;
    // The dialog's fields as it opens, what they offer kept.
    const auto opened = [&](QDialog& dialog) {
        ExportFields fields(dialog);
        EXPECT_TRUE(fields.range && fields.file && fields.ok);
        offeredFile = fields.file ? fields.file->text() : QString();
        offeredRange = fields.range ? fields.range->text() : QString();
        return fields;
    };
    onNextDialog(
        [&](QDialog& dialog) {
            const ExportFields fields = opened(dialog);
            if (!fields.ok)
                return;
            ExportFields::retype(fields.range, QStringLiteral("2"));
            QTest::mouseClick(fields.ok, Qt::LeftButton);
        },
        &shown);
    window.buttonAction(report::pbExport)->trigger();
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(offeredFile, firstPdf);
    EXPECT_TRUE(offeredRange.isEmpty());
    ASSERT_EQ(pdfPages(firstPdf), 1);
    const std::string firstExport = ReadWholeFile(firstPdf.toStdString());

    EXPECT_TRUE(dragAndDrop(window, *filesDrag({second})).dropped);
    QString typedBack;
    onNextDialog(
        [&](QDialog& dialog) {
            const ExportFields fields = opened(dialog);
            if (!fields.ok)
                return;
            // The other file's name typed over: asked, answered No, back in the dialog.
            ExportFields::retype(fields.file, firstPdf);
            onNextDialog([&](QDialog& again) { typedBack = ExportFields(again).file->text(); }, &shown);
            QTest::mouseClick(fields.ok, Qt::LeftButton);
        },
        &shown);
    window.buttonAction(report::pbExport)->trigger();
    EXPECT_EQ(offeredFile, dir.filePath(QStringLiteral("乙.pdf")));
    EXPECT_TRUE(offeredRange.isEmpty()) << offeredRange.toStdString();
    ASSERT_EQ(shown, 3);
    EXPECT_EQ(typedBack, firstPdf);
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_TRUE(log.texts[0].contains(QStringLiteral("要替换"))) << log.texts[0].toStdString();
    EXPECT_EQ(ReadWholeFile(firstPdf.toStdString()), firstExport);
}

// A failed export leaves no word of an earlier success in the status bar.
TEST(FileActions, FailedExportClearsTheStatus) {
    const QtTempDir dir;
    PreviewOn on;
    PreviewWindow& window = on.window;
    Answers answers;
    preview::ExportRequest request;
    request.fileName = dir.filePath(QStringLiteral("好.pdf"));
    answers.exportRequest = request;
    MessageLog log;
    window.buttonAction(report::pbExport)->trigger();
    EXPECT_TRUE(window.statusText()->text().startsWith(QStringLiteral("已导出"))) << log.texts.size();
    request.fileName = dir.filePath(QStringLiteral("没有的文件夹/坏.pdf"));
    answers.exportRequest = request;
    window.buttonAction(report::pbExport)->trigger();
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_TRUE(log.texts[0].startsWith(QStringLiteral("导出失败"))) << log.texts[0].toStdString();
    EXPECT_TRUE(window.statusText()->text().isEmpty()) << window.statusText()->text().toStdString();
}

// Closing after designer edits asks: Cancel keeps the window, No closes without saving, Yes saves first.
TEST(FileActions, ClosingAfterEditsAsksToSave) {
    const QtTempDir dir;
    QString label = copiedLabel(dir, QStringLiteral("改.fp3"));
    QFile::setPermissions(label, QFile::ReadOwner | QFile::WriteOwner);
    const std::string original = ReadWholeFile(label.toStdString());
    struct Case {
        int answer;
        bool closed, saved;
    };
    for (const Case& c :
         {Case{rtl::mrCancel, false, false}, Case{rtl::mrNo, true, false}, Case{rtl::mrYes, true, true}}) {
        PreviewOn on(label.toStdString());
        PreviewWindow& window = on.window;
        window.show();
        whenDesignerOpens([](preview::PageDesignerDialog& d) {
            ASSERT_TRUE(d.selectByName(QStringLiteral("Memo1")));
            d.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("改过的板"));
            d.accept();
        });
        window.buttonAction(report::pbEdit)->trigger();
        ASSERT_TRUE(window.hasUnsavedEdits());
        Answers answers;
        answers.saveTo = label;
        MessageLog log;
        log.answer = c.answer;
        window.action(preview::PreviewAction::Close)->trigger();
        ASSERT_EQ(log.texts.size(), 1u);
        EXPECT_EQ(log.buttons[0], unsigned(rtl::mbYes | rtl::mbNo | rtl::mbCancel));
        EXPECT_EQ(!window.isVisible(), c.closed) << c.answer;
        EXPECT_EQ(ReadWholeFile(label.toStdString()) != original, c.saved) << c.answer;
        window.hide();
    }
}

// The title names the file shown and marks edits not yet saved; after a save as it names the new file,
// which is then the one saved and exported beside.
TEST(FileActions, TheTitleFollowsSaveAsAndMarksUnsavedEdits) {
    const QtTempDir dir;
    const QString label = copiedLabel(dir, QStringLiteral("原.fp3"));
    PreviewOn on(label.toStdString());
    PreviewWindow& window = on.window;
    on.showActive();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("打印预览 - 原.fp3"));
    whenDesignerOpens([](preview::PageDesignerDialog& d) {
        ASSERT_TRUE(d.selectByName(QStringLiteral("Memo1")));
        d.findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("改过的板"));
        d.accept();
    });
    window.buttonAction(report::pbEdit)->trigger();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("打印预览 - *原.fp3"));

    Answers answers;
    answers.saveTo = dir.filePath(QStringLiteral("另存.fp3"));
    previewtest::showActive(window); // back from the designer
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("打印预览 - 另存.fp3"));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(answers.proposed.fileName, *answers.saveTo); // saved again under the new name
}

namespace {

// Takes away the power of an administrator to write where the permissions forbid it, so that a read-only
// folder is read-only for this process too.
void dropFileOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    syscall(SYS_capset, &header, data);
}

} // namespace

// Quick export beside a label in a folder that cannot be written offers the export dialog instead of
// failing with no way out. Run in a child, which gives up its right to write anywhere first.
TEST(FileActions, QuickExportFromAReadOnlyFolderOffersTheExportDialog) {
    const QtTempDir dir;
    QString folder = dir.filePath(QStringLiteral("只读"));
    ASSERT_TRUE(QDir().mkdir(folder));
    QString label = folder + QStringLiteral("/单.fp3");
    ASSERT_TRUE(QFile::copy(QtTestDataFile("b-three-labels.fp3"), label));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    QString elsewhere = dir.filePath(QStringLiteral("另存.pdf"));
    const int status = testsupport::RunInChild([&] {
        dropFileOverride();
        report::TfrxReport report;
        report.PreviewPages->LoadFromFile(gbkName(label), false);
        PreviewWindow window(report);
        Answers answers;
        preview::ExportRequest request;
        request.fileName = elsewhere;
        answers.exportRequest = request;
        MessageLog log;
        log.answer = rtl::mrYes;
        window.buttonAction(report::pbExportQuick)->trigger();
        bool asked = log.texts.size() == 1 && log.texts[0].contains(QStringLiteral("不能写入"));

        bool offered = answers.proposed.format == report::ExportFormat::Pdf &&
                       answers.proposed.fileName.endsWith(QStringLiteral("单.pdf"));
        return asked && offered && QFile::exists(elsewhere) ? 0 : 1 + int(asked) + 2 * int(offered);
    });
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/单.pdf")));
}

// Only a drag of local files is taken; of those, the drop opens one label file and refuses anything else
// with a message, leaving the label shown as it was.
TEST(FileActions, DropsOpenOneLabelAndRefuseTheRest) {
    const QtTempDir dir;
    QString label = dir.filePath(QStringLiteral("乙.FP3")), notes = dir.filePath(QStringLiteral("说明.txt"));
    ASSERT_TRUE(QFile::copy(QtTestDataFile("a-single-label.fp3"), label));
    WriteWholeFile(notes.toStdString(), "not a label");
    auto text = std::make_unique<QMimeData>();
    text->setText(QStringLiteral("XS240518-07"));
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl(QStringLiteral("https://example.com/a.fp3"))});
    struct Case {
        const char* what;
        std::unique_ptr<QMimeData> data;
        DragOutcome expected;
        const char* message; // part of the one message shown, or none
        int pages;           // shown after the drop
    };
    Case cases[] = {
        {"plain text", std::move(text), {}, nullptr, 3},
        {"a remote address", std::move(remote), {}, nullptr, 3},
        {"a text file", filesDrag({notes}), {true, true, false}, "不是标签文件", 3},
        {"two labels", filesDrag({label, label}), {true, true, false}, "一次只能打开一个", 3},
        {"one label", filesDrag({label}), {true, true, true}, nullptr, 1},
    };
    PreviewOn on;
    PreviewWindow& window = on.window;
    window.show();
    for (const Case& c : cases) {
        MessageLog log;
        DragOutcome outcome = dragAndDrop(window, *c.data);
        EXPECT_EQ(outcome.entered, c.expected.entered) << c.what;
        EXPECT_EQ(outcome.moved, c.expected.moved) << c.what;
        EXPECT_EQ(outcome.dropped, c.expected.dropped) << c.what;
        if (c.message) {
            ASSERT_EQ(log.texts.size(), 1u) << c.what;
            EXPECT_TRUE(log.texts[0].contains(QString::fromUtf8(c.message))) << log.texts[0].toStdString();
        } else {
            EXPECT_TRUE(log.texts.empty()) << c.what;
        }
        EXPECT_EQ(window.pageCount(), c.pages) << c.what;
    }
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("乙.FP3")));
}

// A label whose name GBK cannot spell opens by that very name, never the file its GBK spelling names (the
// decoy "标签?.fp3" beside it): from the open dialog, the recent files and a drop. The recent files, the
// page remembered for it, saving and quick export follow the file itself.
TEST(FileActions, ALabelGbkCannotNameOpensByItsOwnName) {
    const QtTempDir dir;
    const QString label = dir.filePath(QStringLiteral("标签\U0001F600.fp3"));
    const QString other = QtTestDataFile("a-single-label.fp3");
    ASSERT_TRUE(QFile::copy(QtTestDataFile("b-three-labels.fp3"), label));
    ASSERT_TRUE(QFile::copy(other, dir.filePath(QStringLiteral("标签?.fp3"))));
    PreviewOn on(TestDataFile("a-single-label.fp3"));
    PreviewWindow& window = on.window;
    Answers answers;
    MessageLog log;

    answers.openFile = label;
    window.buttonAction(report::pbLoad)->trigger();
    ASSERT_EQ(window.pageCount(), 3);
    EXPECT_EQ(window.sourceFileName(), label);
    EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral("标签\U0001F600.fp3")))
        << window.windowTitle().toStdString();
    EXPECT_EQ(preview::recentFiles().value(0), label);

    window.buttonAction(report::pbLoad)->trigger();
    EXPECT_EQ(answers.openOffered, dir.qPath()); // the label's own folder
    window.goToPage(2);
    ASSERT_TRUE(window.openFile(other));
    ASSERT_EQ(preview::recentFiles(), QStringList({other, label}));
    ASSERT_TRUE(window.openFile(preview::recentFiles().value(1))); // as its entry in the recent files does
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_EQ(window.currentPage(), 2); // where it was left

    ASSERT_TRUE(window.openFile(other));
    EXPECT_TRUE(dragAndDrop(window, *filesDrag({label})).dropped);
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_EQ(window.sourceFileName(), label);

    // Saving offers the label's own name; quick export writes beside it under that name.
    window.buttonAction(report::pbSave)->trigger(); // cancelled
    EXPECT_EQ(answers.proposed.fileName, label);
    window.buttonAction(report::pbExportQuick)->trigger();
    EXPECT_EQ(pdfPages(dir.filePath(QStringLiteral("标签\U0001F600.pdf"))), 3);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("标签?.pdf"))));
    EXPECT_TRUE(log.texts.empty()) << log.texts.front().toStdString();
}
