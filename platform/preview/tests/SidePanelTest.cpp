// The preview's side panel on the offscreen platform: the outline and the thumbnails lead to their pages
// (mouse and keys), follow the page shown, and come and go with their switches.
#include "PreviewTestSupport.h"

#include <PageView.h>

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QScrollBar>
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

    PreviewOn single(reportData("a-single-label.fp3"));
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
