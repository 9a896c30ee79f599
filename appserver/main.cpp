// Orvane: the reference application server of the data module, and the writer of its ConfigIP.ini.
#include "ConfigWriter.h"
#include "OrvaneServer.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"

#include "rtl/CommandLine.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The %s in the text is filled with DefaultServerName, the default for --server-name.
void usage() {
    std::fprintf(
        stderr,
        "用法：\n"
        "  Orvane [--db FILE|postgresql://USER@HOST:PORT/NAME] [--create] [--sample-data]\n"
        "         [--listen HOST:PORT] [--server-name NAME] [--log FILE] [--workers N]\n"
        "         [--max-connections-per-peer N] [--trusted-proxy ADDRESS]...\n"
        "         [--statement-timeout SECONDS] [--stop-grace SECONDS]\n"
        "      启动应用服务器（默认 --db orvane.db --listen 127.0.0.1:8088 --server-name %s）。\n"
        "      --create 在数据库不存在时新建；--sample-data 在新建时写入示例数据；\n"
        "      IPv6 地址写成 [::1]:8088。--trusted-proxy 指定前置的反向代理（可多次），\n"
        "      其连接不受每地址上限约束，客户地址取自 X-Forwarded-For。\n"
        "      --statement-timeout 是每条 SQL 语句的时限（默认 30 秒，0 为不限），等待锁的时间也算在内。\n"
        "      --stop-grace 是收到 SIGINT/SIGTERM 后完成进行中答复的时限（默认 15 秒，0 为立即停止）。\n"
        "  Orvane --db 源数据库 --copy-to 目标数据库\n"
        "      把全部数据表复制到目标数据库（目标不存在的表会新建，表必须为空）\n"
        "  Orvane --db 数据库 --check\n"
        "      检查数据库（SQLite 的完整性检查，以及每个值是否符合其字段），有问题时退出码为 1\n"
        "  Orvane --write-config FOLDER --address HOST[:PORT] [--server-name NAME]\n"
        "      在 FOLDER 中写入加密的 ConfigIP.ini\n",
        orvane::DefaultServerName);
}

// "localhost" counts by name. Otherwise only an IP literal in the loopback range counts; any other
// host name draws the warning in serve.
bool isLoopback(const std::string& host) {
    if (host == "localhost")
        return true;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(host, ec);
    return !ec && address.is_loopback();
}

// The cast tests the dynamic type, so only rtl exceptions are converted from GBK and every other
// exception's text is used as it is.
std::string errorText(const std::exception& e) {
    // rtl errors carry GBK text; the terminal speaks UTF-8.
    if (dynamic_cast<const rtl::Exception*>(&e))
        return rtl::GbkToUtf8(e.what());
    return e.what();
}

// These defaults must match the ones printed by usage.
struct Settings {
    std::string db = "orvane.db", listen = "127.0.0.1:8088", logFile, copyTo;
    std::string configFolder, address;
    orvane::ServerOptions serverOptions;
    orvane::OpenOptions openOptions;
    bool writeConfig = false, haveAddress = false, check = false;
    int statementSeconds = 30;
    int stopGraceSeconds = 15;
    std::optional<int> exitCode; // set by an option that ends the program at once
};

