// Orvane after the database dropped its connections: a pooled PostgreSQL connection that the server ended
// (pg_terminate_backend, as a restart or an idle cut does) costs no client call.
#include "OrvaneFixture.h"

namespace {

using namespace std::chrono_literals;

std::string post(const std::string& body) {
    return "POST " + std::string(orvane::ServicePath) +
           " HTTP/1.1\r\nHost: orvane\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class DroppedConnections : public testing::Test, protected OrvaneServing {
protected:
    void SetUp() override { serve(Backend::PostgreSQL); }
    void TearDown() override { stopServing(); }
    // Ends every connection Orvane holds to its database.
    void terminateAll() {
        const std::string name = target.substr(target.rfind('/') + 1);
        EXPECT_EQ(PgCluster::Shared().Admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                            "datname = '" +
                                            name + "' AND pid <> pg_backend_pid()"),
                  "");
    }
};

TEST_F(DroppedConnections, EveryProviderCallIsAnsweredOnAFreshConnection) {
    const std::pair<std::string, std::vector<remote::RequestParam>> calls[] = {
        {"pGetRoleRights", {{"ROLE_KEY", rtl::Variant(1)}}},
        {"pRoleAppletRights", {{"ROLE_KEY", rtl::Variant(1)}}},
        {"pJxs", {}},
        {"dpExec", {}},
    };
    for (const auto& [provider, params] : calls) {
        SCOPED_TRACE(provider);
        terminateAll();
        // More calls than pooled connections, so every one of them is found dead once.
        for (int i = 0; i < 6; ++i) {
            testsupport::RawHttpClient client(server->Port());
            client.send(post(remote::EncodeRequest({"XO_OrvaneWebS", provider, "GetRecords", params})));
            const testsupport::HttpResponse r = client.read(10s);
            ASSERT_EQ(r.status, 200) << remote::DecodeAnswer(r.body).body;
        }
    }
}

} // namespace
