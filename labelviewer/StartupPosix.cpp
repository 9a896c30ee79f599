#include "Startup.h"

#include <cstdlib>
#include <future>
#include <memory>

#include <fontconfig/fontconfig.h>

namespace veltrin {

void useHeadlessPlatform() {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The toolkit draws through fontconfig: the configuration loaded here is the one it finds loaded.
std::function<void()> preloadFontList() {
    auto fonts = std::make_shared<std::future<FcBool>>(std::async(std::launch::async, FcInit));
    return [fonts] { fonts->wait(); };
}

} // namespace veltrin
