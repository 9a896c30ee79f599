// The preview window on the offscreen platform: buttons, navigator, zoom, lazy drawing, the designer's edits
// shown, and the window staying usable with damaged files.
#include "PreviewTestSupport.h"

#include "preview/PreviewActionTable.h"

#include "preview/PageView.h"
#include "preview/Preview.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

using namespace previewtest;
using preview::PreviewWindow;

TEST(PreviewWindow, ShowsTheTwelveButtonsModalMaximisedAtTheReportZoom) {
    report::TfrxReport report;
    load(report, TestDataFile("b-three-labels.fp3"));
    bool modal = false, maximised = false;
    double zoom = 0;
    preview::ZoomMode mode = preview::ZoomMode::Factor;
    int shownPage = -1;
    std::vector<QString> tips;
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<PreviewWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        modal = window->isModal();
        maximised = window->windowState() & Qt::WindowMaximized;
        zoom = window->zoom();
        mode = window->pageView()->zoomMode();
        shownPage = window->currentPage();
        for (unsigned bit = 1; bit <= report::pbExportQuick; bit <<= 1)
            if (QAction* action = window->buttonAction(report::TfrxPreviewButton(bit)))
                tips.push_back(action->toolTip());
        window->accept();
    });
    preview::ShowPreparedReport(report);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(maximised);
    // A small label opens fitted to the window, not at 100 % in a sea of grey.
    EXPECT_EQ(mode, preview::ZoomMode::WholePage);
    EXPECT_GT(zoom, 1.5);
    EXPECT_EQ(shownPage, 0);
    ASSERT_EQ(tips.size(), 12u);
    for (const QString& tip : tips) // every tooltip speaks Chinese
        EXPECT_TRUE(std::any_of(tip.begin(), tip.end(), [](QChar c) { return c.unicode() >= 0x4E00; }))
            << tip.toStdString();
}

TEST(PreviewWindow, WithoutModalTheCallStillReturnsWhenTheWindowCloses) {
    report::TfrxReport report;
    load(report, TestDataFile("a-single-label.fp3"));
    report.PreviewOptions.Modal = false;
    report.PreviewOptions.Maximized = false;
    bool modal = true, maximised = true, closed = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<PreviewWindow*>(widget); window && window->isVisible()) {
                modal = window->isModal();
                maximised = window->windowState() & Qt::WindowMaximized;
                closed = true;
                window->close();
            }
    });
    preview::ShowPreparedReport(report);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(modal);
    EXPECT_FALSE(maximised);
}

TEST(PreviewWindow, LeavesOutTheButtonsTheOptionsLeaveOut) {
    report::TfrxReport report;
    load(report, TestDataFile("b-three-labels.fp3"));
    report.PreviewOptions.Buttons = report::pbPrint | report::pbNavigator;
    report.PreviewOptions.Zoom = 0.5;
    PreviewWindow window(report);
    EXPECT_NE(window.buttonAction(report::pbPrint), nullptr);
    EXPECT_NE(window.buttonAction(report::pbNavigator), nullptr);
    for (auto button :
         {report::pbLoad, report::pbSave, report::pbExport, report::pbZoom, report::pbFind, report::pbOutline,
          report::pbPageSetup, report::pbTools, report::pbEdit, report::pbExportQuick})
        EXPECT_EQ(window.buttonAction(button), nullptr) << button;
    EXPECT_DOUBLE_EQ(window.zoom(), 0.5);
    // A left-out button's shortcut does nothing.
    showActive(window);
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(window.findBar()->isVisible());
}

