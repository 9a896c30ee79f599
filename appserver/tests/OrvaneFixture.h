#pragma once
// An Orvane server on a free loopback port with its own database, for one test: a SQLite file in a fresh
// folder, or a fresh database in the throwaway PostgreSQL cluster of the test program. Every answer the
// server sends is checked to be strict XML 1.0 in valid UTF-8, and every fault text valid UTF-8.
#include "OrvaneServer.h"
#include "PgCluster.h"
#include "testsupport/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <pugixml.hpp>
#include <regex>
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

// Well-formed XML 1.0 by a parser that is not ours, in valid UTF-8, with no character reference to a
// character XML 1.0 cannot carry.
inline void expectStrictXml(const std::string& xml) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    EXPECT_TRUE(r) << r.description() << " at " << r.offset;
    EXPECT_TRUE(orvane::IsXmlText(xml)) << "invalid UTF-8 or a raw control character";
    static const std::regex reference("&#(x[0-9A-Fa-f]+|[0-9]+);");
    for (std::sregex_iterator it(xml.begin(), xml.end(), reference), end; it != end; ++it) {
        std::string digits = (*it)[1];
        unsigned long cp = digits[0] == 'x' ? std::stoul(digits.substr(1), nullptr, 16) : std::stoul(digits);
        bool allowed = cp == 9 || cp == 10 || cp == 13 || (cp >= 0x20 && cp <= 0xD7FF) ||
                       (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        EXPECT_TRUE(allowed) << "reference " << it->str();
    }
}

// Checks one envelope the server sent.
inline void expectCleanReply(const orvane::Reply& reply) {
    remote::Answer a = remote::DecodeAnswer(reply.body);
    if (a.fault) {
        EXPECT_NE(reply.status, 200);
        EXPECT_TRUE(orvane::IsXmlText(a.body)) << "fault text is not clean UTF-8";
        EXPECT_FALSE(a.body.empty());
    } else {
        EXPECT_EQ(reply.status, 200);
        expectStrictXml(a.body);
    }
}

enum class Backend { SQLite, PostgreSQL };

inline std::string backendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// The database and the server of one test.
class OrvaneServing {
protected:
    void serve(Backend backend, orvane::ServerOptions options = {},
               orvane::OpenOptions open = {true, true, 4}) {
        temp = std::make_unique<testsupport::TempDir>("orvane");
        folder = temp->path();
        if (backend == Backend::PostgreSQL) {
            PgCluster& pg = PgCluster::Shared();
            ASSERT_TRUE(pg.Running()) << "PostgreSQL could not be started: " << pg.Problem();
            target = pg.FreshDatabase();
        } else {
            target = (folder / "orvane.db").string();
        }
        database = std::make_unique<orvane::Database>(target, open);
        options.observer = [](const orvane::Reply& reply) { expectCleanReply(reply); };
        server = std::make_unique<orvane::Server>(*database, options);
        server->Start("127.0.0.1", 0);
    }
    void stopServing() {
        server.reset();
        database.reset();
        temp.reset();
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(server->Port()) + orvane::ServicePath;
    }

    WithoutProxies noProxies;
    std::unique_ptr<testsupport::TempDir> temp;
    std::filesystem::path folder;
    std::string target;
    std::unique_ptr<orvane::Database> database;
    std::unique_ptr<orvane::Server> server;
};

class OrvaneFixture : public testing::Test, protected OrvaneServing {
protected:
    void SetUp() override { serve(Backend::SQLite); }
    void TearDown() override { stopServing(); }
};

// The same tests against both back ends.
class OrvaneBackends : public testing::TestWithParam<Backend>, protected OrvaneServing {
protected:
    void SetUp() override { serve(GetParam()); }
    void TearDown() override { stopServing(); }
};
