// The preview's find bar on the offscreen platform: the keys open it and step through the hits, typing
// searches as the user types, the state says what was found, and Escape closes the bar and its highlights.
#include "PreviewTestSupport.h"

#include "preview/PageView.h"
#include "report/ReportSearch.h"
#include "report/TextGeometry.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace previewtest;
using preview::PreviewWindow;

TEST(FindBar, FindHighlightsHitsAndStepsThroughThem) {
    PreviewOn on;
    PreviewWindow& window = on.window;
    on.showActive();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.findBar()->isVisible());
    EXPECT_EQ(window.find(QStringLiteral("xs240518")), 3);
    EXPECT_EQ(window.currentHit(), 0);
    const int pages[] = {1, 2, 0};
    for (int page : pages) {
        QTest::keyClick(&window, Qt::Key_F3);
        EXPECT_EQ(window.currentPage(), page);
    }
    QTest::keyClick(&window, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(window.currentHit(), 2);
    EXPECT_EQ(window.currentPage(), 2);
    EXPECT_EQ(window.find(QStringLiteral("xs240518"), true), 0); // case-sensitive: no hit
    EXPECT_EQ(window.find(QStringLiteral("背板")), 1);
    EXPECT_EQ(window.currentPage(), 2);
    window.goToPage(0);
    EXPECT_EQ(window.find(QStringLiteral("1605010010012")), 1); // a barcode's data
    EXPECT_EQ(window.currentPage(), 1);
    EXPECT_EQ(window.find(QStringLiteral("没有这段文字")), 0);
    paintNow(window);
    // Escape in the find bar closes the bar and leaves the window open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window.findBar()->isVisible());
    EXPECT_TRUE(window.isVisible());
}

// The find highlights the matched characters, not the whole box; it says when it wraps round; it turns the
// field red when nothing is found; it searches as the user types; closing the bar clears the highlights.
TEST(FindBar, FindMarksTheMatchAndItsState) {
    PreviewOn on;
    auto& [report, window] = on;
    auto shown = report.PreviewPages->Report();
    auto hits = report::findText(*shown, QStringLiteral("240518"));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].matchStart, 2);
    EXPECT_EQ(hits[0].matchLength, 6);
    QList<QRectF> parts = report::matchRects(*shown->page(0), hits[0], shown->pageCount());
    ASSERT_EQ(parts.size(), 1);
    EXPECT_LT(parts[0].width(), hits[0].rect.width() * 0.6); // six of eleven characters
    EXPECT_GT(parts[0].left(), hits[0].rect.left() + 4);     // not from the box's left edge
    EXPECT_TRUE(hits[0].rect.contains(parts[0]));

    on.showActive();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(window.findField(), QStringLiteral("xs2405"));
    EXPECT_TRUE(window.findAsYouTypeRunning());
    window.finishFindAsYouType();
    EXPECT_FALSE(window.findAsYouTypeRunning());
    EXPECT_EQ(window.hitCount(), 3);
    EXPECT_FALSE(window.findField()->property("notFound").toBool());
    QTest::keyClick(window.findField(), Qt::Key_Return);
    QTest::keyClick(window.findField(), Qt::Key_Return);
    EXPECT_FALSE(window.findResult()->text().contains(QStringLiteral("继续")));
    // The last hit to the first: round the end, and it says so.
    QTest::keyClick(window.findField(), Qt::Key_Return);
    EXPECT_EQ(window.currentHit(), 0);
    EXPECT_TRUE(window.findResult()->text().contains(QStringLiteral("已从开头继续")))
        << window.findResult()->text().toStdString();
    QTest::keyClick(window.findField(), Qt::Key_Return);
    EXPECT_FALSE(window.findResult()->text().contains(QStringLiteral("继续")));

    EXPECT_EQ(window.find(QStringLiteral("没有这段文字")), 0);
    EXPECT_TRUE(window.findField()->property("notFound").toBool());
    EXPECT_TRUE(window.findResult()->text().contains(QStringLiteral("未找到")));
    window.find(QStringLiteral("门板"));
    EXPECT_EQ(window.hitCount(), 1);
    QTest::keyClick(window.findField(), Qt::Key_Escape);
    EXPECT_FALSE(window.findBar()->isVisible());
    EXPECT_EQ(window.hitCount(), 0);
    EXPECT_TRUE(window.isVisible());
}

// The bar is a widget of its own: beside a page area it searches as the user types, steps with Return,
// forgets its hits when other pages come, and Escape in its field closes it and takes the highlights away.
TEST(FindBar, WorksBesideAPageAreaOfItsOwn) {
    PageAreaOn area;
    auto& [report, host, view] = area;
    QAction previous, next;
    auto* bar = new preview::FindBar(view, &previous, &next, &host);
    auto* column = new QVBoxLayout(&host);
    column->addWidget(view, 1);
    column->addWidget(bar);
    bar->setReport(area.pages());
    QSignalSpy hitsShown(bar, &preview::FindBar::hitShown);
    host.resize(900, 600);
    showActive(host);
    EXPECT_FALSE(bar->isVisible()); // until it is opened
    bar->open();
    EXPECT_TRUE(bar->field()->hasFocus());
    QTest::keyClicks(bar->field(), QStringLiteral("xs2405"));
    EXPECT_TRUE(bar->findAsYouTypeRunning());
    bar->finishFindAsYouType();
    EXPECT_EQ(bar->hitCount(), 3);
    EXPECT_EQ(bar->currentHit(), 0);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(bar->currentHit(), 1);
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_EQ(hitsShown.count(), 2);
    EXPECT_EQ(bar->result()->text(), QStringLiteral("第 2 / 3 处"));

    report::TfrxReport other;
    load(other, TestDataFile("a-single-label.fp3"));
    bar->setReport(other.PreviewPages->Report());
    EXPECT_EQ(bar->hitCount(), 0);
    EXPECT_EQ(bar->currentHit(), -1);
    EXPECT_TRUE(bar->result()->text().isEmpty());
    bar->setReport(area.pages());

    QTest::keyClick(bar->field(), Qt::Key_Return); // the text stands: Return searches anew
    EXPECT_EQ(bar->hitCount(), 3);
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->hitCount(), 0);
    EXPECT_TRUE(host.isVisible());
}