TEST(PreviewWindow, NavigatorMovesThroughThePages) {
    PreviewOn on;
    PreviewWindow& window = on.window;
    on.showActive();
    using preview::PreviewAction;
    constexpr PreviewAction kKey = PreviewAction::Count; // the step is a key, not an action
    struct Step {
        PreviewAction action;
        int key;
        int page;
    };
    const Step steps[] = {
        {PreviewAction::Next, 0, 1},  {PreviewAction::Next, 0, 2}, {PreviewAction::Next, 0, 2},
        {PreviewAction::First, 0, 0}, {PreviewAction::Last, 0, 2}, {PreviewAction::Previous, 0, 1},
        {kKey, Qt::Key_PageDown, 2},  {kKey, Qt::Key_Home, 0},     {kKey, Qt::Key_End, 2},
        {kKey, Qt::Key_PageUp, 1},
    };
    for (const Step& step : steps) {
        if (step.action != kKey)
            window.action(step.action)->trigger();
        else
            QTest::keyClick(window.pageView(), Qt::Key(step.key));
        EXPECT_EQ(window.currentPage(), step.page) << int(step.action) << " " << step.key;
        EXPECT_EQ(window.pageNumberBox()->value(), step.page + 1);
        EXPECT_EQ(window.pageCounterText(), QStringLiteral("第 %1 / 3 页").arg(step.page + 1));
    }
    window.pageNumberBox()->setValue(3);
    EXPECT_EQ(window.currentPage(), 2);
    EXPECT_FALSE(window.action(preview::PreviewAction::Next)->isEnabled());
    EXPECT_TRUE(window.action(preview::PreviewAction::Previous)->isEnabled());
}

TEST(PreviewWindow, ZoomStepsShortcutsAndWheel) {
    PreviewOn on;
    PreviewWindow& window = on.window;
    on.showActive();
    using preview::PreviewAction;
    constexpr PreviewAction kKey = PreviewAction::Count; // the step is a key, not an action
    window.setZoom(1);
    struct Step {
        PreviewAction action;
        QKeyCombination key;
        double zoom;
    };
    const Step steps[] = {
        {PreviewAction::ZoomIn, {}, 1.25},
        {PreviewAction::ZoomIn, {}, 1.5},
        {PreviewAction::ActualSize, {}, 1.0},
        {PreviewAction::ZoomOut, {}, 0.75},
        {kKey, QKeyCombination(Qt::CTRL, Qt::Key_Equal), 1.0},
        {kKey, QKeyCombination(Qt::CTRL, Qt::Key_Minus), 0.75},
        {kKey, QKeyCombination(Qt::CTRL, Qt::Key_0), 1.0},
    };
    for (const Step& step : steps) {
        if (step.action != kKey)
            window.action(step.action)->trigger();
        else
            QTest::keyClick(&window, step.key.key(), step.key.keyboardModifiers());
        EXPECT_DOUBLE_EQ(window.zoom(), step.zoom) << int(step.action);
    }
    for (int i = 0; i < 30; ++i)
        window.action(preview::PreviewAction::ZoomIn)->trigger();
    EXPECT_DOUBLE_EQ(window.zoom(), preview::PageView::kMaxZoom);
    EXPECT_FALSE(window.action(preview::PreviewAction::ZoomIn)->isEnabled());
    window.setZoom(1);

    QPoint centre = window.pageView()->viewport()->rect().center();
    QWheelEvent wheel(centre, window.pageView()->viewport()->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.pageView()->viewport(), &wheel);
    EXPECT_NEAR(window.zoom(), 1.1, 1e-9);

    window.action(preview::PreviewAction::FitWidth)
        ->trigger(); // a 60 mm label in a 900 px window: larger than life
    EXPECT_GT(window.zoom(), 2.5);
    double width = window.pageView()->pageRect(0).width();
    EXPECT_LE(width, window.pageView()->viewport()->width());
    window.action(preview::PreviewAction::WholePage)->trigger();
    QRectF page = window.pageView()->pageRect(0);
    EXPECT_LE(page.height(), window.pageView()->viewport()->height());
}

