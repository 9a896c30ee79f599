// Print jobs on Qt's PDF printer, read back with the poppler tools.
#include "TestData.h"
#include "print/ReportPrint.h"
#include "report/PreparedReport.h"

#include "testsupport/QtProcess.h"
#include "testsupport/QtTempDir.h"
#include "testsupport/SystemFonts.h"
#include <QPrinter>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace report;

namespace {

TEST(Print, DrawsEveryChosenPageOnThePrinter) {
    QUORL_REQUIRE_SYSTEM_FONTS();
    const testsupport::QtTempDir dir;
    auto report = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(pdf);
    // Only pages 1 and 2 are printed, so the PDF must hold exactly two pages.
    printPages(*report, printer, {1, 2});
    // pdfinfo prints the page count on a "Pages:" line; the pattern allows any run of blanks after
    // the colon.
    QString info = testsupport::ProgramOutput(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2")))) << info.toStdString();
    // The "-" output name makes pdftotext write the extracted text to standard output.
    QString text = testsupport::ProgramOutput(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // One text must come from a printed page and the other only from a page left out, so together
    // these checks show which pages were chosen, not just how many.
    EXPECT_TRUE(text.contains(QStringLiteral("侧板")));
    EXPECT_FALSE(text.contains(QStringLiteral("门板")));
}

} // namespace
