// Planning a print job: which pages go, in which order, how many copies the device makes, and the refusals.
#include "print/PrintPlan.h"

#include <QPrinter>
#include <functional>
#include <gtest/gtest.h>

using report::PrintChoice;

TEST(PrintPlan, PagesAndCopies) {
    using R = PrintChoice::Range;
    struct Case {
        const char* what;
        PrintChoice choice;
        std::vector<int> pages;
        int printerCopies;
    };
    const Case cases[] = {
        {"all", {R::All, 0, {}, 1, true, true}, {0, 1, 2, 3}, 1},
        {"current", {R::Current, 2, {}, 1, true, true}, {2}, 1},
        {"ranges clipped to the file", {R::Pages, 0, {{3, 9}, {1, 1}}, 1, true, true}, {2, 3, 0}, 1},
        {"the device copies", {R::Pages, 0, {{1, 2}}, 3, true, true}, {0, 1}, 3},
        {"collated by the program", {R::Pages, 0, {{1, 2}}, 2, true, false}, {0, 1, 0, 1}, 1},
        {"uncollated by the program", {R::Pages, 0, {{1, 2}}, 2, false, false}, {0, 0, 1, 1}, 1},
    };
    for (const Case& c : cases) {
        QString why;
        auto plan = report::planPrint(c.choice, 4, &why);
        ASSERT_TRUE(plan) << c.what << ": " << why.toStdString();
        EXPECT_EQ(plan->pages, c.pages) << c.what;
        EXPECT_EQ(plan->printerCopies, c.printerCopies) << c.what;
    }
}

TEST(PrintPlan, RefusesNoPageAndTooManySheets) {
    QString why;
    EXPECT_FALSE(report::planPrint({PrintChoice::Range::Pages, 0, {{7, 9}}, 1, true, true}, 4, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("没有页面"))) << why.toStdString();
    EXPECT_FALSE(report::planPrint({PrintChoice::Range::Current, 5, {}, 1, true, true}, 4, &why));
    EXPECT_FALSE(report::planPrint({PrintChoice::Range::All, 0, {}, 1, true, true}, 0, &why));
    // A million sheets is the most: copies the program repeats count, copies the device makes do not.
    EXPECT_FALSE(report::planPrint({PrintChoice::Range::All, 0, {}, 1000, true, false}, 2000, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("张数过多"))) << why.toStdString();
    EXPECT_TRUE(report::planPrint({PrintChoice::Range::All, 0, {}, 1000, true, true}, 2000, &why));
    EXPECT_FALSE(report::planPrint(
        {PrintChoice::Range::Pages, 0, {{1, 2000000000}, {1, 2000000000}}, 1, true, true}, 2000000000, &why));
}

// The print dialog's answers as the plan takes them: a selection prints the current page, a range the
// dialog gave as from-to or as a list is a list of ranges, copies and collation come along.
TEST(PrintPlan, ChoiceFromThePrinter) {
    using R = PrintChoice::Range;
    struct Case {
        const char* what;
        std::function<void(QPrinter&)> dialog;
        R range;
        int currentPage;
        std::vector<std::pair<int, int>> pages;
    };
    const Case cases[] = {
        {"all", [](QPrinter& p) { p.setPrintRange(QPrinter::AllPages); }, R::All, 0, {}},
        {"current", [](QPrinter& p) { p.setPrintRange(QPrinter::CurrentPage); }, R::Current, 2, {}},
        {"selection", [](QPrinter& p) { p.setPrintRange(QPrinter::Selection); }, R::Current, 2, {}},
        {"from-to",
         [](QPrinter& p) {
             p.setPrintRange(QPrinter::PageRange);
             p.setFromTo(2, 3);
         },
         R::Pages,
         0,
         {{2, 3}}},
        {"list",
         [](QPrinter& p) {
             p.setPrintRange(QPrinter::PageRange);
             QPageRanges ranges;
             ranges.addRange(1, 2);
             ranges.addPage(4);
             p.setPageRanges(ranges);
         },
         R::Pages,
         0,
         {{1, 2}, {4, 4}}},
    };
    for (const Case& c : cases) {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        c.dialog(printer);
        const PrintChoice choice = report::printChoiceOf(printer, 2);
        EXPECT_EQ(choice.range, c.range) << c.what;
        EXPECT_EQ(choice.currentPage, c.currentPage) << c.what;
        EXPECT_EQ(choice.pages, c.pages) << c.what;
    }
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setCopyCount(3);
    printer.setCollateCopies(false);
    const PrintChoice choice = report::printChoiceOf(printer, 0);
    EXPECT_EQ(choice.copies, 3);
    EXPECT_FALSE(choice.collate);
    EXPECT_FALSE(choice.printerRepeatsCopies); // a PDF file holds one copy: the program repeats the sheets
}
