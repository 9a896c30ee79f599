#include "preview/DisplayServer.h"

#include <windows.h>

namespace preview::detail {

// Windows draws in the program's own process; what waits is the GDI batch of this thread.
void waitForDisplayServer() {
    GdiFlush();
}

} // namespace preview::detail
