// The temporaries of the file layer on Windows and what becomes of them when the console stops a program.
// Windows has no stop signals; a console control handler stands in for them, on a thread of its own: Ctrl+C
// and Ctrl+Break as SIGINT, closing the console as SIGHUP, logging off or shutting down as SIGTERM. The
// handler waits for renames under way, removes the registered temporaries, says so on standard error and
// ends the program with 128 + that signal's number. A temporary is opened so that it may be deleted while
// open: the handler deletes it from under the writing thread and the system removes it once the process is
// gone. As elsewhere it has the target's fixed name, so a process ended without its handler (from the task
// manager, or by a power cut) leaves one name per target; what tells a left one from one another process is
// writing is that nobody has it open.
#include "rtl/TempFiles.h"

#include "rtl/FileInternals.h"
#include "rtl/GbkText.h"
#include "rtl/Win32Internals.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace rtl {

namespace {

// The registry: paths of open temporaries by slot (slot - 1 is the index; an empty path is a free slot).
struct Registry {
    std::mutex mutex;
    std::vector<std::wstring> paths;
    std::vector<std::size_t> free;
};

detail::LazyRegistry<Registry> g_registry;

Registry& registry() {
    return g_registry.Get();
}

// The termination state: 0 nothing special, 1 renames under way (the handler waits), -1 ending.
std::atomic<int> g_state{0};
thread_local int t_deferDepth = 0;

struct Stop {
    int signal;
    std::wstring text; // for a console
    std::string gbk;   // for a file or a pipe
};
Stop g_stops[3]; // SIGINT, SIGHUP, SIGTERM
bool g_installed = false;

void writeError(const Stop& stop) {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0, written = 0;
    if (::GetConsoleMode(err, &mode))
        ::WriteConsoleW(err, stop.text.data(), DWORD(stop.text.size()), &written, nullptr);
    else
        ::WriteFile(err, stop.gbk.data(), DWORD(stop.gbk.size()), &written, nullptr);
}

BOOL WINAPI onConsoleControl(DWORD event) {
    const Stop* stop = nullptr;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        stop = &g_stops[0];
        break;
    case CTRL_CLOSE_EVENT:
        stop = &g_stops[1];
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        stop = &g_stops[2];
        break;
    default:
        return FALSE;
    }
    // Renames under way finish first, so the targets are all old or all new.
    for (;;) {
        int expected = 0;
        if (g_state.compare_exchange_strong(expected, -1))
            break;
        if (expected == -1)
            return TRUE; // another event is ending the program already
        ::Sleep(1);
    }
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const std::wstring& path : r.paths)
            if (!path.empty())
                ::DeleteFileW(path.c_str());
    }
    writeError(*stop);
    ::TerminateProcess(::GetCurrentProcess(), UINT(128 + stop->signal));
    return TRUE;
}

} // namespace

void InstallTerminationCleanup(const char* programUtf8) {
    if (g_installed)
        return;
    const char* names[] = {"SIGINT", "SIGHUP", "SIGTERM"};
    const int numbers[] = {2, 1, 15};
    for (int i = 0; i < 3; ++i) {
        const std::string utf8 = std::string(programUtf8) + "：收到 " + names[i] +
                                 "，已停止；写到一半的临时文件已删除，原有文件没有改动。\r\n";
        g_stops[i].signal = numbers[i];
        g_stops[i].gbk = Utf8ToGbk(utf8);
        const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
        g_stops[i].text.resize(std::size_t(n > 0 ? n : 0));
        if (n > 0)
            ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), g_stops[i].text.data(), n);
    }
    g_installed = ::SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
}

void ReleaseTempRegistry() {
    g_registry.ReleaseIf([](Registry& r) {
        std::lock_guard lock(r.mutex);
        return r.free.size() == r.paths.size(); // no temporary open
    });
}

namespace detail {

namespace {

HANDLE createNew(const std::filesystem::path& path) {
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Removes the file at path when nobody has it open: opening it without sharing fails while a writer (or a
// reader) holds it. A link is removed as itself; a folder is never opened here.
bool removeIfLeftOver(const std::filesystem::path& path) {
    const HANDLE h = ::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(h);
    return true;
}

} // namespace

int CreateTempBeside(const std::filesystem::path& target, std::filesystem::path& temp, std::size_t& slot) {
    // A stop between creating the temporary and registering it would leave it behind.
    const DeferTermination deferred;
    const std::filesystem::path fixed = FixedTempNameBeside(target, ".tmp");
    HANDLE h = createNew(fixed);
    bool taken = h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS;
    if (taken && removeIfLeftOver(fixed)) {
        h = createNew(fixed);
        taken = h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS;
    }
    if (h != INVALID_HANDLE_VALUE) {
        temp = fixed;
    } else if (taken) {
        // Another process is writing the same target right now.
        for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
            temp = TempNameBeside(target, ".tmp");
            h = createNew(temp);
            if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
    }
    const int fd = AppendingFd(h);
    if (fd < 0) {
        const int err = errno;
        if (h != INVALID_HANDLE_VALUE)
            ::DeleteFileW(temp.c_str());
        errno = err;
        return -1;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.free.empty()) {
        slot = r.free.back();
        r.free.pop_back();
        r.paths[slot - 1] = temp.native();
    } else {
        r.paths.push_back(temp.native());
        slot = r.paths.size();
    }
    return fd;
}

void ForgetTemp(std::size_t& slot) {
    if (slot == 0)
        return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.paths[slot - 1].clear();
    r.free.push_back(slot);
    slot = 0;
}

bool TempIsOurs(const std::filesystem::path& temp, unsigned long long inode) {
    Handle h(::CreateFileW(temp.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) {
        errno = LastErrno();
        return false;
    }
    if (inode == 0 || FileIndexOf(h.get()) == inode)
        return true;
    errno = EBUSY; // another process writing the same target took it over
    return false;
}

DeferTermination::DeferTermination() {
    if (t_deferDepth++ > 0)
        return;
    for (;;) {
        int expected = 0;
        if (g_state.compare_exchange_weak(expected, 1))
            return;
        ::Sleep(expected == -1 ? INFINITE : 1); // the console handler is ending the program, or another
                                                // thread's renames are under way
    }
}

DeferTermination::~DeferTermination() {
    if (--t_deferDepth > 0)
        return;
    g_state.store(0); // a waiting console handler goes on
}

} // namespace detail
} // namespace rtl
