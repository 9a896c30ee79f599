#include "rtl/Process.h"

#include <malloc.h>
#include <windows.h>

#include <string>

namespace rtl {

std::filesystem::path ExecutablePath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (n == 0)
            return {};
        if (n < name.size()) {
            name.resize(n);
            return std::filesystem::path(name);
        }
        // Cut off: paths may be longer than MAX_PATH; the limit of a path is 32767 characters.
        if (name.size() >= 32768)
            return {};
        name.resize(name.size() * 2);
    }
}

void ReleaseFreeMemory() {
    _heapmin();
}

} // namespace rtl
