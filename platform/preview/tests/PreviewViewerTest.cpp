// What users of document viewers reach for, on the offscreen platform: lasting fit modes, the zoom box,
// the hand tool and keys, text selection and copy, the right-click menu, warnings, remembered files and
// views, and a toolbar that fits.
#include "PreviewTestSupport.h"

#include "preview/PageView.h"
#include "preview/PreviewIcons.h"
#include "preview/PreviewSettings.h"
#include "report/PreparedReport.h"
#include "report/TextGeometry.h"
#include "testsupport/XServer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTabWidget>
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

// The view point a quarter into character `index` of the memo that shows `text` on page `page`, from its left
// or, with `after`, from its right: the cursor goes before or after that character.
QPoint charPoint(report::TfrxReport& report, PreviewWindow& window, int page, const QString& text,
                 qsizetype index, bool after) {
    preview::PageView* view = window.pageView();
    for (const auto& box : report::pageTextBoxes(*report.PreviewPages->Report()->page(page),
                                                 report.PreviewPages->Report()->pageCount()))
        if (box.text == text && std::size_t(index) < box.chars.size()) {
            const QRectF& c = box.chars[std::size_t(index)];
            QPointF sheet(after ? c.right() - c.width() / 4 : c.left() + c.width() / 4, c.center().y());
            QPointF content = view->pageRect(page).topLeft() + sheet * view->zoom();
            return (content -
                    QPointF(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()))
                .toPoint();
        }
    ADD_FAILURE() << "no character " << index << " in " << text.toStdString();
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
    PreviewOn on;
    PreviewWindow& window = on.window;
    on.showActive();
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

// 整页显示 on a file of mixed label sizes shows every page whole: the larger label scrolled to is not cut.
TEST(PreviewViewer, WholePageFitsTheLargerLabelsOfAMixedFile) {
    const QtTempDir dir;
    PreviewOn on(written(dir.path() / "mixed.fp3", mixedSizeLabels()));
    PreviewWindow& window = on.window;
    on.showActive();
    preview::PageView* view = window.pageView();
    QComboBox* box = window.zoomBox();
    const int whole = box->findText(QStringLiteral("整页显示"));
    ASSERT_GE(whole, 0);
    // Chosen with the keys, as from the list.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < whole; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(view->zoomMode(), ZoomMode::WholePage);
    // The sizes of the pages after the first are read while the window is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->indexingDone(); }));
    for (int page : {0, 1, 2}) {
        QTest::keyClick(view, page == 0 ? Qt::Key_Home : Qt::Key_PageDown);
        ASSERT_EQ(window.currentPage(), page);
        const QSizeF shown = view->pageRect(page).size();
        EXPECT_LE(shown.width(), view->viewport()->width()) << page;
        EXPECT_LE(shown.height(), view->viewport()->height()) << page;
    }
    // The larger label fills the view in one direction: the fit is its, not the small one's.
    const QSizeF large = view->pageRect(1).size();
    EXPECT_TRUE(large.width() > view->viewport()->width() * 0.8 ||
                large.height() > view->viewport()->height() * 0.8);
}

// A percentage typed in the zoom box is taken as typed, never completed from the list; one out of range is
// clamped, the box shows the zoom in effect and the status line says why.
TEST(PreviewViewer, TheZoomBoxTakesWhatWasTypedAndClampsWithAMessage) {
    PreviewOn on;
    PreviewWindow& window = on.window;
    on.showActive();
    QLineEdit* edit = window.zoomBox()->lineEdit();
    const struct {
        const char* typed;
        double zoom;
        const char* shown;
        bool said;
    } cases[] = {
        {"20", 0.2, "20%", false},    {"5", 0.1, "10%", true},      {"99999", 8, "800%", true},
        {"150%", 1.5, "150%", false}, {"很大", 1.5, "150%", false},
    };
    for (const auto& c : cases) {
        window.statusText()->clear();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        const QString text = QString::fromUtf8(c.typed);
        if (text.front().unicode() < 128) {
            QTest::keyClicks(edit, text); // key by key, as completion would follow them
        } else {
            QInputMethodEvent typed;
            typed.setCommitString(text);
            QApplication::sendEvent(edit, &typed);
        }
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(window.zoom(), c.zoom) << c.typed;
        EXPECT_EQ(window.zoomBox()->currentText(), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(window.statusText()->text().contains(QString::fromUtf8(c.shown)), c.said)
            << c.typed << ": " << window.statusText()->text().toStdString();
    }
}

// Drag on the grey or a blank part of the page moves the pages; Space and Shift+Space page down and up.
TEST(PreviewViewer, HandToolAndSpaceScroll) {
    PreviewOn on;
    PreviewWindow& window = on.window;
    on.showActive();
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

// Characters are selected by dragging over them, in reading order across the memos of the page; shift+click
// extends; a double-click takes a word (a run of CJK or of letters and digits), a triple-click the memo.
// Ctrl+C and the right-click menu's copy copy exactly the selected characters; the selection is drawn.
TEST(PreviewViewer, SelectAndCopyCharacters) {
    PreviewOn on;
    auto& [report, window] = on;
    on.showActive({900, 700});
    window.setZoom(2);
    preview::PageView* view = window.pageView();
    QWidget* area = view->viewport();
    std::unique_ptr<QMenu> menu = window.contextMenu();
    EXPECT_FALSE(texts(*menu).contains(QStringLiteral("复制文字")));
    for (const QString& entry : {QStringLiteral("复制本页图像"), QStringLiteral("下一页"),
                                 QStringLiteral("适合页宽"), QStringLiteral("查找"), QStringLiteral("打印")})
        EXPECT_TRUE(texts(*menu).contains(entry)) << entry.toStdString();

    const QString bill = QStringLiteral("XS240518-07"), part = QStringLiteral("门板"),
                  edge = QStringLiteral("封边 1.0mm"), size = QStringLiteral("796*396*18"),
                  colour = QStringLiteral("暖白橡木");
    auto at = [&](const QString& text, qsizetype index, bool after) {
        return charPoint(report, window, 0, text, index, after);
    };
    // Left of the page's memos, level with 封边.
    QPoint leftOfEdge(view->pageRect(0).left() - view->horizontalScrollBar()->value() + 4,
                      at(edge, 0, false).y());
    struct Drag {
        const char* what;
        QPoint from, to;
        QString copied;
    };
    const Drag drags[] = {
        {"within a memo", at(bill, 0, false), at(bill, 7, true), QStringLiteral("XS240518")},
        {"backwards", at(bill, 10, true), at(bill, 2, false), QStringLiteral("240518-07")},
        {"into the next memo", at(bill, 1, true), at(part, 0, true), QStringLiteral("240518-07\n门")},
        {"along a row of two memos", at(size, 4, false), at(colour, 1, true), QStringLiteral("396*18\n暖白")},
        {"past the text's left", at(bill, 0, false), leftOfEdge, QStringLiteral("XS240518-07\n门板")},
        {"a click", at(part, 0, false), at(part, 0, false), QString()},
    };
    for (const Drag& d : drags) {
        QApplication::clipboard()->clear();
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, d.from);
        QTest::mouseMove(area, (d.from + d.to) / 2);
        QTest::mouseMove(area, d.to);
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, d.to);
        EXPECT_EQ(view->selectedText(), d.copied) << d.what;
        EXPECT_EQ(view->hasSelection(), !d.copied.isEmpty()) << d.what;
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), d.copied) << d.what;
    }

    // Shift+click moves the end of the selection, onto the next memo too.
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, at(bill, 1, false));
    QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, at(bill, 5, true));
    EXPECT_EQ(view->selectedText(), QStringLiteral("S2405"));
    QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, at(part, 0, true));
    EXPECT_EQ(view->selectedText(), QStringLiteral("S240518-07\n门"));

    struct Click {
        const char* what;
        QPoint point;
        QString word;
    };
    const Click words[] = {
        {"letters and digits", at(bill, 4, false), QStringLiteral("XS240518")},
        {"a mark alone", at(bill, 8, false), QStringLiteral("-")},
        {"CJK", at(part, 1, false), QStringLiteral("门板")},
        {"CJK before a space", at(edge, 0, true), QStringLiteral("封边")},
        {"digits after a point", at(edge, 5, false), QStringLiteral("0mm")},
    };
    for (const Click& c : words) {
        QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, c.point);
        EXPECT_EQ(view->selectedText(), c.word) << c.what;
    }
    // The third click of a triple-click takes the whole memo.
    QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, at(edge, 5, false));
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, at(edge, 5, false));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, at(edge, 5, false));
    EXPECT_EQ(view->selectedText(), edge);

    // The right-click menu offers the copy, which copies the characters.
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, at(bill, 2, false));
    QTest::mouseMove(area, at(bill, 5, true));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, at(bill, 5, true));
    menu = window.contextMenu();
    QAction* copy = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("复制文字"))
            copy = a;
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("2405"));

    // Drawn: a selected character's cell turns blue, the next one stays white.
    QImage shot = area->grab().toImage();
    auto cellCorner = [&](qsizetype index) {
        QPoint p = at(bill, index, false);
        return shot.pixelColor(p.x(), at(bill, index, false).y() - int(4 * view->zoom()));
    };
    EXPECT_GT(cellCorner(3).blue(), cellCorner(3).red() + 20);
    EXPECT_EQ(cellCorner(7).blue(), cellCorner(7).red());

    mouse(area, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton); // a press off the text clears it
    mouse(area, QEvent::MouseButtonRelease, QPoint(4, 4), Qt::NoButton);
    EXPECT_FALSE(view->hasSelection());
}

