// Orvane: the reference application server of the data module, and the writer of its ConfigIP.ini.
#include "ConfigWriter.h"
#include "Exceptions.h"
#include "GbkText.h"
#include "OrvaneServer.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

void usage() {
    std::fprintf(stderr,
                 "用法：\n"
                 "  Orvane [--db FILE] [--listen HOST:PORT] [--server-name NAME]\n"
                 "      启动应用服务器（默认 --db orvane.db --listen 127.0.0.1:8088 "
                 "--server-name %s）\n"
                 "  Orvane --write-config FOLDER --address HOST[:PORT] [--server-name NAME]\n"
                 "      在 FOLDER 中写入加密的 ConfigIP.ini\n",
                 orvane::DefaultServerName);
}

bool splitListen(const std::string& text, std::string& host, int& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(digits);
    return port <= 65535;
}

std::string errorText(const std::exception& e) {
    // rtl errors carry GBK text; the terminal speaks UTF-8.
    if (dynamic_cast<const rtl::Exception*>(&e))
        return rtl::GbkToUtf8(e.what());
    return e.what();
}

} // namespace

int main(int argc, char** argv) {
    std::string db = "orvane.db", listen = "127.0.0.1:8088", serverName = orvane::DefaultServerName;
    std::string configFolder, address;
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
        else if (arg == "--listen")
            listen = value();
        else if (arg == "--server-name")
            serverName = value();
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
            std::string file = orvane::WriteConfigIp(configFolder, address, serverName);
            std::printf("已写入 %s\n", file.c_str());
            return 0;
        }
        std::string host;
        int port = 0;
        if (!splitListen(listen, host, port)) {
            std::fprintf(stderr, "--listen 应为 HOST:PORT，而不是 %s\n", listen.c_str());
            return 2;
        }
        // Signals are taken by one thread that stops the server, so the serving threads never see them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        orvane::Database database(db);
        orvane::Server server(database, serverName);
        server.Start(host, port);
        std::printf("Orvane 正在服务 http://%s:%d%s （服务器名称 %s，数据库 %s）\n", host.c_str(),
                    server.Port(), orvane::ServicePath, serverName.c_str(), db.c_str());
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
