#pragma once
// A list box's click as the forms know it: the selection moved (by mouse or keys), or the user clicked the
// line that was already selected. Either way the handler runs once per click, through RunHandler.

#include <QObject>

#include <functional>

class QListWidget;

namespace vcl {

void OnListClick(QListWidget* list, std::function<void()> handler);

} // namespace vcl
