// Planning a print job: which pages go, in which order, how many copies the device makes, and the refusals.
#include <PrintPlan.h>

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
