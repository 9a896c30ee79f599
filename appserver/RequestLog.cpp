#include "RequestLog.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

// Lines waiting for a stalled output; past this they are dropped and counted.
constexpr std::size_t MaxWaiting = 4u << 20;

int openAppending(const std::string& file) {
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

std::string stamp() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char text[40];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ",
                  int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
    return text;
}

} // namespace

std::string OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else
            out += c;
    }
    return out;
}

// Shared with the writing thread, which may outlive the log when its output never moves again.
struct RequestLog::State {
    std::string file; // empty: stderr
    int fd = 2;
    bool regular = false; // a file, which takes any write at once
    std::mutex lock;
    std::condition_variable wake, finished;
    std::deque<std::string> waiting;
    std::size_t waitingBytes = 0;
    long dropped = 0; // lines lost since the last that was written
    bool reopen = false, stop = false, done = false;

    void use(int descriptor) {
        fd = descriptor;
        struct stat info {};
        regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    }
    // Whether a write of `size` bytes would not block: a file, or a pipe or terminal with room for it.
    bool ready(std::size_t size, int waitMs) const {
        pollfd p{fd, POLLOUT, 0};
        return ::poll(&p, 1, waitMs) > 0 && (regular || size <= PIPE_BUF);
    }
    // One line in one write, under the lock. A write cut short (a full disk) is taken back, so no half line
    // stays; lines lost are said before the next that gets through.
    void emit(const std::string& line) {
        if (dropped > 0) {
            if (!writeWhole(stamp() + " （日志输出受阻，" + std::to_string(dropped) + " 行未能写出）\n")) {
                ++dropped;
                return;
            }
            dropped = 0;
        }
        if (!writeWhole(line))
            ++dropped;
    }
    bool writeWhole(const std::string& line) {
        const ssize_t n = ::write(fd, line.data(), line.size());
        if (n == ssize_t(line.size()))
            return true;
        if (n > 0 && regular) {
            const off_t end = ::lseek(fd, 0, SEEK_END);
            if (end >= n && ::ftruncate(fd, end - n) != 0)
                return false;
        }
        return false;
    }
    // Writes what waited for a stalled output once it moves again.
    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait_for(guard, std::chrono::milliseconds(100),
                          [&] { return stop || reopen || !waiting.empty(); });
            if (reopen) {
                reopen = false;
                if (int fresh = openAppending(file); fresh >= 0) {
                    ::close(fd);
                    use(fresh);
                }
            }
            while (!waiting.empty()) {
                guard.unlock();
                const bool moves = ready(waiting.front().size(), 100);
                guard.lock();
                if (!moves && !regular)
                    break;
                waitingBytes -= waiting.front().size();
                emit(waiting.front());
                waiting.pop_front();
            }
            if (stop && (waiting.empty() || !ready(waiting.front().size(), 0)))
                break;
        }
        done = true;
        finished.notify_all();
    }
};

RequestLog::RequestLog() : m_state(std::make_shared<State>()) {
    m_state->use(2);
    std::thread([state = m_state] { state->run(); }).detach();
}

RequestLog::RequestLog(const std::string& file) : m_state(std::make_shared<State>()) {
    m_state->file = file;
    const int fd = openAppending(file);
    if (fd < 0)
        throw std::runtime_error("无法打开日志文件 " + file + "：" + std::strerror(errno));
    m_state->use(fd);
    std::thread([state = m_state] { state->run(); }).detach();
}

RequestLog::~RequestLog() {
    // What is written within a second is kept; an output that does not move keeps the rest.
    std::unique_lock guard(m_state->lock);
    m_state->stop = true;
    m_state->wake.notify_all();
    m_state->finished.wait_for(guard, std::chrono::seconds(1), [&] { return m_state->done; });
    if (m_state->done && !m_state->file.empty())
        ::close(m_state->fd);
}

void RequestLog::Line(const std::string& text) {
    std::string line = stamp() + " " + OneLine(text) + "\n";
    std::lock_guard guard(m_state->lock);
    // Written at once while the output takes it, so the line is there by the time the client has its answer.
    if (m_state->waiting.empty() && m_state->ready(line.size(), 0))
        return m_state->emit(line);
    if (m_state->waitingBytes + line.size() > MaxWaiting) {
        ++m_state->dropped;
        return;
    }
    m_state->waitingBytes += line.size();
    m_state->waiting.push_back(std::move(line));
    m_state->wake.notify_one();
}

void RequestLog::Reopen() {
    std::lock_guard guard(m_state->lock);
    if (m_state->file.empty())
        return;
    m_state->reopen = true;
    m_state->wake.notify_one();
}

} // namespace orvane
