// Opening ClientDataSet1 with 10,000 dealers from Orvane on loopback, and the data packet decoder alone,
// beside pugixml reading the same text as the peer.
#include "DataPacket.h"
#include "OrvaneServer.h"
#include "Transport.h"
#include "uDM.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pugixml.hpp>
#include <unistd.h>

namespace {

constexpr int Dealers = 10000;

struct Rig {
    std::filesystem::path folder;
    std::unique_ptr<orvane::Database> database;
    std::unique_ptr<orvane::Server> server;
    rtl::TComponent owner;
    uDM::TfDM* dm = nullptr;
    std::string answer; // the raw answer bytes of one open
    std::string xml;    // the data packet inside it

    Rig() {
        for (const char* name : {"http_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"})
            unsetenv(name);
        folder = std::filesystem::temp_directory_path() / ("orvane-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        database = std::make_unique<orvane::Database>((folder / "orvane.db").string());
        database->ExecScript(
            "WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(Dealers) +
            ") INSERT INTO dealers SELECT i, 'JX' || i, '华美家具' || i, '北京华美家具经销部第' || i || "
            "'分部', "
            "1 + i % 3, '张伟', '010-88886666', NULL, '北京市朝阳区建国路' || i || '号', '100022', "
            "'www.huamei.cn', NULL, '中国工商银行北京分行', '6222000011112222', '91110105MA01', i * 1.5, "
            "2500.25, "
            "7500.25, 50000, i % 2, '老客户', 0, NULL, 45292.5 + i, 1 + i % 2, 46022, '一年后续签', "
            "'{\"折扣\":0.95}' FROM n");
        server = std::make_unique<orvane::Server>(*database);
        server->Start("127.0.0.1", 0);
        dm = new uDM::TfDM(&owner);
        dm->ROChannel->TargetURL = "http://127.0.0.1:" + std::to_string(server->Port()) + orvane::ServicePath;

        remote::Request request{"XO_OrvaneWebS", "pJxs", "GetRecords", {}};
        answer = dm->ROChannel->Dispatch(dm->ROMessage->EncodeRequest(request), "application/octet-stream");
        xml = remote::DecodeAnswer(answer).body;
    }
    ~Rig() {
        server->Stop();
        std::filesystem::remove_all(folder);
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void BM_OpenClientDataSet1(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        r.dm->ClientDataSet1->Open();
        if (r.dm->ClientDataSet1->RecordCount() != Dealers)
            state.SkipWithError("wrong record count");
        r.dm->ClientDataSet1->Close();
    }
    state.SetItemsProcessed(state.iterations() * Dealers);

    // The decoder's share of an open: the same answer decoded alone, timed over as many rounds.
    using Clock = std::chrono::steady_clock;
    const int rounds = 5;
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(r.dm->ROMessage->DecodeAnswer(r.answer));
    double decode = std::chrono::duration<double>(Clock::now() - start).count() / rounds;
    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        r.dm->ClientDataSet1->Open();
        r.dm->ClientDataSet1->Close();
    }
    double open = std::chrono::duration<double>(Clock::now() - start).count() / rounds;
    state.counters["decoder_share"] = decode / open;
    state.counters["answer_bytes"] = double(r.answer.size());
    state.counters["packet_bytes"] = double(r.xml.size());
}
BENCHMARK(BM_OpenClientDataSet1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseDataPacket(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state)
        benchmark::DoNotOptimize(remote::ParseDataPacket(r.xml));
    state.SetBytesProcessed(state.iterations() * int64_t(r.xml.size()));
}
BENCHMARK(BM_ParseDataPacket)->Unit(benchmark::kMillisecond);

// The decoder behind the envelope, inflating included, as an open runs it.
void BM_DecodeAnswer(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state)
        benchmark::DoNotOptimize(r.dm->ROMessage->DecodeAnswer(r.answer));
    state.SetBytesProcessed(state.iterations() * int64_t(r.xml.size()));
}
BENCHMARK(BM_DecodeAnswer)->Unit(benchmark::kMillisecond);

// Peer: pugixml building its tree of the same text (no value conversion).
void BM_PugixmlPeer(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(r.xml.data(), r.xml.size()));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(r.xml.size()));
}
BENCHMARK(BM_PugixmlPeer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
