// The preview's file and printer actions on the offscreen platform: print to a PDF printer, export in
// every format, quick export, save and load, and clear messages for files that cannot be read or written.
#include "PreviewTestSupport.h"

#include <FileDialogs.h>
#include <PageDesigner.h>
#include <PageView.h>
#include <PreparedReport.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace previewtest;
using preview::PreviewWindow;

namespace {

// Starts the program, waits up to 60 s for it to finish and returns only standard output as UTF-8.
// A program that cannot be started gives an empty string, so the parsers below fall back to their
// no-match values.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Reads the count from pdfinfo's "Pages:" line. It gives -1 when the line is absent (tool missing
// or file unreadable), so a zero count can never be mistaken for a success.
int pdfPages(const QString& pdf) {
    QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The page size pdfinfo gives for page `page`, in mm.
QSizeF pdfPageSizeMm(const QString& pdf, int page) {
    // Passing the same number to -f and -l limits pdfinfo to that one page, so the "size:" line
    // the regex finds belongs to it.
    QString info = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QString::number(page),
                                                   QStringLiteral("-l"), QString::number(page), pdf});
    QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
    // An empty QSizeF has width and height 0, which fail the 60 × 40 mm comparisons rather than
    // passing unnoticed.
    if (!m.hasMatch())
        return {};
    // Points to mm: 72 pt per inch, 25.4 mm per inch. For example, 170.08 pt × 25.4 / 72 ≈ 60.0
    // mm, the label's width.
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) * 25.4 / 72;
}

// Every hook the window asks, answered by the test.
struct Answers {
    // Each setter returns the hook it replaces; those are kept so the destructor can put them back
    // when the test's Answers goes out of scope.
    Answers() {
        // Sends every print to a PDF file at the chosen resolution and records how many pages the
        // window offered. Returning false when printTo is empty stands for a cancelled dialog.
        print = preview::SetPrintDialogHook([this](QPrinter& printer, int pageCount, QWidget*) {
            pagesOffered = pageCount;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printTo);
            printer.setResolution(printDpi);
            if (!range.isEmpty()) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setPageRanges(QPageRanges::fromString(range));
            }
            // This is set after the page range, so the current-page choice wins if a test sets
            // both.
            if (current)
                printer.setPrintRange(QPrinter::CurrentPage);
            printer.setCopyCount(copies);
            printer.setCollateCopies(collate);
            return !printTo.isEmpty();
        });
        // Keeps the window's proposal for later checks and answers with exportRequest exactly as
        // the test last set it.
        exporting = preview::SetExportDialogHook([this](const preview::ExportRequest& proposal, int,
                                                        QWidget*) -> std::optional<preview::ExportRequest> {
            proposed = proposal;
            return exportRequest;
        });
        // Writes the proposed name into the same proposed field the export hook fills, so a check
        // reads whichever dialog ran last.
        saving = preview::SetSaveDialogHook([this](const QString&, const QString& proposedName,
                                                   const QString&, QWidget*) -> std::optional<QString> {
            proposed.fileName = proposedName;
            return saveTo;
        });
        opening = vcl::SetOpenDialogHook([this](const vcl::OpenDialogRequest&) { return openFile; });
        setup = preview::SetPageSetupHook(
            [this](const report::PrintLayout&, QWidget*) -> std::optional<report::PrintLayout> {
                return layout;
            });
    }
    ~Answers() {
        preview::SetPrintDialogHook(print);
        preview::SetExportDialogHook(exporting);
        preview::SetSaveDialogHook(saving);
        vcl::SetOpenDialogHook(opening);
        preview::SetPageSetupHook(setup);
    }
    // The hooks capture this, so a copy would leave them pointing at the original and restore the
    // old hooks twice.
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    QString printTo, range;
    // Defaults give a single copy at 300 dpi; pagesOffered is written only by the print hook.
    int printDpi = 300, copies = 1, pagesOffered = 0;
    bool collate = true, current = false;
    std::optional<preview::ExportRequest> exportRequest;
    preview::ExportRequest proposed;
    std::optional<QString> saveTo;
    std::optional<rtl::AnsiString> openFile;
    std::optional<report::PrintLayout> layout;

    // The hooks that were installed before this object; the destructor reinstates them.
    preview::PrintDialogHook print;
    preview::ExportDialogHook exporting;
    preview::SaveDialogHook saving;
    vcl::OpenDialogHook opening;
    preview::PageSetupHook setup;
};

