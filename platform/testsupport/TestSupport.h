#pragma once
// Helpers every test program on Linux may use: those of TestFiles.h, a free loopback port, a raw HTTP
// client, an environment variable set for one scope, a child process (under a file size limit), running a
// program (by its path or by its name on PATH), and the programs of the installed PostgreSQL.

#include "testsupport/TestFiles.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testsupport {

// A loopback socket bound to a port the system chose; listening or not. One that listens accepts
// connections in the kernel and never reads or writes: a silent peer.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            (listening && ::listen(m_fd, 8) != 0))
            throw std::runtime_error("no loopback socket");
        m_port = ntohs(addr.sin_port);
    }
    ~LoopbackSocket() { ::close(m_fd); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A loopback port nobody listens on (free the moment it is returned).
inline int FreeLoopbackPort() {
    return LoopbackSocket(false).port();
}

struct HttpResponse {
    int status = 0; // 0: the connection closed (or nothing came in time)
    std::string body;
};

// A plain TCP client of a loopback server speaking HTTP by hand (for servers under test and their
// benchmarks), optionally from another loopback address so it counts as another peer.
class RawHttpClient {
public:
    RawHttpClient(int port, const char* from = "127.0.0.1") {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawHttpClient() { ::close(m_fd); }
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;
    bool connected() const { return m_connected; }
    void send(const std::string& bytes) { (void)::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }
    // "127.0.0.1:PORT" as the server's log names this client.
    std::string peer() const {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size);
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &local.sin_addr, address, sizeof address);
        return std::string(address) + ":" + std::to_string(ntohs(local.sin_port));
    }

    // One HTTP response, waiting at most `limit`.
    HttpResponse read(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        HttpResponse r;
        std::size_t end;
        while ((end = m_in.find("\r\n\r\n")) == std::string::npos)
            if (!fill(until))
                return r;
        std::string head = m_in.substr(0, end);
        std::size_t length = 0;
        auto at = head.find("Content-Length: ");
        if (at != std::string::npos)
            length = std::stoul(head.substr(at + 16));
        while (m_in.size() < end + 4 + length)
            if (!fill(until))
                return r;
        r.status = std::stoi(head.substr(9, 3));
        r.body = m_in.substr(end + 4, length);
        m_in.erase(0, end + 4 + length);
        return r;
    }
    // Whether the server closed the connection within `limit`.
    bool closedWithin(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (fill(until)) {
        }
        return m_eof;
    }

private:
    bool fill(std::chrono::steady_clock::time_point until) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            return false;
        char buf[65536];
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_in.append(buf, std::size_t(n));
        return true;
    }
    int m_fd = -1;
    bool m_connected = false;
    bool m_eof = false;
    std::string m_in;
};

// Sets (or, with no value, removes) an environment variable for the life of the object; the old value
// comes back however the test ends.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str()))
            m_old = old;
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Runs `body` in a child process, for a test that changes what the process may do (limits, rights) or may
// end it. The child's exit status is body's result, 99 when it throws; 128 + signal when it was killed; -1
// when no child could be made.
inline int RunInChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int result = 1;
        try {
            result = body();
        } catch (...) {
            result = 99;
        }
        ::_exit(result);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child process (RunInChild) whose files may not grow past `maxFileBytes` (a full disk,
// played by a limit): SIGXFSZ is ignored, so a write past it fails with EFBIG.
inline int RunWithFileSizeLimit(rlim_t maxFileBytes, const std::function<int()>& body) {
    return RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{maxFileBytes, maxFileBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return body();
    });
}

struct ProcessResult {
    int status = -1;       // the exit status; 128 + signal when killed
    std::string out;       // what it wrote on stdout (and stderr, when merged)
    std::string err;       // what it wrote on stderr
    double cpuSeconds = 0; // user and system CPU of the program and the children it waited for
    long peakKb = 0;       // the largest resident memory of the program or a child it waited for, KiB
};

// The child's side of a start: runs the program with exactly these arguments, 127 when it cannot.
[[noreturn]] inline void ExecArgv(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Runs a program (no shell: the arguments reach it as they are) in `folder` (the current one when empty),
// reading nothing; waits for it to end. With `mergeErr` its stderr goes to `out` as a terminal shows both.
inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::filesystem::path& folder = {}, bool mergeErr = false) {
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(mergeErr ? outPipe[1] : errPipe[1], 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ExecArgv(argv);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ProcessResult result;
    std::array<pollfd, 2> fds{pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && ::poll(fds.data(), fds.size(), -1) >= 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, std::size_t(n));
            }
        }
    }
    int status = 0;
    rusage usage{};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
        result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        result.peakKb = usage.ru_maxrss;
    }
    return result;
}

// A program found the way a shell finds it: the first folder of PATH that holds it; empty when none does.
inline std::filesystem::path FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t begin = 0; begin <= folders.size();) {
        std::size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        const std::filesystem::path candidate =
            std::filesystem::path(end > begin ? folders.substr(begin, end - begin) : ".") / name;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
            return candidate;
        begin = end + 1;
    }
    return {};
}

// Runs a program found on PATH (FindProgram) with these arguments, as RunProcess does; status 127 when no
// folder of PATH holds it.
inline ProcessResult RunProgram(const std::string& name, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{FindProgram(name).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv);
}

// The folder of the installed PostgreSQL's server programs (initdb, pg_ctl, postgres), as its pg_config
// tells it: their folder carries the major version. Empty when no pg_config answers.
inline std::filesystem::path PostgresBinDir() {
    ProcessResult answer = RunProgram("pg_config", {"--bindir"});
    while (!answer.out.empty() && (answer.out.back() == '\n' || answer.out.back() == '\r'))
        answer.out.pop_back();
    return answer.status == 0 ? std::filesystem::path(answer.out) : std::filesystem::path();
}

// Where a program that writes a file for every input (a fuzzer) makes its folder: the memory-backed one
// when it may write there, the system's temporary folder otherwise.
inline std::filesystem::path FastTempBase() {
    return ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
}

// A program running in the background, for tests that stop it from outside once it is under way. Its
// standard output and error go to files (no pipe fills up while the test waits); the program is killed
// when the object goes, should a test end early.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& outFile,
                      const std::filesystem::path& errFile) {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int devNull = ::open("/dev/null", O_RDONLY);
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (devNull < 0 || out < 0 || err < 0)
                ::_exit(126);
            ::dup2(devNull, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ExecArgv(argv);
        }
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
    }
    ~BackgroundProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Looks again and again (a millisecond apart) until `reached` holds; false when the program ended
    // first. No time limit: the program's own end bounds the wait.
    bool waitFor(const std::function<bool()>& reached) {
        for (;;) {
            if (reached())
                return true;
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                m_pid = -1;
                return reached();
            }
            ::usleep(1000);
        }
    }
    // Sends `sig` (unless it has ended already) and waits for the end: its exit status, 128 + the signal
    // when the signal killed it.
    int stop(int sig) {
        if (m_pid > 0) {
            ::kill(m_pid, sig);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            m_pid = -1;
        }
        return m_status;
    }
    // Waits for the program to end by itself.
    int wait() { return stop(0); }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

} // namespace testsupport