// The handlers hold references into `s`, so the table must not outlive it. A handler that refuses
// a value or ends the run sets exitCode before returning false.
std::vector<rtl::CommandOption> optionTable(Settings& s) {
    // The folder and the address are known to be given even when they are empty.
    auto given = [](std::string& target, bool& flag) {
        return [&target, &flag](const std::string& value) {
            target = value;
            return flag = true;
        };
    };
    auto number = [&s](const char* option, int& target, int low, int high) {
        return [&s, option, &target, low, high](const std::string& value) {
            // At most six digits means no sign, space or empty value gets through, and stoi cannot
            // overflow. Example: "--workers 0" fails the low bound of 1, while "1000000" is
            // refused by its length before stoi is called. Both print the range and set exit code
            // 2.
            if (value.empty() || value.size() > 6 ||
                value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) < low ||
                std::stoi(value) > high) {
                std::fprintf(stderr, "%s 应为 %d 到 %d 之间的整数，而不是 %s\n", option, low, high,
                             value.c_str());
                s.exitCode = 2;
                return false;
            }
            target = std::stoi(value);
            return true;
        };
    };
    // The value must parse as an IP literal; host names are refused. The option may be repeated,
    // and each valid value is appended as given.
    auto proxy = [&s](const std::string& value) {
        boost::system::error_code ec;
        boost::asio::ip::make_address(value, ec);
        if (ec) {
            std::fprintf(stderr, "--trusted-proxy 应为 IP 地址，而不是 %s\n", value.c_str());
            s.exitCode = 2;
            return false;
        }
        s.serverOptions.trustedProxies.push_back(value);
        return true;
    };
    // Returns false with code 0, so the program exits successfully right after printing usage.
    auto help = [&s](const std::string&) {
        usage();
        s.exitCode = 0;
        return false;
    };
    return {
        {"--db", true, rtl::StoreValue(s.db)},
        {"--create", false, rtl::SetSwitch(s.openOptions.create)},
        {"--sample-data", false, rtl::SetSwitch(s.openOptions.sampleData)},
        {"--listen", true, rtl::StoreValue(s.listen)},
        {"--server-name", true, rtl::StoreValue(s.serverOptions.serverName)},
        {"--log", true, rtl::StoreValue(s.logFile)},
        {"--workers", true, number("--workers", s.serverOptions.workers, 1, 256)},
        {"--max-connections-per-peer", true,
         number("--max-connections-per-peer", s.serverOptions.maxConnectionsPerPeer, 1, 100000)},
        {"--trusted-proxy", true, proxy},
        {"--statement-timeout", true, number("--statement-timeout", s.statementSeconds, 0, 86400)},
        {"--stop-grace", true, number("--stop-grace", s.stopGraceSeconds, 0, 3600)},
        {"--check", false, rtl::SetSwitch(s.check)},
        {"--copy-to", true, rtl::StoreValue(s.copyTo)},
        {"--write-config", true, given(s.configFolder, s.writeConfig)},
        {"--address", true, given(s.address, s.haveAddress)},
        {"--help", false, help},
        {"-h", false, help},
    };
}

// The exit code when the command line already decides it (help, a wrong argument); empty to go on.
std::optional<int> readArguments(int argc, char** argv, Settings& s) {
    const std::vector<rtl::CommandOption> options = optionTable(s);
    // s.exitCode is passed along so the code a handler set becomes the program's exit code.
    return rtl::ReadCommandLineOrExit(options, argc, argv, s.exitCode, usage);
}

// Lists what is wrong in the database: exit 1 when anything is.
int check(const std::string& db) {
    // Caps how many problems Check returns; a count equal to Most means the list may have been cut
    // short, which the summary says.
    constexpr std::size_t Most = 1000;
    // An existing database is opened here with no statement deadline.
    orvane::Database database(db, {false, false, 1, orvane::NoDeadline});
    const std::vector<std::string> problems = database.Check(Most);
    for (const std::string& problem : problems)
        std::printf("%s\n", problem.c_str());
    if (problems.empty())
        std::printf("检查完毕：没有发现问题\n");
    else
        std::printf("发现 %zu 个问题%s\n", problems.size(),
                    problems.size() == Most ? "（只列出前 1000 个）" : "");
    return problems.empty() ? 0 : 1;
}

// Serves until SIGINT or SIGTERM.
// Whether another process has the file open as a SQLite database: SQLite locks it, or its -shm, meanwhile.
bool lockedByOthers(const std::string& file) {
    // A file that cannot be opened, a missing one for example, counts as not locked.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // F_GETLK asks whether a write lock could be placed, and it leaves l_type at F_UNLCK when
    // nothing conflicts. Locks held by this process never conflict, so only other processes are
    // detected.
    const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// The files of a SQLite database that a start makes, removed again when the start fails, so a failed start
// leaves nothing that was not there; kept once serving began, or when another process uses them already.
class NewDatabaseFiles {
public:
    explicit NewDatabaseFiles(const std::string& db) : m_db(db) {
        // A PostgreSQL URL records nothing, so there is nothing to delete later.
        if (orvane::Database::IsPostgres(db))
            return;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::error_code ec;
            // Only paths known to be absent are recorded; when the existence check errs, the path
            // is left out rather than risk deleting a file that was there.
            if (!std::filesystem::exists(db + suffix, ec) && !ec)
                m_made.push_back(db + suffix);
        }
    }
    ~NewDatabaseFiles() {
        // This runs when an exception from opening or starting unwinds serve. It deletes nothing
        // while another process holds a lock on the database or its -shm file.
        if (m_made.empty() || lockedByOthers(m_db) || lockedByOthers(m_db + "-shm"))
            return;
        for (const std::string& file : m_made) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    }
    NewDatabaseFiles(const NewDatabaseFiles&) = delete;
    NewDatabaseFiles& operator=(const NewDatabaseFiles&) = delete;
    void keep() { m_made.clear(); }

private:
    std::string m_db;
    std::vector<std::string> m_made;
};

