#include "vcl/ListClick.h"

#include "vcl/Handlers.h"

#include <QEvent>
#include <QListWidget>

namespace vcl {

namespace {

// Remembers whether the current mouse press already moved the selection, so the click that follows does
// not run the handler a second time.
class PressWatcher : public QObject {
public:
    explicit PressWatcher(QObject* parent) : QObject(parent) {}
    bool movedSincePress = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            movedSincePress = false;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void OnListClick(QListWidget* list, std::function<void()> handler) {
    auto* watcher = new PressWatcher(list);
    list->viewport()->installEventFilter(watcher);
    QObject::connect(list, &QListWidget::currentRowChanged, list, [watcher, handler] {
        watcher->movedSincePress = true;
        RunHandler(handler);
    });
    QObject::connect(list, &QListWidget::itemClicked, list, [watcher, handler] {
        if (!watcher->movedSincePress)
            RunHandler(handler);
        watcher->movedSincePress = false;
    });
}

} // namespace vcl
