/*
 * Tests SpinEdit's reading of typed text as a rounded int32 value, its validator, stepping at the
 * range ends, and the exited signal when focus moves to another control. Text is set straight into
 * the line edit, so that reading is tested apart from validation.
 */
#include "vcl/SpinEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <climits>

TEST(SpinEdit, ValueRoundsFractionsHalvesToEven) {
    vcl::SpinEdit e;
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. "2147483647.5" rounds to
    // 2147483648 and so has no value. An exponent form such as "1e3" is no number.
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        {"12", 12},
        {" 12 ", 12},
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"-3.5", -4},
        {"0.4", 0},
        {".5", 0},
        {"7.", 7},
        {"+9", 9},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483647.5", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        e.lineEdit()->setText(text);
        EXPECT_EQ(e.IntValue(), value) << text;
    }
    e.SetIntValue(-123);
    EXPECT_EQ(e.text(), "-123");
    e.Clear();
    EXPECT_FALSE(e.Value().has_value());
}

TEST(SpinEdit, ValidatorAcceptsOnlyNumbersThatFit) {
    vcl::SpinEdit e;
    int pos = 0;
    // A value too large is Invalid rather than Intermediate, so it cannot be typed at all, while a
    // lone "-" may still grow into a number.
    const std::pair<const char*, QValidator::State> cases[] = {
        {"", QValidator::Intermediate},
        {"-", QValidator::Intermediate},
        {"12.5", QValidator::Acceptable},
        {"x", QValidator::Invalid},
        {"1-", QValidator::Invalid},
        {"2147483648", QValidator::Invalid},
        {"-2147483648", QValidator::Acceptable},
        {"1.2.3", QValidator::Invalid},
    };
    for (const auto& [text, state] : cases) {
        QString s = text;
        EXPECT_EQ(e.validate(s, pos), state) << text;
    }
}

TEST(SpinEdit, StepsClampAtTheIntegerRange) {
    vcl::SpinEdit e;
    e.stepBy(1); // empty counts as 0
    EXPECT_EQ(e.IntValue(), 1);
    e.SetIntValue(INT_MAX - 1);
    e.stepBy(5);
    EXPECT_EQ(e.IntValue(), INT_MAX);
    e.SetIntValue(INT_MIN);
    e.stepBy(-1);
    EXPECT_EQ(e.IntValue(), INT_MIN);
}

TEST(SpinEdit, LeavingForAnotherControlEmitsExited) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new vcl::SpinEdit;
    auto* other = new QPushButton("x");
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
    // The window has to be active first, so that the later focus change carries MouseFocusReason
    // and not a window-activation reason, which would not emit exited.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int exits = 0;
    QObject::connect(edit, &vcl::SpinEdit::exited, [&] { ++exits; });
    edit->setFocus();
    QTest::keyClicks(edit, "42");
    other->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(edit->IntValue(), 42);
}
