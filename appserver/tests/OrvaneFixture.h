#pragma once
// An Orvane server on a free loopback port with its own database in a fresh folder, for one test.
#include "OrvaneServer.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

inline std::filesystem::path freshFolder(const std::string& stem) {
    auto dir = std::filesystem::temp_directory_path() /
               (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Loopback calls must not go through a proxy the machine may have configured.
inline void withoutProxies() {
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        unsetenv(name);
}

class OrvaneFixture : public testing::Test {
protected:
    void SetUp() override {
        withoutProxies();
        folder = freshFolder("orvane");
        database = std::make_unique<orvane::Database>((folder / "orvane.db").string());
        server = std::make_unique<orvane::Server>(*database);
        server->Start("127.0.0.1", 0);
    }
    void TearDown() override {
        server.reset();
        database.reset();
        std::filesystem::remove_all(folder);
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(server->Port()) + orvane::ServicePath;
    }

    std::filesystem::path folder;
    std::unique_ptr<orvane::Database> database;
    std::unique_ptr<orvane::Server> server;
};
