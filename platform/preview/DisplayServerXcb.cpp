#include "preview/DisplayServer.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace preview::detail {

// On X one request that has a reply, on the toolkit's own connection: QGuiApplication::sync() would also run
// the events waiting in the queue, before and after, and those are not the server's doing. Without the
// client library (or on another platform plugin) the toolkit's sync serves.
void waitForDisplayServer() {
#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        return;
    }
#endif
    QGuiApplication::sync();
}

} // namespace preview::detail