// What the reader could not show is named, with its page, in a bar above the pages.
// Page numbers drawn from macros are text like any other: find, selection and copy take what the page
// shows ("第 1 页 共 3 页", "2/3"), never the macro's name behind it.
// Selected text is the X primary selection, as another program on the display reads it (a middle-click
// paste). On a real X server of the test's own: the window in one child of this test, the reader in another.
TEST(PreviewViewer, SelectedTextIsTheXPrimarySelection) {
    if (std::getenv("QUORL_PRIMARY_READER")) {
        std::printf("PRIMARY[%s]\n",
                    QApplication::clipboard()->text(QClipboard::Selection).toUtf8().constData());
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const char* filter = "--gtest_filter=PreviewViewer.SelectedTextIsTheXPrimarySelection";
    if (std::getenv("QUORL_PRIMARY_OWNER")) {
        PreviewOn on;
        auto& [report, window] = on;
        // Shown, not activated: there is no window manager to activate it, and the mouse needs none.
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.setZoom(2);
        QWidget* area = window.pageView()->viewport();
        const QString bill = QStringLiteral("XS240518-07");
        const QPoint from = charPoint(report, window, 0, bill, 0, false),
                     to = charPoint(report, window, 0, bill, 7, true);
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(area, to);
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, to);
        ASSERT_EQ(window.pageView()->selectedText(), QStringLiteral("XS240518"));
        // The reader asks this process, whose event loop answers while it waits.
        QProcess reader;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORL_PRIMARY_READER"), QStringLiteral("1"));
        reader.setProcessEnvironment(env);
        reader.start(QString::fromStdString(self), {QString::fromLatin1(filter)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 20000));
        EXPECT_TRUE(reader.readAllStandardOutput().contains("PRIMARY[XS240518]\n"));
        return;
    }
#if defined(__SANITIZE_THREAD__)
    // Two instrumented processes trading the selection over X miss the toolkit's wait for an answer; the
    // plain and address-sanitizer runs take this path.
    GTEST_SKIP() << "the selection round trip is checked without the thread sanitizer";
#endif
    const testsupport::XServer x;
    if (!x.running())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    const testsupport::ScopedEnv display("DISPLAY", x.display().c_str());
    const testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    const testsupport::ScopedEnv owner("QUORL_PRIMARY_OWNER", "1");
    const std::string suppressions =
        "suppressions=" + (testsupport::SourceDir() / "cmake" / "lsan-suppressions.txt").string();
    const testsupport::ScopedEnv lsan("LSAN_OPTIONS", suppressions.c_str());
    const testsupport::ProcessResult r = testsupport::RunProcess({self, filter}, {}, true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(PreviewViewer, PageNumbersFromMacrosAreFoundSelectedAndCopiedAsDrawn) {
    const QtTempDir dir;
    std::string label = ReadWholeFile(TestDataFile("b-three-labels.fp3"));
    for (const char* edge : {"封边 1.0mm", "封边 0.8mm"}) {
        const std::string from = std::string("u=\"") + edge + "\"";
        const bool first = std::string(edge) == "封边 1.0mm";
        label.replace(label.find(from), from.size(),
                      first ? "u=\"第 1 页 共 [TotalPages#] 页\"" : "u=\"2/[TotalPages#]\"");
    }
    PreviewOn on(written(dir.path() / "pages.fp3", label));
    auto& [report, window] = on;
    on.showActive();
    window.setZoom(2);

    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    const struct {
        QString typed;
        int hits;
    } finds[] = {
        {QStringLiteral("共 3 页"), 1}, {QStringLiteral("2/3"), 1}, {QStringLiteral("TotalPages"), 0}};
    for (const auto& f : finds) {
        QLineEdit* field = window.findField();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QInputMethodEvent typed;
        typed.setCommitString(f.typed);
        QApplication::sendEvent(field, &typed);
        window.finishFindAsYouType();
        EXPECT_EQ(window.hitCount(), f.hits) << f.typed.toStdString();
    }
    QTest::keyClick(window.findField(), Qt::Key_Escape);

    window.goToPage(0);
    const QString drawn = QStringLiteral("第 1 页 共 3 页");
    QWidget* area = window.pageView()->viewport();
    const QPoint from = charPoint(report, window, 0, drawn, 0, false);
    const QPoint to = charPoint(report, window, 0, drawn, drawn.size() - 1, true);
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(area, (from + to) / 2);
    QTest::mouseMove(area, to);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, to);
    QApplication::clipboard()->clear();
    QTest::keyClick(window.pageView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), drawn);
}

