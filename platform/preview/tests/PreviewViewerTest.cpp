// What users of document viewers reach for, on the offscreen platform: lasting fit modes, the zoom box,
// the hand tool and keys, text selection and copy, the right-click menu, find highlighting the matched
// characters, the outline following the page, warnings, remembered files and views, and dropping a file.
#include "PreviewTestSupport.h"

#include <PageView.h>
#include <PreparedReport.h>
#include <PreviewIcons.h>
#include <PreviewSettings.h>
#include <TextGeometry.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

using namespace previewtest;
using preview::PreviewAction;
using preview::PreviewWindow;
using preview::ZoomMode;

namespace {

// The view point over the middle of the memo that shows `text` on page `page`.
QPoint memoPoint(report::TfrxReport& report, PreviewWindow& window, int page, const QString& text) {
    preview::PageView* view = window.pageView();
    for (const auto& box : report::pageTextBoxes(*report.PreviewPages->Report()->page(page)))
        if (box.text == text) {
            QPointF content = view->pageRect(page).topLeft() + box.rect.center() * view->zoom();
            return (content -
                    QPointF(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()))
                .toPoint();
        }
    ADD_FAILURE() << "no memo " << text.toStdString();
    return {};
}

void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void drag(QWidget* target, QPoint from, QPoint to) {
    mouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(target, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    mouse(target, QEvent::MouseMove, to, Qt::LeftButton);
    mouse(target, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

void showActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

QStringList texts(const QMenu& menu) {
    QStringList list;
    for (QAction* a : menu.actions())
        if (!a->isSeparator())
            list.append(a->text());
    return list;
}

} // namespace

// Fit width and whole page hold through resizes until the user picks a factor; the zoom box shows the
// percentage and takes one typed in.
TEST(PreviewViewer, FitModesLastAndTheZoomBoxTakesAPercentage) {
    report::TfrxReport report;
    load(report, reportData("b-three-labels.fp3"));
    PreviewWindow window(report);
    window.resize(900, 600);
    showActive(window);
    preview::PageView* view = window.pageView();
    for (PreviewAction fit : {PreviewAction::FitWidth, PreviewAction::WholePage}) {
        window.action(fit)->trigger();
        double before = window.zoom();
        window.resize(1200, 800);
        QApplication::processEvents();
        EXPECT_GT(window.zoom(), before * 1.1) << int(fit);
        EXPECT_NEAR(window.zoom(),
                    fit == PreviewAction::FitWidth ? view->fitWidthZoom() : view->wholePageZoom(), 1e-9);
        window.sidePanel()->hide(); // more room: the fit follows
        QApplication::processEvents();
        EXPECT_NEAR(window.zoom(),
                    fit == PreviewAction::FitWidth ? view->fitWidthZoom() : view->wholePageZoom(), 1e-9);
        window.sidePanel()->show();
        window.resize(900, 600);
        QApplication::processEvents();
    }
    QComboBox* box = window.zoomBox();
    box->lineEdit()->setFocus();
    box->lineEdit()->setText(QStringLiteral("150%"));
    emit box->lineEdit()->editingFinished();
    EXPECT_DOUBLE_EQ(window.zoom(), 1.5);
    EXPECT_EQ(view->zoomMode(), ZoomMode::Factor);
    window.resize(1200, 800);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(window.zoom(), 1.5); // a factor stays
    view->setFocus();
    window.setZoom(0.75);
    EXPECT_EQ(box->currentText(), QStringLiteral("75%"));
    box->lineEdit()->setText(QStringLiteral("很大"));
    emit box->lineEdit()->editingFinished();
    EXPECT_DOUBLE_EQ(window.zoom(), 0.75);
    EXPECT_EQ(box->currentText(), QStringLiteral("75%"));
    emit box->activated(1);
    EXPECT_EQ(view->zoomMode(), ZoomMode::WholePage);
}

// Drag on the grey or a blank part of the page moves the pages; Space and Shift+Space page down and up.
TEST(PreviewViewer, HandToolAndSpaceScroll) {
    report::TfrxReport report;
    load(report, reportData("b-three-labels.fp3"));
    PreviewWindow window(report);
    window.resize(900, 600);
    showActive(window);
    window.setZoom(4);
    preview::PageView* view = window.pageView();
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(200);
    drag(view->viewport(), QPoint(4, 300), QPoint(4, 150));
    EXPECT_EQ(bar->value(), 350);
    EXPECT_FALSE(view->hasSelection());
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_GT(bar->value(), 350 + view->viewport()->height() / 2);
    int down = bar->value();
    QTest::keyClick(view, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), 350);
    EXPECT_GT(down, 350);
    EXPECT_GT(window.currentPage(), -1);
}

// Texts are selected by dragging over them or double-clicking one, and Ctrl+C copies them; the right-click
// menu offers the copy then.
TEST(PreviewViewer, SelectAndCopyMemoTexts) {
    report::TfrxReport report;
    load(report, reportData("b-three-labels.fp3"));
    PreviewWindow window(report);
    window.resize(900, 600);
    showActive(window);
    window.setZoom(2);
    preview::PageView* view = window.pageView();
    std::unique_ptr<QMenu> menu = window.contextMenu();
    EXPECT_FALSE(texts(*menu).contains(QStringLiteral("复制文字")));
    for (const QString& entry : {QStringLiteral("复制本页图像"), QStringLiteral("下一页"),
                                 QStringLiteral("适合页宽"), QStringLiteral("查找"), QStringLiteral("打印")})
        EXPECT_TRUE(texts(*menu).contains(entry)) << entry.toStdString();

    QPoint bill = memoPoint(report, window, 0, QStringLiteral("XS240518-07"));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, bill);
    EXPECT_EQ(view->selectedText(), QStringLiteral("XS240518-07"));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("XS240518-07"));
    EXPECT_TRUE(texts(*window.contextMenu()).contains(QStringLiteral("复制文字")));

