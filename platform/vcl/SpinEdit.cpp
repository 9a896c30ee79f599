/*
 * Treats the editor's text as a plain decimal number and rounds it halves-to-even to a 32-bit
 * integer. parse and fitsWhenRounded are shared by the value accessors, the validator and the step
 * logic, so what may be typed, what is read back and what stepping produces all agree. Text that
 * does not parse reads as no value, and stepping treats that as 0. Losing focus to another control
 * emits exited().
 */
#include "vcl/SpinEdit.h"

#include "rtl/NumberText.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace vcl {

namespace {

// The bounds are doubles so that the comparisons and std::clamp below work on doubles and never
// overflow int32_t.
constexpr double kMin = std::numeric_limits<int32_t>::min();
constexpr double kMax = std::numeric_limits<int32_t>::max();

std::optional<double> parse(const QString& text) {
    // The pattern allows only an optional sign, digits with an optional point and fraction, or a
    // point and digits, with surrounding blanks. Exponent forms such as "1e3" are rejected before
    // conversion.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)\\s*$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    double v = 0;
    if (!rtl::TryStrToFloat(text.trimmed().toStdString(), v))
        return std::nullopt;
    return v;
}

// The coarse test keeps far-off values away from RoundHalfEven, and the exact test is done on the
// rounded result. For example, 2147483647.5 rounds to the even 2147483648 and fails, while
// -2147483648.5 rounds to the even -2147483648 and fits.
bool fitsWhenRounded(double v) {
    if (v < kMin - 1 || v > kMax + 1)
        return false;
    const int64_t r = rtl::RoundHalfEven(v);
    return r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max();
}

} // namespace

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setAccelerated(true);
}

std::optional<double> SpinEdit::Value() const {
    return parse(text());
}

std::optional<int32_t> SpinEdit::IntValue() const {
    const auto v = Value();
    if (!v || !fitsWhenRounded(*v))
        return std::nullopt;
    return static_cast<int32_t>(rtl::RoundHalfEven(*v));
}

void SpinEdit::SetIntValue(int32_t value) {
    lineEdit()->setText(QString::fromStdString(rtl::IntToStr(value)));
}

void SpinEdit::Clear() {
    lineEdit()->clear();
}

// A blank, a lone sign or point, or a sign followed by a point is Intermediate so typing can go
// on. Any other text must parse and fit, so "2147483648" cannot be entered at all.
QValidator::State SpinEdit::validate(QString& input, int& /*pos*/) const {
    const QString t = input.trimmed();
    if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+") || t == QLatin1String(".") ||
        t == QLatin1String("-.") || t == QLatin1String("+."))
        return QValidator::Intermediate;
    const auto v = parse(input);
    if (!v)
        return QValidator::Invalid;
    return fitsWhenRounded(*v) ? QValidator::Acceptable : QValidator::Invalid;
}

void SpinEdit::fixup(QString& /*input*/) const {
    // A half-typed number stays as typed; whoever reads the value decides what it means.
}

// Empty or unparsable text steps from 0. The sum is clamped in double, so INT_MAX - 1 stepped by 5
// gives INT_MAX.
void SpinEdit::stepBy(int steps) {
    const double base = IntValue().value_or(0);
    const double next = std::clamp(base + steps, kMin, kMax);
    SetIntValue(static_cast<int32_t>(next));
    selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    if (isReadOnly())
        return StepNone;
    const auto v = IntValue();
    StepEnabled e = StepNone;
    // With no value both directions stay enabled, because stepBy then starts from 0.
    if (!v || *v > std::numeric_limits<int32_t>::min())
        e |= StepDownEnabled;
    if (!v || *v < std::numeric_limits<int32_t>::max())
        e |= StepUpEnabled;
    return e;
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    // Switching to another application or opening a popup does not leave the editor for another control.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit exited();
}

} // namespace vcl
