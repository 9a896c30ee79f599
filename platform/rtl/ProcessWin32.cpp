#include "rtl/Process.h"

#include "rtl/GbkText.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <malloc.h>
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

std::vector<std::string> ProcessArguments(int argc, const char* const* argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Only the process's own command line is read again; any other argv is taken as it is.
    if (!wide || count != argc) {
        if (wide)
            LocalFree(wide);
        return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        const std::wstring_view w(wide[i]);
        arguments.push_back(
            WideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
    }
    LocalFree(wide);
    return arguments;
}

bool HasWindowSystem() {
    return true;
}

void ReleaseFreeMemory() {
    _heapmin();
}

namespace {

UINT g_consoleCodePage = 0;

void restoreConsoleCodePage() {
    SetConsoleOutputCP(g_consoleCodePage);
}

} // namespace

void UseUtf8Console() {
    // The code page is the console's, shared with the shell that started us: given back at exit.
    const UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8 || g_consoleCodePage != 0)
        return;
    if (SetConsoleOutputCP(CP_UTF8)) {
        g_consoleCodePage = current;
        std::atexit(restoreConsoleCodePage);
    }
}

} // namespace rtl