TEST(PreviewWindow, DrawsOnlyThePagesInViewAndIndexesTheRestLater) {
    const QtTempDir dir;
    PreviewOn on(written(dir.filePath("many.fp3").toStdString(), repeatedLabel(600)));
    PreviewWindow& window = on.window;
    window.resize(900, 700);
    window.show();
    preview::PageView* view = window.pageView();
    EXPECT_FALSE(view->indexingDone()); // the window shows before every page is measured
    paintNow(window);
    int drawn = view->pagesRendered();
    EXPECT_GE(drawn, 1);
    EXPECT_LE(drawn, 6); // 40 mm labels: a handful fill 700 px
    window.goToPage(450);
    paintNow(window);
    EXPECT_EQ(window.currentPage(), 450);
    EXPECT_LE(view->pagesRendered() - drawn, 6);
    view->finishIndexing();
    EXPECT_TRUE(view->indexingDone());
    EXPECT_EQ(window.currentPage(), 450);
    // Scrolling by hand moves the page counter with it.
    view->verticalScrollBar()->setValue(int(view->pageRect(100).top()) + 5);
    EXPECT_EQ(window.currentPage(), 100);
    EXPECT_EQ(window.pageCounterText(), QStringLiteral("第 101 / 600 页"));
    // Find goes through the order a slice of pages at a time and misses none.
    EXPECT_EQ(window.find(QStringLiteral("BILL-")), 600);
    EXPECT_EQ(window.currentHit(), 100); // the first hit from the page in view on
    EXPECT_EQ(window.find(QStringLiteral("BILL-450-")), 1);
    EXPECT_EQ(window.currentPage(), 449);
}