// Converts a path with vcl::FromQString into the rtl::AnsiString that the open hook and
// LoadFromFile take.
rtl::AnsiString gbkName(const QString& file) {
    return vcl::FromQString(file);
}

} // namespace

TEST(PreviewActions, PrintsTheChosenPagesAtTrueSizeOnAPdfPrinter) {
    QTemporaryDir dir;
    report::TfrxReport report;
    load(report, reportData("b-three-labels.fp3"));
    PreviewWindow window(report);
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
    // Sheets are pages times copies. For example, range "3" with two copies gives 2 sheets. The
    // current-page case prints page index 1, set below, whose first text is 侧板.
    const Case cases[] = {
        {"", false, 1, 203, 3, "门板"},    // every page
        {"2-3", false, 1, 300, 2, "侧板"}, // a range
        {"3", false, 2, 600, 2, "背板"},   // copies the PDF printer cannot repeat itself
        {"", true, 1, 300, 1, "侧板"},     // the current page
    };
    window.goToPage(1);
    for (const Case& c : cases) {
        // The file name joins dpi, range and a "c" for the current page, e.g.
        // "printed-300.pdf2-3", so each case checks its own file.
        answers.printTo =
            dir.filePath(QStringLiteral("printed-%1.pdf").arg(c.dpi) + c.range + (c.current ? "c" : ""));
        answers.range = QString::fromLatin1(c.range);
        answers.current = c.current;
        answers.copies = c.copies;
        answers.printDpi = c.dpi;
        window.buttonAction(report::pbPrint)->trigger();
        // The dialog is always offered the report's full three pages, whatever range is then
        // chosen.
        EXPECT_EQ(answers.pagesOffered, 3);
        EXPECT_EQ(pdfPages(answers.printTo), c.sheets) << c.range;
        QSizeF size = pdfPageSizeMm(answers.printTo, 1);
        EXPECT_NEAR(size.width(), 60, 0.2) << c.range; // the label's own size, never fitted to a sheet
        EXPECT_NEAR(size.height(), 40, 0.2) << c.range;
        QString text = run(QStringLiteral("pdftotext"), {answers.printTo, QStringLiteral("-")});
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
    // Portrait turns the 60 × 40 label to 40 × 60. The margins then add 5 + 5 = 10 mm to the width
    // (50) and 3 + 3 = 6 mm to the height (66).
    EXPECT_NEAR(turned.width(), 40 + 10, 0.2);
    EXPECT_NEAR(turned.height(), 60 + 6, 0.2);

    // A cancelled print dialog prints nothing.
    answers.printTo.clear();
    // printTo was cleared, so the hook returns false and nothing may be printed or logged.
    window.buttonAction(report::pbPrint)->trigger();
    EXPECT_TRUE(log.texts.empty());
}

TEST(PreviewActions, ExportsEveryFormatWithRangeAndResolution) {
    QTemporaryDir dir;
    report::TfrxReport report;
    load(report, reportData("b-three-labels.fp3"));
    PreviewWindow window(report);
    Answers answers;
    MessageLog log;
    struct Case {
        report::ExportFormat format;
        const char* range;
        double dpi;
        const char* name;
        std::vector<const char*> files;
    };
    // A multi-page image export writes one numbered file per page (two_1.bmp, two_2.bmp). A name
    // without extension gets the one that matches the format.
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
            // The PDF case has no range, so one file holds all three pages.
            if (c.format == report::ExportFormat::Pdf) {
                EXPECT_EQ(pdfPages(file), 3);
                continue;
            }
            QImage image(file);
            // Expected pixels are mm / 25.4 × dpi. For example, 60 mm at 96 dpi ≈ 226.8 px and 40
            // mm ≈ 151.2 px, within one pixel.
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
    // A range past the three pages, an empty file name and a folder that does not exist. Each must
    // log exactly one message starting with its reason.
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
    // The failed range must not leave a partial file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.pdf")));
}

TEST(PreviewActions, QuickExportWritesThePdfBesideTheFile) {
    QTemporaryDir dir;
    // The space and non-ASCII characters in the name check that the PDF is placed beside the file
    // under the same base name.
    QString label = dir.filePath(QStringLiteral("订单 标签.fp3"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(reportData("b-three-labels.fp3").string()), label));
    report::TfrxReport report;
    ASSERT_TRUE(report.PreviewPages->LoadFromFile(gbkName(label), false));
    PreviewWindow window(report);
    Answers answers;
    MessageLog log;
    window.buttonAction(report::pbExportQuick)->trigger();
    QString pdf = dir.filePath(QStringLiteral("订单 标签.pdf"));
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(pdfPages(pdf), 3);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("订单 标签.fp3")));
}

