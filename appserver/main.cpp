// Orvane: the reference application server of the data module, and the writer of its ConfigIP.ini.
#include "ConfigWriter.h"
#include "Exceptions.h"
#include "GbkText.h"
#include "OrvaneServer.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <string>
#include <sys/resource.h>

namespace {

void usage() {
    std::fprintf(stderr,
                 "用法：\n"
                 "  Orvane [--db FILE|postgresql://USER@HOST:PORT/NAME] [--create] [--sample-data]\n"
                 "         [--listen HOST:PORT] [--server-name NAME] [--log FILE] [--workers N]\n"
                 "         [--max-connections-per-peer N]\n"
                 "      启动应用服务器（默认 --db orvane.db --listen 127.0.0.1:8088 --server-name %s）。\n"
                 "      --create 在数据库不存在时新建；--sample-data 在新建时写入示例数据；\n"
                 "      IPv6 地址写成 [::1]:8088。\n"
                 "  Orvane --db 源数据库 --copy-to 目标数据库\n"
                 "      把全部数据表复制到目标数据库（目标不存在的表会新建，表必须为空）\n"
                 "  Orvane --write-config FOLDER --address HOST[:PORT] [--server-name NAME]\n"
                 "      在 FOLDER 中写入加密的 ConfigIP.ini\n",
                 orvane::DefaultServerName);
}

bool splitListen(const std::string& text, std::string& host, int& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false; // an IPv6 address needs brackets
    }
    std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(digits);
    return port <= 65535;
}

bool isLoopback(const std::string& host) {
    if (host == "localhost")
        return true;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(host, ec);
    return !ec && address.is_loopback();
}

int number(const std::string& option, const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(text) < low || std::stoi(text) > high) {
        std::fprintf(stderr, "%s 应为 %d 到 %d 之间的整数，而不是 %s\n", option.c_str(), low, high,
                     text.c_str());
        std::exit(2);
    }
    return std::stoi(text);
}

std::string errorText(const std::exception& e) {
    // rtl errors carry GBK text; the terminal speaks UTF-8.
    if (dynamic_cast<const rtl::Exception*>(&e))
        return rtl::GbkToUtf8(e.what());
    return e.what();
}

} // namespace

int main(int argc, char** argv) {
    std::string db = "orvane.db", listen = "127.0.0.1:8088", logFile, copyTo;
    std::string configFolder, address;
    orvane::ServerOptions serverOptions;
    orvane::OpenOptions openOptions;
    bool writeConfig = false, haveAddress = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "参数 %s 缺少值\n", arg.c_str());
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--db")
            db = value();
        else if (arg == "--create")
            openOptions.create = true;
        else if (arg == "--sample-data")
            openOptions.sampleData = true;
        else if (arg == "--listen")
            listen = value();
        else if (arg == "--server-name")
            serverOptions.serverName = value();
        else if (arg == "--log")
            logFile = value();
        else if (arg == "--workers")
            serverOptions.workers = number(arg, value(), 1, 256);
        else if (arg == "--max-connections-per-peer")
            serverOptions.maxConnectionsPerPeer = number(arg, value(), 1, 100000);
        else if (arg == "--copy-to")
            copyTo = value();
        else if (arg == "--write-config") {
            configFolder = value();
            writeConfig = true;
        } else if (arg == "--address") {
            address = value();
            haveAddress = true;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "未知参数 %s\n", arg.c_str());
            usage();
            return 2;
        }
    }
    try {
        if (writeConfig) {
            if (!haveAddress) {
                std::fprintf(stderr, "--write-config 需要 --address\n");
                return 2;
            }
            std::string file = orvane::WriteConfigIp(configFolder, address, serverOptions.serverName);
            std::printf("已写入 %s\n", file.c_str());
            return 0;
        }
        if (!copyTo.empty()) {
            orvane::Database from(db, {false, false, 1});
            orvane::Database to(copyTo, {true, false, 1});
            std::size_t rows = from.CopyTo(to);
            std::printf("已复制 %zu 行到 %s\n", rows,
                        orvane::Database::IsPostgres(copyTo) ? "PostgreSQL 数据库" : copyTo.c_str());
            return 0;
        }
        std::string host;
        int port = 0;
        if (!splitListen(listen, host, port)) {
            std::fprintf(stderr, "--listen 应为 HOST:PORT（IPv6 写成 [::1]:PORT），而不是 %s\n",
                         listen.c_str());
            return 2;
        }
        std::unique_ptr<orvane::RequestLog> log = logFile.empty()
                                                      ? std::make_unique<orvane::RequestLog>()
                                                      : std::make_unique<orvane::RequestLog>(logFile);
        serverOptions.log = log.get();
        if (!isLoopback(host))
            std::fprintf(stderr,
                         "警告：Orvane 监听在 %s 上，没有登录验证，该网络上的任何人都能读取全部数据。\n",
                         host.c_str());
        // Signals are taken by one thread that stops the server, so the serving threads never see them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        // Held connections are cheap here; let descriptors, not the soft default of 1024, bound them.
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
            serverOptions.maxConnections = int(std::min<rlim_t>(
                rlim_t(serverOptions.maxConnections), files.rlim_cur > 64 ? files.rlim_cur - 64 : 1));
        openOptions.connections = serverOptions.workers;
        orvane::Database database(db, openOptions);
        orvane::Server server(database, serverOptions);
        server.Start(host, port);
        std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        std::printf("Orvane 正在服务 http://%s:%d%s （服务器名称 %s，数据库 %s）\n", shown.c_str(),
                    server.Port(), orvane::ServicePath, serverOptions.serverName.c_str(),
                    orvane::Database::IsPostgres(db) ? "PostgreSQL" : db.c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
        std::printf("Orvane 已停止\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Orvane：%s\n", errorText(e).c_str());
        return 1;
    }
}
