#pragma once
// A spin editor for 32-bit integers. The user may type a fraction, which counts as the nearest integer
// (halves to the even neighbour); the text may also be empty, which is no value at all. Leaving the editor
// for another control of the window emits exited(), the moment a form stores what was typed.

#include <QAbstractSpinBox>

#include <cstdint>
#include <optional>

namespace vcl {

class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit SpinEdit(QWidget* parent = nullptr);

    // The typed number, or nothing when the text is empty or no number.
    std::optional<double> Value() const;
    // Value() rounded halves to even; nothing when there is no value.
    std::optional<int32_t> IntValue() const;
    void SetIntValue(int32_t value);
    void Clear();
    // The text field, for forms that select or replace what was typed.
    using QAbstractSpinBox::lineEdit;

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;

signals:
    void exited();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    StepEnabled stepEnabled() const override;
};

} // namespace vcl