TEST(PreviewActions, SaveAndLoadRoundTrip) {
    QTemporaryDir dir;
    report::TfrxReport report;
    load(report, reportData("c-picture-cache-gbk.fp3"));
    // Keeps the report shown before any load, so it can be compared after later loads replace it.
    auto original = report.PreviewPages->Report();
    PreviewWindow window(report);
    Answers answers;
    MessageLog log;
    answers.saveTo = dir.filePath(QStringLiteral("副本")); // the extension is added
    window.buttonAction(report::pbSave)->trigger();
    QString saved = dir.filePath(QStringLiteral("副本.fp3"));
    ASSERT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(log.texts.empty());

    // Load another file first, then the saved one: each load replaces the pages shown.
    answers.openFile = gbkName(QString::fromStdString(reportData("b-three-labels.fp3").string()));
    // Loading a different file first means the second load must visibly replace the pages, not
    // just leave the originals in place.
    window.buttonAction(report::pbLoad)->trigger();
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_EQ(report.PreviewPages->Count(), 3);
    answers.openFile = gbkName(saved);
    window.buttonAction(report::pbLoad)->trigger();
    ASSERT_EQ(window.pageCount(), original->pageCount());
    auto reloaded = report.PreviewPages->Report();
    // The round trip is judged by object count and paper width per page, plus the number of
    // pictures.
    for (int i = 0; i < original->pageCount(); ++i) {
        EXPECT_EQ(reloaded->page(i)->objects.size(), original->page(i)->objects.size());
        EXPECT_EQ(reloaded->page(i)->paperWidth, original->page(i)->paperWidth);
    }
    EXPECT_EQ(reloaded->pictureCount(), original->pictureCount());
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(window.sourceFileName(), saved);
}

