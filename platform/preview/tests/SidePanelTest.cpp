// The preview's side panel on the offscreen platform: the outline and the thumbnails lead to their pages
// (mouse and keys), follow the page shown, and come and go with their switches.
#include "PreviewTestSupport.h"

#include "preview/PageView.h"

#include "preview/SidePanel.h"
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <algorithm>

using namespace previewtest;
using preview::PreviewAction;
using preview::PreviewWindow;

TEST(SidePanel, OutlineAndThumbnailsLeadToTheirPages) {
    PreviewOn on;
    PreviewWindow& window = on.window;
    on.showActive();
    QApplication::processEvents(); // the outline is read after the first page shows
    QTreeView* outline = window.outlineView();
    ASSERT_NE(outline->model(), nullptr);
    ASSERT_EQ(outline->model()->rowCount(), 3);
    EXPECT_EQ(window.sidePanel()->tabText(0), QStringLiteral("大纲"));
    QModelIndex third = outline->model()->index(2, 0);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(third).center());
    EXPECT_EQ(window.currentPage(), 2);
    window.goToPage(1); // the outline follows the page in view
    EXPECT_EQ(outline->currentIndex().row(), 1);
    // The keys reach the entries too: up to the first, Return opens it.
    outline->setFocus();
    QTest::keyClick(outline, Qt::Key_Up);
    QTest::keyClick(outline, Qt::Key_Return);
    EXPECT_EQ(window.currentPage(), 0);

    // 大纲 takes the outline away and leaves the thumbnails; 缩略图 takes those away and the panel goes.
    window.action(preview::PreviewAction::Outline)->trigger();
    EXPECT_EQ(window.sidePanel()->indexOf(outline), -1);
    EXPECT_TRUE(window.sidePanel()->isVisible());
    QListView* thumbnails = window.thumbnailView();
    EXPECT_EQ(window.sidePanel()->currentWidget(), thumbnails);
    ASSERT_EQ(thumbnails->model()->rowCount(), 3);
    QPixmap picture = thumbnails->model()->index(1, 0).data(Qt::DecorationRole).value<QPixmap>();
    EXPECT_EQ(std::max(picture.width(), picture.height()), 120);
    QApplication::processEvents(); // the list lays out its rows
    QTest::mouseClick(thumbnails->viewport(), Qt::LeftButton, {},
                      thumbnails->visualRect(thumbnails->model()->index(1, 0)).center());
    EXPECT_EQ(window.currentPage(), 1);
    window.action(preview::PreviewAction::Thumbnails)->trigger();
    EXPECT_FALSE(window.sidePanel()->isVisible());
    window.action(preview::PreviewAction::Outline)->trigger();
    EXPECT_TRUE(window.sidePanel()->isVisible());
    EXPECT_EQ(window.sidePanel()->currentWidget(), outline);

    PreviewOn single(TestDataFile("a-single-label.fp3"));
    PreviewWindow& plain = single.window;
    QApplication::processEvents();
    EXPECT_EQ(plain.sidePanel()->indexOf(plain.outlineView()), -1); // no outline, no outline tab
}

// The outline marks the entry of the page shown, however the page was reached and whichever tab showed.
TEST(SidePanel, OutlineFollowsThePageShown) {
    PreviewOn on;
    PreviewWindow& window = on.window;
    on.showActive();
    QApplication::processEvents();
    QTreeView* outline = window.outlineView();
    ASSERT_NE(outline->model(), nullptr);
    window.sidePanel()->setCurrentWidget(window.thumbnailView());
    window.action(PreviewAction::Last)->trigger();
    window.sidePanel()->setCurrentWidget(outline);
    EXPECT_EQ(outline->currentIndex().row(), 2);
    preview::PageView* view = window.pageView();
    view->verticalScrollBar()->setValue(int(view->pageRect(1).top()) + 5); // scrolled by hand
    EXPECT_EQ(outline->currentIndex().row(), 1);
}

// The panel is a widget of its own: beside a page area it keeps its room until the lists come, shows the
// outline and the thumbnails as its switches say, asks for the page of what is clicked and marks the page
// shown.
TEST(SidePanel, WorksBesideAPageAreaOfItsOwn) {
    PageAreaOn area;
    auto& [report, host, view] = area;
    QAction outlineSwitch, thumbnailSwitch;
    for (QAction* a : {&outlineSwitch, &thumbnailSwitch}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    auto* panel = new preview::SidePanel(view, &outlineSwitch, &thumbnailSwitch, &host);
    auto* row = new QHBoxLayout(&host);
    row->addWidget(panel);
    row->addWidget(view, 1);
    panel->setReport(area.pages());
    panel->updateTabs();
    host.resize(900, 600);
    showActive(host);
    EXPECT_TRUE(panel->isVisible()); // its room is kept before the lists are made
    EXPECT_EQ(panel->count(), 0);
    EXPECT_FALSE(outlineSwitch.isEnabled()); // until the outline is read

    panel->showPages();
    EXPECT_TRUE(outlineSwitch.isEnabled());
    ASSERT_EQ(panel->count(), 2);
    EXPECT_EQ(panel->tabText(0), QStringLiteral("大纲"));
    EXPECT_EQ(panel->tabText(1), QStringLiteral("缩略图"));

    QSignalSpy wanted(panel, &preview::SidePanel::pageWanted);
    panel->setCurrentWidget(panel->thumbnailView());
    QApplication::processEvents();
    QListView* thumbnails = panel->thumbnailView();
    QTest::mouseClick(thumbnails->viewport(), Qt::LeftButton, {},
                      thumbnails->visualRect(thumbnails->model()->index(2, 0)).center());
    ASSERT_EQ(wanted.count(), 1);
    EXPECT_EQ(wanted.last().at(0).toInt(), 2);
    EXPECT_EQ(wanted.last().at(1).toDouble(), 0.0);

    view->goToPage(1);
    panel->followPage();
    EXPECT_EQ(thumbnails->currentIndex().row(), 1);
    EXPECT_EQ(panel->outlineView()->currentIndex().row(), 1);

    outlineSwitch.setChecked(false);
    panel->updateTabs();
    EXPECT_EQ(panel->indexOf(panel->outlineView()), -1);
    thumbnailSwitch.setChecked(false);
    panel->updateTabs();
    EXPECT_FALSE(panel->isVisible());
}
