#include "rtl/TempFiles.h"

#include "rtl/FileInternals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rtl {

namespace {

// The registry: slots that hold the paths of open temporaries. A signal handler walks it without a lock,
// so each slot is an atomic pointer that only one side can take (exchange with null), and chunks are
// never freed or moved once published.
constexpr std::size_t kChunkSlots = 1024;
constexpr std::size_t kMaxChunks = 4096; // about four million temporaries at once

struct Chunk {
    std::atomic<char*> slots[kChunkSlots] = {};
};

std::atomic<Chunk*> g_chunks[kMaxChunks] = {};

struct Book {
    std::mutex mutex;
    std::vector<std::size_t> free;
    std::size_t used = 0;
};

detail::LazyRegistry<Book> g_book;

Book& book() {
    return g_book.Get();
}

std::atomic<char*>* slotAt(std::size_t index) {
    Chunk* chunk = g_chunks[index / kChunkSlots].load(std::memory_order_acquire);
    return chunk ? &chunk->slots[index % kChunkSlots] : nullptr;
}

// The termination state: 0 nothing special, 1 renames under way (a signal waits), -1 ending.
std::atomic<int> g_state{0};
std::atomic<int> g_pending{0};
thread_local int t_deferDepth = 0;

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM};
char g_messages[3][320];
std::size_t g_messageLengths[3];

void removeRegistered() {
    for (auto& chunkPointer : g_chunks) {
        Chunk* chunk = chunkPointer.load(std::memory_order_acquire);
        if (!chunk)
            break;
        for (auto& slot : chunk->slots)
            if (char* path = slot.exchange(nullptr))
                (void)::unlink(path); // the program ends at once: the copy is not freed
    }
}

[[noreturn]] void endProgram(int sig) {
    removeRegistered();
    for (std::size_t i = 0; i < 3; ++i)
        if (kSignals[i] == sig && g_messageLengths[i] > 0)
            (void)!::write(STDERR_FILENO, g_messages[i], g_messageLengths[i]);
    ::_exit(128 + sig);
}

void onTerminationSignal(int sig) {
    g_pending.store(sig);
    int expected = 0;
    if (g_state.compare_exchange_strong(expected, -1))
        endProgram(sig);
    // Renames under way: they finish, then the signal takes effect; or another thread is ending already.
}

std::size_t registerTemp(const std::filesystem::path& path) {
    char* copy = ::strdup(path.c_str());
    if (!copy)
        return 0;
    Book& b = book();
    std::lock_guard lock(b.mutex);
    std::size_t index;
    if (!b.free.empty()) {
        index = b.free.back();
        b.free.pop_back();
    } else {
        index = b.used;
        if (index / kChunkSlots >= kMaxChunks) {
            std::free(copy);
            return 0; // beyond the registry's reach: still written, just not removed by a signal
        }
        ++b.used;
        auto& chunk = g_chunks[index / kChunkSlots];
        if (!chunk.load(std::memory_order_relaxed))
            chunk.store(new Chunk, std::memory_order_release);
    }
    slotAt(index)->store(copy);
    return index + 1;
}

} // namespace

void InstallTerminationCleanup(const char* programUtf8) {
    std::signal(SIGXFSZ, SIG_IGN);
    const char* names[] = {"SIGHUP", "SIGINT", "SIGTERM"};
    for (std::size_t i = 0; i < 3; ++i) {
        const int n = std::snprintf(g_messages[i], sizeof g_messages[i],
                                    "%s：收到 %s，已停止；写到一半的临时文件已删除，原有文件没有改动。\n",
                                    programUtf8, names[i]);
        g_messageLengths[i] = n > 0 ? std::min(static_cast<std::size_t>(n), sizeof g_messages[i] - 1) : 0;
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(kSignals[i], &action, nullptr);
    }
}

void ReleaseTempRegistry() {
    const bool released = g_book.ReleaseIf([](Book& b) {
        std::lock_guard lock(b.mutex);
        return b.free.size() == b.used; // no temporary open
    });
    if (released)
        for (auto& chunkPointer : g_chunks)
            delete chunkPointer.exchange(nullptr);
}

namespace detail {

int CreateTempBeside(const std::filesystem::path& target, std::filesystem::path& temp, std::size_t& slot) {
    // A stop signal between creating the temporary and registering it would leave it behind.
    const DeferTermination deferred;
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    const std::filesystem::path fixed = FixedTempNameBeside(target, ".tmp");
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(fixed.c_str(), kCreate, 0666);
        if (fd >= 0 || errno != EEXIST)
            break;
        // Left by a process that was killed, or being written by another one right now: the writer holds
        // a lock on it. A left one is taken over.
        const int other = ::open(fixed.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        const bool busy = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0;
        if (other >= 0)
            ::close(other);
        if (busy) {
            errno = EEXIST;
            break;
        }
        (void)::unlink(fixed.c_str());
    }
    if (fd >= 0) {
        temp = fixed;
        (void)::flock(fd, LOCK_EX | LOCK_NB);
    } else if (errno == EEXIST) {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temp = TempNameBeside(target, ".tmp");
            fd = ::open(temp.c_str(), kCreate, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return -1;
    slot = registerTemp(temp);
    return fd;
}

void ForgetTemp(std::size_t& slot) {
    if (slot == 0)
        return;
    const std::size_t index = slot - 1;
    slot = 0;
    std::free(slotAt(index)->exchange(nullptr));
    Book& b = book();
    std::lock_guard lock(b.mutex);
    b.free.push_back(index);
}

bool TempIsOurs(const std::filesystem::path& temp, unsigned long long inode) {
    struct stat now {};
    if (::lstat(temp.c_str(), &now) != 0)
        return false;
    if (now.st_ino == inode)
        return true;
    errno = EBUSY; // another program writes the same file at the same time
    return false;
}

DeferTermination::DeferTermination() {
    if (t_deferDepth++ > 0)
        return;
    int expected = 0;
    while (!g_state.compare_exchange_weak(expected, 1)) {
        if (expected == -1)
            for (;;)
                ::pause(); // another thread is ending the program
        expected = 0;
    }
}

DeferTermination::~DeferTermination() {
    if (--t_deferDepth > 0)
        return;
    g_state.store(0);
    const int sig = g_pending.exchange(0);
    if (sig == 0)
        return;
    int expected = 0;
    if (g_state.compare_exchange_strong(expected, -1))
        endProgram(sig);
    for (;;)
        ::pause();
}

} // namespace detail
} // namespace rtl