// The pages of the first paint are drawn on other threads while the window is being shown. The paint takes
// such a drawing only when its page, zoom and pixel ratio still hold; what the window shows, and the problems
// it reports, are those of a drawing of its own.
TEST(PreviewWindow, FirstPaintTakesThePagesDrawnWhileTheWindowWasShown) {
    const QtTempDir dir;
    const std::string labels = ReadWholeFile(TestDataFile("b-three-labels.fp3"));
    std::string cut = labels; // the first page's part name runs far past its box
    std::string longName;
    for (int i = 0; i < 60; ++i)
        longName += "门板";
    cut.replace(cut.find("u=\"门板\""), 10, "u=\"" + longName + "\"");
    const struct {
        const char* name;
        std::string bytes;
        bool zoomBeforePaint;
        bool prerendered;
        QString warning; // empty: none
    } cases[] = {
        {"plain", labels, false, true, {}},
        {"zoomed before the paint", labels, true, false, {}},
        {"text cut", cut, false, true, QStringLiteral("第 1 页：对象 Memo1 的文字超出了它的框")},
        {"pictures of the cache", ReadWholeFile(TestDataFile("c-picture-cache-gbk.fp3")), false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewOn on(written(dir.filePath(QString::fromUtf8(c.name) + ".fp3").toStdString(), c.bytes));
        auto& [report, window] = on;
        window.resize(900, 700);
        window.show();
        preview::PageView* view = window.pageView();
        if (c.zoomBeforePaint)
            view->setZoom(1.7);
        const QImage first = view->viewport()->grab().toImage();
        const int prerendered = view->pagesPrerendered();
        EXPECT_GE(view->pagesRendered(), 1);
        if (c.prerendered)
            EXPECT_GE(prerendered, 1);
        else
            EXPECT_EQ(prerendered, 0);
        const std::vector<QString> warnings = report.PreviewPages->Report()->warnings();
        EXPECT_EQ(
            std::count_if(warnings.begin(), warnings.end(),
                          [&](const QString& w) { return !c.warning.isEmpty() && w.startsWith(c.warning); }),
            c.warning.isEmpty() ? 0 : 1);

        // The same page drawn again by the window's own thread (the first page: on a busy machine the paint
        // may leave the next to its following paint).
        view->pagesChanged();
        const QImage own = view->viewport()->grab().toImage();
        EXPECT_EQ(view->pagesPrerendered(), prerendered);
        const QRect sheet = view->pageRect(0).toAlignedRect().intersected(view->viewport()->rect());
        EXPECT_TRUE(first.copy(sheet) == own.copy(sheet));
        EXPECT_EQ(report.PreviewPages->Report()->warnings(), warnings);
    }
}

TEST(PreviewWindow, DamagedPageShowsItsFaultAndTheRestStaysUsable) {
    const QtTempDir dir;
    std::string bytes = ReadWholeFile(TestDataFile("b-three-labels.fp3"));
    // The second page names a source page the file does not have: readable index, unreadable page.
    std::size_t second = bytes.find("<page0>", bytes.find("</page0>"));
    bytes.replace(second, 7, "<page7>");
    bytes.replace(bytes.find("</page0>", second), 8, "</page7>");
    MessageLog log;
    PreviewOn on(written(dir.filePath("damaged.fp3").toStdString(), bytes));
    PreviewWindow& window = on.window;
    window.resize(900, 900);
    window.show();
    paintNow(window);
    window.pageView()->finishIndexing();
    window.goToPage(1);
    paintNow(window);
    window.goToPage(2);
    paintNow(window);
    EXPECT_EQ(window.currentPage(), 2);
    EXPECT_EQ(window.find(QStringLiteral("XS240518")), 0); // find reports the damaged page instead
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_TRUE(log.texts[0].startsWith(QStringLiteral("查找失败："))) << log.texts[0].toStdString();
    EXPECT_TRUE(log.texts[0].contains(QStringLiteral("不存在"))) << log.texts[0].toStdString();
}

// A designer closed without changes keeps the pages; a memo changed there is what the window then draws.
TEST(PreviewWindow, EditIsShownInThePreview) {
    PreviewOn on;
    auto& [report, window] = on;
    auto shown = report.PreviewPages->Report();
    window.resize(900, 700);
    window.goToPage(1);
    const auto pageBefore = report.PreviewPages->GetPage(1);

    whenDesignerOpens([](preview::PageDesignerDialog& d) { d.reject(); });
    window.buttonAction(report::pbEdit)->trigger();
    EXPECT_EQ(report.PreviewPages->Report(), shown);
    EXPECT_EQ(report.PreviewPages->GetPage(1), pageBefore);
    EXPECT_EQ(window.currentPage(), 1);
    window.pageView()->finishIndexing(); // every page measured, so the next drawing differs only by the edit
    const QImage before = window.pageView()->viewport()->grab().toImage();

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
    window.pageView()->finishIndexing();
    EXPECT_NE(window.pageView()->viewport()->grab().toImage(), before);
    window.action(preview::PreviewAction::First)->trigger(); // still usable
    EXPECT_EQ(window.currentPage(), 0);
}

// The keys of desktop programs: Escape closes the find bar and never the window with its document; Ctrl+G
// goes to a page typed; F11 turns full screen on and off; Ctrl+W closes the window, Ctrl+Q every window.
// A tooltip names a key only where there is one.
TEST(PreviewWindow, DesktopKeysAndTooltips) {
    PreviewOn on;
    PreviewWindow& window = on.window;
    for (const preview::ActionSpec& entry : preview::previewActionTable()) {
        const QString tip = window.action(entry.id)->toolTip();
        EXPECT_FALSE(tip.endsWith(QStringLiteral("（）"))) << tip.toStdString();
    }
    on.showActive();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(window.findBar()->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window.findBar()->isVisible());
    QTest::keyClick(window.pageView(), Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());

    QTest::keyClick(&window, Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), window.pageNumberBox());
    QTest::keyClicks(window.pageNumberBox(), "3");
    QTest::keyClick(window.pageNumberBox(), Qt::Key_Return);
    EXPECT_EQ(window.currentPage(), 2);

    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);

    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
    on.showActive();
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}
