#include "vcl/ForeignWindow.h"

#include <windows.h>

#include <cstdint>

namespace vcl::detail {

namespace {

// A host hands its HWND over in 32 bits: window handles are 32-bit values, sign-extended in a 64-bit
// process.
HWND windowOf(quintptr id) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(id))));
}

} // namespace

bool ForeignWindowExists(quintptr id) {
    return id != 0 && id <= UINT32_MAX && IsWindow(windowOf(id));
}

QSize ForeignWindowSize(quintptr id) {
    RECT client{};
    if (!ForeignWindowExists(id) || !GetClientRect(windowOf(id), &client))
        return {};
    return QSize(int(client.right - client.left), int(client.bottom - client.top));
}

} // namespace vcl::detail
