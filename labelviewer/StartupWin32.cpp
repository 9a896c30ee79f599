#include "Startup.h"

namespace veltrin {

void useHeadlessPlatform() {}

// DirectWrite lists the installed fonts itself, on first use; there is no configuration to load ahead.
std::function<void()> preloadFontList() {
    return [] {};
}

} // namespace veltrin
