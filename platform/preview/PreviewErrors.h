#pragma once
// How the preview's parts report what went wrong: a message box titled 预览, and the window carries on.

#include <QString>
#include <functional>

namespace preview::detail {

void showError(const QString& text);

// Runs `work`; an error shows `what` and the reason in a message box and the window carries on.
// Returns false when it failed (the message is shown).
bool attempt(const QString& what, const std::function<void()>& work);

} // namespace preview::detail