TEST(PreviewViewer, WarningBarNamesThePages) {
    const QtTempDir dir;
    std::string bytes = ReadWholeFile(TestDataFile("b-three-labels.fp3"));
    bytes.replace(bytes.find("<TfrxPictureView"), 16, "<TfrxMysteryView");
    std::filesystem::path file = dir.filePath("odd.fp3").toStdString();
    WriteWholeFile(file, bytes);
    PreviewOn on(file);
    auto& [report, window] = on;
    on.showActive();
    window.pageView()->viewport()->grab();
    QApplication::processEvents();
    ASSERT_TRUE(window.warningBar()->isVisible());
    EXPECT_TRUE(window.warningBar()->text().contains(QStringLiteral("第 1 页")))
        << window.warningBar()->text().toStdString();
    EXPECT_TRUE(window.warningBar()->text().contains(QStringLiteral("TfrxMysteryView")));

    // Text the renderer had to cut is named the same way (a note on page 1 runs past its box).
    PreviewOn cut(TestDataFile("pictures-report.fp3"));
    PreviewWindow& cutWindow = cut.window;
    cut.showActive();
    cutWindow.pageView()->viewport()->grab();
    QApplication::processEvents();
    ASSERT_TRUE(cutWindow.warningBar()->isVisible());
    EXPECT_TRUE(cutWindow.warningBar()->text().contains(
        QStringLiteral("第 1 页：对象 Memo5 的文字超出了它的框，有一部分没有显示出来")))
        << cutWindow.warningBar()->text().toStdString();

    // So is a barcode its data cannot make.
    const std::filesystem::path codes = dir.filePath("codes.fp3").toStdString();
    WriteWholeFile(codes, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport>"
                          "<previewpages><TfrxReportPage><TfrxBarCodeView Name=\"Ean\" Width=\"200\" "
                          "Height=\"40\" BarType=\"bcCodeEAN13\" Text=\"69012A4567892\"/></TfrxReportPage>"
                          "</previewpages></preparedreport>");
    PreviewOn barcode(codes);
    barcode.showActive();
    barcode.window.pageView()->viewport()->grab();
    QApplication::processEvents();
    ASSERT_TRUE(barcode.window.warningBar()->isVisible());
    EXPECT_TRUE(barcode.window.warningBar()->text().contains(
        QStringLiteral("第 1 页：对象 Ean 的条码无法按它的数据编码，未画出")))
        << barcode.window.warningBar()->text().toStdString();

    PreviewOn good;

    PreviewWindow& plain = good.window;
    plain.show();
    plain.pageView()->viewport()->grab();
    QApplication::processEvents();
    EXPECT_FALSE(plain.warningBar()->isVisible());
}