TEST(PreviewActions, FilesThatCannotBeReadOrWrittenLeaveTheWindowAsItWas) {
    QTemporaryDir dir;
    std::filesystem::path notLabel = dir.filePath("notes.fp3").toStdString();
    // Text bytes with the right extension but no label content.
    writeBytes(notLabel, "这不是标签文件");
    report::TfrxReport report;
    load(report, reportData("b-three-labels.fp3"));
    PreviewWindow window(report);
    // A non-default page, so the checks below show that a failed load keeps the position too.
    window.goToPage(2);
    Answers answers;
    MessageLog log;
    const std::pair<QString, const char*> files[] = {
        {QString::fromStdString(notLabel.string()), "不是有效的标签文件"},
        {QString::fromStdString(reportData("f-truncated.fp3").string()), "文件不完整"},
        {dir.filePath("missing.fp3"), "文件不存在"},
    };
    for (const auto& [file, reason] : files) {
        log.texts.clear();
        answers.openFile = gbkName(file);
        window.buttonAction(report::pbLoad)->trigger();
        ASSERT_EQ(log.texts.size(), 1u) << reason;
        // The message starts with the file name in quotes and then names the reason.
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
    // The window must still navigate after a failed save.
    window.namedAction("next")->trigger(); // still usable
    window.namedAction("first")->trigger();
    EXPECT_EQ(window.currentPage(), 0);
}

namespace {
// Runs `act` on the page designer once the edit button has opened it; the designer never stays open.
void whenDesignerOpens(std::function<void(preview::PageDesignerDialog&)> act) {
    // The zero-time timer fires when the event loop next runs, which must be the designer's modal
    // loop for activeModalWidget to find it. A failed ASSERT only leaves the lambda. If act left
    // the designer open, it is rejected so that trigger() returns.
    QTimer::singleShot(0, [act] {
        auto* designer = qobject_cast<preview::PageDesignerDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(designer);
        act(*designer);
        if (designer->isVisible())
            designer->done(QDialog::Rejected);
    });
}
} // namespace

// A designer closed without changes keeps the pages; a memo changed there is what the window then draws.
TEST(PreviewActions, EditIsShownInThePreview) {
    report::TfrxReport report;
    load(report, reportData("b-three-labels.fp3"));
    auto shown = report.PreviewPages->Report();
    PreviewWindow window(report);
    window.resize(900, 700);
    window.goToPage(1);
    const auto pageBefore = report.PreviewPages->GetPage(1);

    // Rejected with no changes, so the report and page objects must stay the very same pointers.
    whenDesignerOpens([](preview::PageDesignerDialog& d) { d.reject(); });
    window.buttonAction(report::pbEdit)->trigger();
    EXPECT_EQ(report.PreviewPages->Report(), shown);
    EXPECT_EQ(report.PreviewPages->GetPage(1), pageBefore);
    EXPECT_EQ(window.currentPage(), 1);
    QTest::qWait(50); // lets the page indexer settle, so the next drawing differs only by the edit
    const QImage before = window.pageView()->viewport()->grab().toImage();

    // Accepting a changed memo replaces the page, so the page pointer and the drawn viewport must
    // both differ from before.
    whenDesignerOpens([](preview::PageDesignerDialog& d) {
        ASSERT_TRUE(d.selectByName(QStringLiteral("Memo1")));
        auto* textBox = d.findChild<QPlainTextEdit*>();
        ASSERT_TRUE(textBox);
        textBox->setPlainText(QStringLiteral("改过的板"));
        d.accept();
    });
    window.buttonAction(report::pbEdit)->trigger();
    EXPECT_NE(report.PreviewPages->GetPage(1), pageBefore);
    EXPECT_EQ(window.currentPage(), 1);
    EXPECT_NE(window.pageView()->viewport()->grab().toImage(), before);
    window.namedAction("first")->trigger(); // still usable
    EXPECT_EQ(window.currentPage(), 0);
}

TEST(PreviewActions, EmptyWindowOffersLoadOnly) {
    report::TfrxReport report; // nothing loaded
    PreviewWindow window(report);
    Answers answers;
    MessageLog log;
    EXPECT_EQ(window.pageCount(), 0);
    EXPECT_EQ(window.pageCounterText(), QStringLiteral("无页面"));
    // With no pages, every action that needs them is disabled.
    for (auto button : {report::pbPrint, report::pbSave, report::pbExport, report::pbExportQuick,
                        report::pbFind, report::pbEdit})
        EXPECT_FALSE(window.buttonAction(button)->isEnabled()) << button;
    // Paints the view with no pages to check that drawing an empty report works.
    window.pageView()->viewport()->grab();
    answers.openFile = gbkName(QString::fromStdString(reportData("b-three-labels.fp3").string()));
    // Loading pages enables the actions that were disabled.
    window.buttonAction(report::pbLoad)->trigger();
    EXPECT_EQ(window.pageCount(), 3);
    EXPECT_TRUE(window.buttonAction(report::pbPrint)->isEnabled());
    EXPECT_TRUE(log.texts.empty());
}
