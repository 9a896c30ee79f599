/*
 * Answers ForeignWindow's two questions on X11 by asking the X server over the Qt application's
 * own xcb connection. A window exists when its attributes can be fetched, and its size is its
 * geometry's width and height. With no Qt application on xcb, both report no window.
 */
#include "vcl/ForeignWindow.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

namespace vcl::detail {

namespace {

// Null when there is no QGuiApplication or it runs on a platform other than X11, for example
// offscreen.
xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool validId(quintptr id) {
    return id != 0 && id <= UINT32_MAX;
}

} // namespace

bool ForeignWindowExists(quintptr id) {
    xcb_connection_t* c = connection();
    if (!c || !validId(id))
        return false;
    xcb_generic_error_t* error = nullptr;
    // The reply call waits for the server. Reply and error are each allocated with malloc, so both
    // are released with free, which accepts null.
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(id)), &error);
    std::free(error);
    const bool exists = reply != nullptr;
    std::free(reply);
    return exists;
}

QSize ForeignWindowSize(quintptr id) {
    xcb_connection_t* c = connection();
    if (!c || !validId(id))
        return {};
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(id)), &error);
    std::free(error);
    if (!reply)
        return {};
    const QSize size(reply->width, reply->height);
    std::free(reply);
    return size;
}

} // namespace vcl::detail