int serve(Settings& s) {
    std::string host;
    int port = 0;
    if (!orvane::SplitHostPort(s.listen, host, port)) {
        std::fprintf(stderr, "--listen 应为 HOST:PORT（IPv6 写成 [::1]:PORT），而不是 %s\n",
                     s.listen.c_str());
        return 2;
    }
    if (!isLoopback(host))
        std::fprintf(stderr, "警告：Orvane 监听在 %s 上，没有登录验证，该网络上的任何人都能读取全部数据。\n",
                     host.c_str());
    // Signals are taken by one thread that stops the server (or reopens the log), so the serving threads
    // never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Set before the log's thread and the server's threads are started; new threads inherit the
    // mask, so SIGINT, SIGTERM and SIGHUP reach only sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // After the mask: the log's writing thread takes no signal either.
    std::unique_ptr<orvane::RequestLog> log = s.logFile.empty()
                                                  ? std::make_unique<orvane::RequestLog>()
                                                  : std::make_unique<orvane::RequestLog>(s.logFile);
    // The log is declared before the server, so it is destroyed after the server and outlives
    // every use of this pointer.
    s.serverOptions.log = log.get();

    // Held connections are cheap here; let descriptors, not the soft default of 1024, bound them.
    rlimit files{};
    // The soft descriptor limit is raised to the hard one.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Keeps 64 descriptors free for everything else. Example: a soft limit of 1024 caps
    // connections at 960, and a limit of 64 or less caps them at 1. An unlimited soft limit leaves
    // the setting unchanged.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        s.serverOptions.maxConnections = int(std::min<rlim_t>(rlim_t(s.serverOptions.maxConnections),
                                                              files.rlim_cur > 64 ? files.rlim_cur - 64 : 1));
    // Derived after the cap above, so it sees the final connection settings.
    s.openOptions.connections = orvane::SqlConnections(s.serverOptions);
    // A value of 0 seconds becomes 0 ms, which equals NoDeadline.
    s.openOptions.statementDeadline = std::chrono::seconds(s.statementSeconds);
    // Constructed before the database is opened, so it records the files as they were before this
    // start.
    NewDatabaseFiles made(s.db);
    orvane::Database database(s.db, s.openOptions);
    orvane::Server server(database, s.serverOptions);
    server.Start(host, port);
    // Only after Start succeeds are the new files kept.
    made.keep();
    // An IPv6 host contains ':' and must be bracketed inside a URL.
    std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::printf("Orvane 正在服务 http://%s:%d%s （服务器名称 %s，数据库 %s）\n", shown.c_str(), server.Port(),
                orvane::ServicePath, s.serverOptions.serverName.c_str(),
                orvane::Database::IsPostgres(s.db) ? "PostgreSQL" : s.db.c_str());
    // stdout may be a fully buffered pipe, and this thread is about to block in sigwait, so the
    // line is flushed now.
    std::fflush(stdout);
    // SIGHUP opens the log again by its name, as logrotate asks.
    for (int signal = SIGHUP; signal == SIGHUP;) {
        sigwait(&stopSignals, &signal);
        if (signal == SIGHUP)
            log->Reopen();
    }
    server.Stop(std::chrono::seconds(s.stopGraceSeconds));
    std::printf("Orvane 已停止\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    if (std::optional<int> exitCode = readArguments(argc, argv, s))
        return *exitCode;
    try {
        // --write-config is handled before the other modes and ignores --db, --check and
        // --copy-to.
        if (s.writeConfig) {
            if (!s.haveAddress) {
                std::fprintf(stderr, "--write-config 需要 --address\n");
                return 2;
            }
            if (const std::string problem =
                    orvane::ConfigValuesProblem(s.address, s.serverOptions.serverName);
                !problem.empty()) {
                std::fprintf(stderr, "%s\n", problem.c_str());
                return 2;
            }
            std::string file = orvane::WriteConfigIp(s.configFolder, s.address, s.serverOptions.serverName);
            std::printf("已写入 %s\n", file.c_str());
            return 0;
        }
        if (s.openOptions.sampleData && !s.openOptions.create) {
            std::fprintf(stderr, "--sample-data 只在新建时写入示例数据，需要同时给出 --create\n");
            return 2;
        }
        if (s.check)
            return check(s.db);
        if (!s.copyTo.empty()) {
            orvane::Database from(s.db, {false, false, 1, orvane::NoDeadline});
            // The target is opened with create set; the source is not.
            orvane::Database to(s.copyTo, {true, false, 1, orvane::NoDeadline});
            std::size_t rows = from.CopyTo(to);
            std::printf("已复制 %zu 行到 %s\n", rows,
                        orvane::Database::IsPostgres(s.copyTo) ? "PostgreSQL 数据库" : s.copyTo.c_str());
            return 0;
        }
        return serve(s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Orvane：%s\n", errorText(e).c_str());
        return 1;
    }
}