// Files opened go to the recent list; each file reopens at its own zoom and page; a new file opens at the
// user's last choice of zoom; a label dropped on the window opens.
TEST(PreviewViewer, RecentFilesRememberedViewsAndDrop) {
    const QtTempDir dir;
    QString first = dir.filePath(QStringLiteral("甲.fp3")), second = dir.filePath(QStringLiteral("乙.fp3"));
    ASSERT_TRUE(QFile::copy(QtTestDataFile("b-three-labels.fp3"), first));
    ASSERT_TRUE(QFile::copy(QtTestDataFile("a-single-label.fp3"), second));
    {
        PreviewOn on(std::filesystem::path{});
        PreviewWindow& window = on.window;
        window.resize(900, 600);
        window.show();
        ASSERT_TRUE(window.openFile(first));
        window.setZoom(2);
        window.goToPage(2);
        window.close();
    }
    EXPECT_EQ(preview::recentFiles().value(0), first);
    {
        PreviewOn on(first.toStdString());
        auto& [report, window] = on;
        EXPECT_DOUBLE_EQ(window.zoom(), 2);
        EXPECT_EQ(window.currentPage(), 2);
        window.show();
        // Dropped: the other label opens, at the last zoom chosen.
        DragOutcome outcome = dragAndDrop(window, *filesDrag({second}));
        EXPECT_TRUE(outcome.entered && outcome.moved && outcome.dropped);
        EXPECT_EQ(window.pageCount(), 1);
        EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("乙.fp3")));
        EXPECT_DOUBLE_EQ(window.zoom(), 2);
        window.setZoom(0.5);
        window.close();
    }
    EXPECT_EQ(preview::recentFiles().mid(0, 2), QStringList({second, first}));
    PreviewOn on(first.toStdString());
    PreviewWindow& again = on.window;
    EXPECT_DOUBLE_EQ(again.zoom(), 2); // its own, not the last file's
}

// At 800 px every button stays on the toolbar; the window keeps a usable minimum size and has an icon;
// the zoom, find and fit buttons look different from each other.
TEST(PreviewViewer, ToolbarFitsAndIconsDiffer) {
    const QtTempDir dir;
    std::filesystem::path file = dir.filePath("order.fp3").toStdString();
    WriteWholeFile(file, repeatedLabel(10000)); // five digits in the page box
    PreviewOn on(file);
    PreviewWindow& window = on.window;
    on.showActive({800, 600});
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
