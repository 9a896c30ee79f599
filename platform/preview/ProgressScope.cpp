/*
 * Drives a window-modal progress dialog for long preview work, clamping the range and each value
 * to int so counts above INT_MAX stay in range.
 */
#include "preview/ProgressScope.h"

#include <algorithm>
#include <climits>

namespace preview::detail {

ProgressScope::ProgressScope(QWidget* parent, const QString& title, const QString& label, std::size_t total,
                             int showAfterMs)
    : m_dialog(label, QStringLiteral("取消"), 0, int(std::min<std::size_t>(total, INT_MAX)), parent) {
    m_dialog.setWindowTitle(title);
    m_dialog.setWindowModality(Qt::WindowModal);
    // The dialog stays hidden unless the work outlasts showAfterMs.
    m_dialog.setMinimumDuration(showAfterMs);
}

bool ProgressScope::update(std::size_t done) {
    m_dialog.setValue(int(std::min<std::size_t>(done, INT_MAX)));
    // False once the user pressed 取消, telling the caller to stop.
    return !m_dialog.wasCanceled();
}

} // namespace preview::detail
