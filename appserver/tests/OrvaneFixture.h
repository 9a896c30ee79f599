#pragma once
// An Orvane server on a free loopback port with its own database in a fresh folder, for one test.
#include "OrvaneServer.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Loopback calls must not go through a proxy the machine may have configured; the variables come back
// when the test ends.
class WithoutProxies {
public:
    WithoutProxies() {
        for (const char* name :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            m_unset.push_back(std::make_unique<testsupport::ScopedEnv>(name, nullptr));
    }

private:
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> m_unset;
};

class OrvaneFixture : public testing::Test {
protected:
    void SetUp() override {
        database = std::make_unique<orvane::Database>((folder / "orvane.db").string());
        server = std::make_unique<orvane::Server>(*database);
        server->Start("127.0.0.1", 0);
    }
    void TearDown() override {
        server.reset();
        database.reset();
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(server->Port()) + orvane::ServicePath;
    }

    WithoutProxies noProxies;
    testsupport::TempDir temp{"orvane"};
    std::filesystem::path folder = temp.path();
    std::unique_ptr<orvane::Database> database;
    std::unique_ptr<orvane::Server> server;
};
