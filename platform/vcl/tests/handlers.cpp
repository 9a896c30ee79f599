/*
 * Tests how handler errors reach the error box, how QtMessageBox maps buttons, and when
 * OnListClick runs its handler. Capture records message box requests through the hook instead of
 * showing them, and installs the error box so RunHandler's reports arrive there. Only QtMessageBox
 * is tested with real dialogs, answered from zero-delay timers that run inside the box's modal
 * loop.
 */
#include "vcl/Handlers.h"
#include "vcl/ListClick.h"
#include "vcl/QtDialogs.h"

#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Sets the title that boxes use as their caption, installs the error box and records each request,
// answering mrOk. The destructor empties both hooks so later tests see no capture.
struct Capture {
    Capture() {
        rtl::SetApplicationTitle("App");
        vcl::InstallErrorBox();
        rtl::SetMessageBoxHook([this](const rtl::MessageBoxRequest& r) {
            boxes.push_back(r);
            return static_cast<int>(rtl::mrOk);
        });
    }
    ~Capture() {
        rtl::SetMessageBoxHook({});
        rtl::SetErrorReportHook({});
    }
    std::vector<rtl::MessageBoxRequest> boxes;
};

} // namespace

// RunHandler returns true only when the handler does not throw. Every thrown kind, even an int,
// becomes one error box with the application title, an error icon and an OK button. A period is
// added unless the text already ends with one; a throw that is not an exception reads "Unknown
// error." and GBK text is kept as it was.
TEST(RunHandler, EveryKindOfErrorEndsInTheErrorBox) {
    Capture c;
    EXPECT_TRUE(vcl::RunHandler([] {}));
    EXPECT_FALSE(vcl::RunHandler([] { throw rtl::EConvertError("'x' is not a valid integer value"); }));
    EXPECT_FALSE(vcl::RunHandler([] { throw std::runtime_error("plain"); }));
    EXPECT_FALSE(vcl::RunHandler([] { throw 42; }));
    EXPECT_FALSE(vcl::RunHandler([] { throw rtl::Exception(rtl::Utf8ToGbk("文件不存在")); }));
    EXPECT_FALSE(vcl::RunHandler([] { throw rtl::Exception("Ends."); }));
    ASSERT_EQ(c.boxes.size(), 5u);
    EXPECT_EQ(c.boxes[0].text, "'x' is not a valid integer value.");
    EXPECT_EQ(c.boxes[0].caption, "App");
    EXPECT_EQ(c.boxes[0].icon, rtl::MsgIcon::Error);
    EXPECT_EQ(c.boxes[0].buttons, unsigned(rtl::mbOK));
    EXPECT_EQ(c.boxes[1].text, "plain.");
    EXPECT_EQ(c.boxes[2].text, "Unknown error.");
    EXPECT_EQ(rtl::GbkToUtf8(c.boxes[3].text), "文件不存在.");
    EXPECT_EQ(c.boxes[4].text, "Ends.");
}

// The report hook itself throws here, and RunHandler still returns false instead of letting that
// exception out.
TEST(RunHandler, AFailingReportDoesNotEscapeEither) {
    rtl::SetErrorReportHook([](const std::exception&) { throw std::runtime_error("report broke"); });
    EXPECT_FALSE(vcl::RunHandler([] { throw rtl::Exception("first"); }));
    rtl::SetErrorReportHook({});
}

TEST(QtMessageBox, ShowsTheRequestAndMapsTheButtonChosen) {
    struct Case {
        unsigned buttons;
        const char* press; // button text to click, or nullptr to press Escape
        int expected;
    };
    // The last case presses Escape with Cancel offered, which must give mrCancel rather than the
    // first button's result.
    const Case cases[] = {
        {rtl::mbOK, "确定", rtl::mrOk},
        {rtl::mbYes | rtl::mbNo, "否", rtl::mrNo},
        {rtl::mbYes | rtl::mbNo | rtl::mbCancel, "是", rtl::mrYes},
        {rtl::mbOK | rtl::mbCancel, nullptr, rtl::mrCancel},
    };
    for (const auto& c : cases) {
        QString seenText, seenTitle;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenText = box->text();
            seenTitle = box->windowTitle();
            if (!c.press) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            // Buttons are found by their caption, which checks the fixed captions QtMessageBox
            // gives them.
            for (auto* b : box->buttons())
                if (b->text() == QString::fromUtf8(c.press))
                    b->click();
        });
        // The request is text, caption, icon and buttons, in GBK, and the box must show both texts
        // converted back correctly.
        const int result = vcl::QtMessageBox(
            {rtl::Utf8ToGbk("保存了"), rtl::Utf8ToGbk("标题"), rtl::MsgIcon::Question, c.buttons});
        EXPECT_EQ(result, c.expected) << c.buttons;
        EXPECT_EQ(seenText.toStdString(), "保存了");
        EXPECT_EQ(seenTitle.toStdString(), "标题");
    }
}

// The handler runs on every click, including a second click on the row already selected, and when
// keys move the selection. Its exception goes to the error box instead of escaping.
TEST(OnListClick, OncePerClickAndAgainOnTheSelectedLine) {
    Capture c;
    QListWidget list;
    list.addItems({"a", "b", "c"});
    list.show();
    int runs = 0;
    vcl::OnListClick(&list, [&] {
        ++runs;
        if (list.currentRow() == 2)
            throw rtl::Exception("bad line");
    });
    auto clickRow = [&](int row) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row)).center());
    };
    clickRow(1);
    EXPECT_EQ(runs, 1);
    clickRow(1); // the selected line again
    EXPECT_EQ(runs, 2);
    // Down moves from row 1 to row 2, where the handler throws.
    QTest::keyClick(&list, Qt::Key_Down); // keys move the selection too
    EXPECT_EQ(runs, 3);
    ASSERT_EQ(c.boxes.size(), 1u); // and the handler's error went to the box
    EXPECT_EQ(c.boxes[0].text, "bad line.");
}