    drag(view->viewport(), bill, memoPoint(report, window, 0, QStringLiteral("门板")));
    EXPECT_EQ(view->selectedText(), QStringLiteral("XS240518-07\n门板"));
    window.action(PreviewAction::CopyText)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("XS240518-07\n门板"));
    drag(view->viewport(), QPoint(4, 4), QPoint(4, 40)); // a drag elsewhere moves the pages and clears it
    EXPECT_FALSE(view->hasSelection());
}

// The find highlights the matched characters, not the whole box; it says when it wraps round; it turns the
// field red when nothing is found; it searches as the user types; closing the bar clears the highlights.
TEST(PreviewViewer, FindMarksTheMatchAndItsState) {
    report::TfrxReport report;
    load(report, reportData("b-three-labels.fp3"));
    auto shown = report.PreviewPages->Report();
    auto hits = report::findText(*shown, QStringLiteral("240518"));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].matchStart, 2);
    EXPECT_EQ(hits[0].matchLength, 6);
    QList<QRectF> parts = report::matchRects(*shown->page(0), hits[0]);
    ASSERT_EQ(parts.size(), 1);
    EXPECT_LT(parts[0].width(), hits[0].rect.width() * 0.6); // six of eleven characters
    EXPECT_GT(parts[0].left(), hits[0].rect.left() + 4);     // not from the box's left edge
    EXPECT_TRUE(hits[0].rect.contains(parts[0]));

    PreviewWindow window(report);
    window.resize(900, 600);
    showActive(window);
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(window.findField(), QStringLiteral("xs2405"));
    EXPECT_TRUE(window.findAsYouTypeRunning());
    window.finishFindAsYouType();
    EXPECT_FALSE(window.findAsYouTypeRunning());
    EXPECT_EQ(window.hitCount(), 3);
    EXPECT_FALSE(window.findField()->property("notFound").toBool());
    window.findNext();
    window.findNext();
    EXPECT_FALSE(window.findResult()->text().contains(QStringLiteral("继续")));
    window.findNext(); // the last hit to the first: round the end, and it says so
    EXPECT_EQ(window.currentHit(), 0);
    EXPECT_TRUE(window.findResult()->text().contains(QStringLiteral("已从开头继续")))
        << window.findResult()->text().toStdString();
    window.findNext();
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

