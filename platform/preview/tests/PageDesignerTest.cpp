#include "preview/PageDesigner.h"
#include "PreviewTestSupport.h"

#include "report/ReportExport.h"
#include "rtl/Hooks.h"
#include "vcl/QtDialogs.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>

using namespace report;
using previewtest::whenDesignerOpens;
using testsupport::TestDataFile;

namespace {

// Sends the events of a left-button drag, as the mouse would.
void drag(QWidget* widget, QPoint from, QPoint to) {
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

void click(QWidget* widget, QPoint at) {
    drag(widget, at, at);
}

QRectF sheetRectOf(const preview::PageDesignerDialog& designer, const QString& name) {
    for (const auto& item : designer.items())
        if (objectAt(designer.page(), item.path)->name == name)
            return item.sheetRect;
    return {};
}

struct Answers {
    Answers() {
        previousBox = rtl::SetMessageBoxHook([this](const rtl::MessageBoxRequest& r) {
            questions.push_back(vcl::ToQString(r.text));
            return answer;
        });
    }
    ~Answers() {
        rtl::SetMessageBoxHook(previousBox);
        preview::SetFontDialogHook({});
    }
    rtl::MessageBoxHook previousBox;
    QStringList questions;
    int answer = rtl::mrYes;
};

QColor pixelAtMm(const QImage& image, double xMm, double yMm) {
    double perMm = image.dotsPerMeterX() / 1000.0;
    return image.pixelColor(int(xMm * perMm), int(yMm * perMm));
}

} // namespace

// The mouse moves and resizes, the text box and font dialog change a memo, delete and undo work; OK writes
// the page back, and save and export show the edited page while the other pages stay as they were.
TEST(PageDesigner, EditIsWrittenBackSavedAndExported) {
    Answers answers;
    TfrxPreviewPages pages;
    ASSERT_TRUE(pages.LoadFromFile(TestDataFile("b-three-labels.fp3").string()));
    const Page original = *pages.GetPage(1);
    QRectF memoBefore, memoAfter, billBefore;

    whenDesignerOpens([&](preview::PageDesignerDialog& d) {
        QWidget* canvas = d.canvas();
        memoBefore = sheetRectOf(d, "Memo1");
        billBefore = sheetRectOf(d, "fxcutdataBillNo");
        // Move Memo1 by dragging its middle 5 mm right and 2 mm down.
        QPoint from = d.canvasPoint(memoBefore.center());
        QPoint to = d.canvasPoint(memoBefore.center() + QPointF(5 * kPxPerMm, 2 * kPxPerMm));
        drag(canvas, from, to);
        ASSERT_TRUE(d.selected());
        EXPECT_EQ(d.selected()->name, "Memo1");
        memoAfter = sheetRectOf(d, "Memo1");
        EXPECT_NEAR(memoAfter.left() - memoBefore.left(), 5 * kPxPerMm, 1.5);
        EXPECT_NEAR(memoAfter.top() - memoBefore.top(), 2 * kPxPerMm, 1.5);
        EXPECT_DOUBLE_EQ(memoAfter.width(), memoBefore.width());
        // Widen it by its right-hand handle.
        QPoint handle = d.canvasPoint(QPointF(memoAfter.right(), memoAfter.center().y()));
        drag(canvas, handle, handle + QPoint(30, 0));
        EXPECT_GT(sheetRectOf(d, "Memo1").width(), memoAfter.width() + 5);
        EXPECT_DOUBLE_EQ(sheetRectOf(d, "Memo1").left(), memoAfter.left());
        const QRectF widened = sheetRectOf(d, "Memo1");
        d.undo();
        EXPECT_EQ(sheetRectOf(d, "Memo1"), memoAfter);
        d.redo();
        EXPECT_EQ(sheetRectOf(d, "Memo1"), widened);
        d.undo();
        EXPECT_TRUE(d.canRedo());

        // A double click on the memo leads to its text; new text there, a new font through the font dialog.
        auto* textBox = d.findChild<QPlainTextEdit*>();
        QPoint inside = d.canvasPoint(sheetRectOf(d, "Memo1").center());
        QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(inside), canvas->mapToGlobal(QPointF(inside)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &twice);
        EXPECT_EQ(d.focusWidget(), textBox);
        EXPECT_EQ(textBox->textCursor().selectedText(), QStringLiteral("侧板"));
        textBox->setPlainText(QStringLiteral("改过的板"));
        EXPECT_FALSE(d.canRedo());
        EXPECT_EQ(d.selected()->text, QStringLiteral("改过的板"));
        preview::SetFontDialogHook([](const Font& current) {
            Font f = current;
            f.name = QStringLiteral("SimHei");
            f.style = 1;
            return std::optional<Font>(f);
        });
        d.chooseFont();
        EXPECT_EQ(d.selected()->font.name, QStringLiteral("SimHei"));

        // Delete the filled square; a click on empty sheet clears the selection.
        ASSERT_TRUE(d.selectByName("spfill"));
        d.deleteSelected();
        EXPECT_TRUE(sheetRectOf(d, "spfill").isNull());
        click(canvas, d.canvasPoint(QPointF(2, 2)));
        EXPECT_FALSE(d.selected());
        d.accept();
    });
    ASSERT_TRUE(preview::EditPreparedPage(pages, 1, nullptr));
    EXPECT_TRUE(answers.questions.isEmpty());

    const testsupport::QtTempDir dir;
    const std::string saved = dir.filePath("edited.fp3").toStdString();
    pages.SaveToFile(saved);
    TfrxPreviewPages reread;
    ASSERT_TRUE(reread.LoadFromFile(saved));
    ASSERT_EQ(reread.Count(), 3);
    EXPECT_EQ(reread.GetPage(0)->objects[0].children[1].text, QStringLiteral("门板"));
    const ReportObject& memo = reread.GetPage(1)->objects[0].children[1];
    EXPECT_EQ(memo.name, "Memo1");
    EXPECT_EQ(memo.text, QStringLiteral("改过的板"));
    EXPECT_EQ(memo.font.name, QStringLiteral("SimHei"));
    EXPECT_EQ(memo.font.style, 1);
    EXPECT_NEAR(memo.left, original.objects[0].children[1].left + (memoAfter.left() - memoBefore.left()),
                1e-6);
    EXPECT_EQ(reread.GetPage(1)->objects[0].children.size(), original.objects[0].children.size() - 1);
    EXPECT_EQ(reread.GetPage(0)->objects[0].children.size(), original.objects[0].children.size());

    // Exported at 10 pixels per mm: the square is gone from the edited page only, and Memo1's frame sits
    // where it was dragged to.
    ExportOptions options;
    options.format = ExportFormat::Png;
    options.dpi = 254;
    auto files = exportPages(*pages.Report(), dir.filePath("page.png").toStdString(), options);
    ASSERT_EQ(files.size(), 3u);
    QImage first(QString::fromStdString(files[0].string())),
        edited(QString::fromStdString(files[1].string()));
    ASSERT_FALSE(edited.isNull());
    EXPECT_EQ(pixelAtMm(first, 52.26, 7.44), QColor(Qt::black));
    EXPECT_EQ(pixelAtMm(edited, 52.26, 7.44), QColor(Qt::white));
    const double leftEdgeMm = memoAfter.left() / kPxPerMm, middleMm = memoAfter.center().y() / kPxPerMm;
    EXPECT_LT(pixelAtMm(edited, leftEdgeMm + 0.05, middleMm).lightness(), 128);
    EXPECT_GT(pixelAtMm(first, leftEdgeMm + 0.05, middleMm).lightness(), 128);
}

// Cancel after changes asks first; "no" keeps the designer open, "yes" leaves the pages untouched.
// Without changes OK writes nothing back.
TEST(PageDesigner, CancelAsksAndKeepsPagesUntouched) {
    Answers answers;
    TfrxPreviewPages pages;
    ASSERT_TRUE(pages.LoadFromFile(TestDataFile("a-single-label.fp3").string()));
    const Page original = *pages.GetPage(0);

    whenDesignerOpens([&](preview::PageDesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Memo2"));
        d.deleteSelected();
        answers.answer = rtl::mrNo;
        d.reject();
        EXPECT_TRUE(d.isVisible());
        answers.answer = rtl::mrYes;
        d.reject();
    });
    EXPECT_FALSE(preview::EditPreparedPage(pages, 0, nullptr));
    EXPECT_EQ(answers.questions.size(), 2);
    EXPECT_EQ(*pages.GetPage(0), original);
    EXPECT_FALSE(pages.Report()->pageReplaced(0));

    whenDesignerOpens([&](preview::PageDesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Memo2"));
        d.deleteSelected();
        d.undo();
        EXPECT_FALSE(d.modified());
        d.accept();
    });
    EXPECT_FALSE(preview::EditPreparedPage(pages, 0, nullptr));
    EXPECT_EQ(answers.questions.size(), 2);
    EXPECT_FALSE(preview::EditPreparedPage(pages, 5, nullptr));
    TfrxPreviewPages empty;
    EXPECT_FALSE(preview::EditPreparedPage(empty, 0, nullptr));
}

// The canvas sits inside the window; codes are drawn in device pixels and must still land in their box.
TEST(PageDesigner, BarcodeIsDrawnInsideItsBox) {
    TfrxPreviewPages pages;
    ASSERT_TRUE(pages.LoadFromFile(TestDataFile("a-single-label.fp3").string()));
    preview::PageDesignerDialog d(*pages.GetPage(0), pages.Report().get(), 0, 1);
    d.resize(1000, 800);
    const QImage shot = d.grab().toImage();
    const QRectF box = sheetRectOf(d, "barZM");
    ASSERT_FALSE(box.isNull());
    auto darkShare = [&](QRectF sheet) {
        QRect r(d.canvas()->mapTo(&d, d.canvasPoint(sheet.topLeft())),
                d.canvas()->mapTo(&d, d.canvasPoint(sheet.bottomRight())));
        int dark = 0, all = 0;
        for (int y = r.top() + 2; y < r.bottom() - 2; ++y)
            for (int x = r.left() + 2; x < r.right() - 2; ++x, ++all)
                dark += shot.pixelColor(x, y).lightness() < 100;
        return all ? double(dark) / all : 0.0;
    };
    // The bars fill the upper part of the box; the strip just below the box stays white.
    EXPECT_GT(darkShare(QRectF(box.left(), box.top(), box.width() / 2, box.height() / 3)), 0.3);
    EXPECT_LT(darkShare(QRectF(box.left(), box.bottom() + 1, box.width(), box.height() / 2)), 0.02);
}

// Arrow keys nudge the selection by a quarter millimetre, a tenth with Ctrl; with Shift they resize it.
TEST(PageDesigner, ArrowKeysNudgeAndResize) {
    TfrxPreviewPages pages;
    ASSERT_TRUE(pages.LoadFromFile(TestDataFile("a-single-label.fp3").string()));
    preview::PageDesignerDialog d(*pages.GetPage(0), pages.Report().get(), 0, 1);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QRectF change; // mm: dx, dy, dwidth, dheight
    } cases[] = {
        {Qt::Key_Right, Qt::NoModifier, {0.25, 0, 0, 0}},
        {Qt::Key_Up, Qt::NoModifier, {0, -0.25, 0, 0}},
        {Qt::Key_Left, Qt::ControlModifier, {-0.1, 0, 0, 0}},
        {Qt::Key_Down, Qt::ShiftModifier, {0, 0, 0, 0.25}},
        {Qt::Key_Left, Qt::ShiftModifier, {0, 0, -0.25, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        ASSERT_TRUE(d.selectByName("Memo2"));
        const QRectF before = sheetRectOf(d, "Memo2");
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(d.canvas(), &press);
        const QRectF after = sheetRectOf(d, "Memo2");
        EXPECT_NEAR((after.left() - before.left()) / kPxPerMm, c.change.x(), 1e-6);
        EXPECT_NEAR((after.top() - before.top()) / kPxPerMm, c.change.y(), 1e-6);
        EXPECT_NEAR((after.width() - before.width()) / kPxPerMm, c.change.width(), 1e-6);
        EXPECT_NEAR((after.height() - before.height()) / kPxPerMm, c.change.height(), 1e-6);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
        d.undo();
    EXPECT_FALSE(d.canUndo());
    EXPECT_EQ(d.page(), *pages.GetPage(0));

    // The boxes below the sheet show the selection in mm from the printable area and place it when typed in.
    ASSERT_TRUE(d.selectByName("Memo2"));
    auto boxes = d.findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(boxes.size(), 4);
    EXPECT_NEAR(boxes[0]->value(), 4.56, 0.005);
    EXPECT_NEAR(boxes[1]->value(), 17.04, 0.005);
    EXPECT_NEAR(boxes[2]->value(), 22.00, 0.005);
    EXPECT_NEAR(boxes[3]->value(), 4.20, 0.005);
    boxes[0]->setValue(10);
    boxes[3]->setValue(6.5);
    const QRectF placed = sheetRectOf(d, "Memo2");
    EXPECT_NEAR(placed.left() / kPxPerMm, 1 + 10, 1e-6);
    EXPECT_NEAR(placed.height() / kPxPerMm, 6.5, 1e-6);
    EXPECT_NEAR(placed.width() / kPxPerMm, 22.00, 0.005);
    d.undo();
    d.undo();
    EXPECT_FALSE(d.modified());
    d.select(std::nullopt);
    EXPECT_FALSE(boxes[0]->isEnabled());
}

// The work is kept unless the user plainly gives it up: Enter in a position field places the object and
// leaves the designer open, and Esc's question to discard the edits keeps them when answered with Enter.
// The question is the real message box.
TEST(PageDesigner, EnterInAFieldAppliesItAndTheDiscardQuestionKeepsTheWork) {
    TfrxPreviewPages pages;
    ASSERT_TRUE(pages.LoadFromFile(TestDataFile("a-single-label.fp3").string()));
    const rtl::MessageBoxHook previous = rtl::SetMessageBoxHook({});
    vcl::InstallQtHooks();
    QString asked;
    bool stillOpen = false, placed = false;
    whenDesignerOpens([&](preview::PageDesignerDialog& d) {
        previewtest::showActive(d);
        ASSERT_TRUE(d.selectByName("Memo2"));
        QDoubleSpinBox* left = d.findChildren<QDoubleSpinBox*>().value(0);
        ASSERT_TRUE(left);
        left->setFocus();
        QTest::keyClick(left, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(left, "12.5");
        QTest::keyClick(left, Qt::Key_Return);
        placed = std::abs(sheetRectOf(d, "Memo2").left() / kPxPerMm - (1 + 12.5)) < 1e-6;
        ASSERT_TRUE(d.isVisible());
        ASSERT_TRUE(d.modified());
        // Esc asks; Enter on the question answers its default.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        QTest::keyClick(&d, Qt::Key_Escape);
        stillOpen = d.isVisible();
    });
    const bool written = preview::EditPreparedPage(pages, 0, nullptr);
    rtl::SetMessageBoxHook(previous);
    EXPECT_TRUE(placed);
    EXPECT_EQ(asked, QStringLiteral("放弃对本页所做的修改吗？"));
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(written); // closed by the test at the end, not with OK
}