// The outline marks the entry of the page shown, however the page was reached and whichever tab showed.
TEST(PreviewViewer, OutlineFollowsThePageShown) {
    report::TfrxReport report;
    load(report, reportData("b-three-labels.fp3"));
    PreviewWindow window(report);
    window.resize(900, 600);
    showActive(window);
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

// What the reader could not show is named, with its page, in a bar above the pages.
TEST(PreviewViewer, WarningBarNamesThePages) {
    QTemporaryDir dir;
    std::string bytes = readBytes(reportData("b-three-labels.fp3"));
    bytes.replace(bytes.find("<TfrxPictureView"), 16, "<TfrxMysteryView");
    std::filesystem::path file = dir.filePath("odd.fp3").toStdString();
    writeBytes(file, bytes);
    report::TfrxReport report;
    load(report, file);
    PreviewWindow window(report);
    window.resize(900, 600);
    showActive(window);
    window.pageView()->viewport()->grab();
    QApplication::processEvents();
    ASSERT_TRUE(window.warningBar()->isVisible());
    EXPECT_TRUE(window.warningBar()->text().contains(QStringLiteral("第 1 页")))
        << window.warningBar()->text().toStdString();
    EXPECT_TRUE(window.warningBar()->text().contains(QStringLiteral("TfrxMysteryView")));

    // Text the renderer had to cut is named the same way (a note on page 1 runs past its box).
    report::TfrxReport cut;
    load(cut, reportData("pictures-report.fp3"));
    PreviewWindow cutWindow(cut);
    cutWindow.resize(900, 600);
    showActive(cutWindow);
    cutWindow.pageView()->viewport()->grab();
    QApplication::processEvents();
    ASSERT_TRUE(cutWindow.warningBar()->isVisible());
    EXPECT_TRUE(cutWindow.warningBar()->text().contains(
        QStringLiteral("第 1 页：对象 Memo5 的文字超出了它的框，有一部分没有显示出来")))
        << cutWindow.warningBar()->text().toStdString();

    report::TfrxReport good;
    load(good, reportData("b-three-labels.fp3"));
    PreviewWindow plain(good);
    plain.show();
    plain.pageView()->viewport()->grab();
    QApplication::processEvents();
    EXPECT_FALSE(plain.warningBar()->isVisible());
}

// Files opened go to the recent list; each file reopens at its own zoom and page; a new file opens at the
// user's last choice of zoom; a label dropped on the window opens.
TEST(PreviewViewer, RecentFilesRememberedViewsAndDrop) {
    QTemporaryDir dir;
    QString first = dir.filePath(QStringLiteral("甲.fp3")), second = dir.filePath(QStringLiteral("乙.fp3"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(reportData("b-three-labels.fp3").string()), first));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(reportData("a-single-label.fp3").string()), second));
    {
        report::TfrxReport report;
        PreviewWindow window(report);
        window.resize(900, 600);
        window.show();
        ASSERT_TRUE(window.openFile(first));
        window.setZoom(2);
        window.goToPage(2);
        window.close();
    }
    EXPECT_EQ(preview::recentFiles().value(0), first);
    {
        report::TfrxReport report;
        load(report, first.toStdString());
        PreviewWindow window(report);
        EXPECT_DOUBLE_EQ(window.zoom(), 2);
        EXPECT_EQ(window.currentPage(), 2);
        window.show();
        // Dropped: the other label opens, at the last zoom chosen.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(second)});
        EXPECT_FALSE(window.openDropped(nullptr));
        EXPECT_TRUE(window.openDropped(&data));
        EXPECT_EQ(window.pageCount(), 1);
        EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("乙.fp3")));
        EXPECT_DOUBLE_EQ(window.zoom(), 2);
        window.setZoom(0.5);
        window.close();
    }
    EXPECT_EQ(preview::recentFiles().mid(0, 2), QStringList({second, first}));
    report::TfrxReport report;
    load(report, first.toStdString());
    PreviewWindow again(report);
    EXPECT_DOUBLE_EQ(again.zoom(), 2); // its own, not the last file's
}

// At 800 px every button stays on the toolbar; the window keeps a usable minimum size and has an icon;
// the zoom, find and fit buttons look different from each other.
TEST(PreviewViewer, ToolbarFitsAndIconsDiffer) {
    QTemporaryDir dir;
    std::filesystem::path file = dir.filePath("order.fp3").toStdString();
    writeBytes(file, repeatedLabel(10000)); // five digits in the page box
    report::TfrxReport report;
    load(report, file);
    PreviewWindow window(report);
    window.resize(800, 600);
    showActive(window);
    window.goToPage(9999);
    QApplication::processEvents();
    QToolBar* bar = window.toolBar();
    for (QAction* a : bar->actions()) {
        QWidget* widget = bar->widgetForAction(a);
        if (!a->isSeparator() && widget) {
            EXPECT_TRUE(widget->isVisible() && widget->geometry().right() <= bar->width())
                << a->text().toStdString();
        }
    }
    EXPECT_GE(window.minimumWidth(), 600);
    EXPECT_GE(window.minimumHeight(), 400);
    EXPECT_FALSE(window.windowIcon().isNull());
    std::vector<QImage> pictures;
    for (PreviewAction a : {PreviewAction::Zoom, PreviewAction::ZoomIn, PreviewAction::ZoomOut,
                            PreviewAction::Find, PreviewAction::ActualSize, PreviewAction::FitWidth,
                            PreviewAction::WholePage, PreviewAction::Outline, PreviewAction::Thumbnails})
        pictures.push_back(window.action(a)->icon().pixmap(24, 24).toImage());
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
}
