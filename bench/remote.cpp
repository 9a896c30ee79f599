// The data module against pugixml. Rows, each with its goal and PASS/FAIL from the numbers it prints:
// - the packet decoder against pugixml's load_buffer of the same packet, thread CPU, medians of interleaved
//   rounds in one process. Both sides run under the same allocator settings: the heap keeps what it frees
//   and serves large blocks from itself, so neither pays for fresh pages the other does not;
// - what opening a dataset of 50,000 dealers adds to a client's resident memory, against its packet's
//   size, in a child process under the allocator's own settings, as a client program runs.
// Google Benchmark's table follows, on 10,000 dealers.
#include "OrvaneServer.h"
#include "Ratio.h"
#include "remote/DataPacket.h"
#include "remote/Transport.h"
#include "rtl/Process.h"
#include "testsupport/TestFiles.h"
#include "uDM.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Rig {
    int dealers;
    testsupport::TempDir folder{"orvane-bench"};
    std::unique_ptr<orvane::Database> database;
    std::unique_ptr<orvane::Server> server;
    rtl::TComponent owner;
    uDM::TfDM* dm = nullptr;
    std::string answer; // the raw answer bytes of one open
    std::string xml;    // the data packet inside it

    explicit Rig(int count) : dealers(count) {
        for (const char* name : {"http_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"})
            unsetenv(name);
        database = std::make_unique<orvane::Database>((folder / "orvane.db").string());
        database->ExecScript(
            "WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(count) +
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
    ~Rig() { server->Stop(); }
};

Rig& rig(int dealers) {
    static std::map<int, std::unique_ptr<Rig>> rigs;
    auto& r = rigs[dealers];
    if (!r)
        r = std::make_unique<Rig>(dealers);
    return *r;
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What opening the dataset adds to a client's resident memory, in a child of its own with the allocator's
// own settings, as a client program runs: the answer, its inflated packet and the decoder's growth all
// count as far as they stay resident after the open, the server (in this process) does not.
bool printMemoryRow() {
    Rig& r = rig(50000);
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        rtl::ReleaseFreeMemory(); // what the parent freed is not the open's to give back
        const long before = residentKiB();
        r.dm->ClientDataSet1->Open();
        long grown[2] = {residentKiB() - before, long(r.dm->ClientDataSet1->RecordCount())};
        [[maybe_unused]] auto n = write(fds[1], grown, sizeof grown);
        _exit(0);
    }
    long grown[2] = {-1, 0};
    [[maybe_unused]] auto n = read(fds[0], grown, sizeof grown);
    waitpid(child, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    const double ratio = double(grown[0]) * 1024 / double(r.xml.size());
    const bool pass = grown[0] >= 0 && ratio <= 1.5 && grown[1] == r.dealers;
    std::printf("%-58s grown %8.1f MiB  packet %8.1f MiB  ratio %6.3f  goal <= 1.50  %s\n",
                "open dataset's resident growth vs its packet", double(grown[0]) / 1024,
                double(r.xml.size()) / (1 << 20), ratio, pass ? "PASS" : "FAIL");
    return pass;
}

bool printRows() {
    bool all = true;
    Rig& r = rig(50000);
    std::printf(
        "Data module against pugixml, %d dealers, packet %.1f MB (medians of 15 interleaved rounds)\n",
        r.dealers, double(r.xml.size()) / 1e6);
    const std::vector<bench::Contender> decoders = {
        {"decoder", [&] { benchmark::DoNotOptimize(remote::DecodeDataPacket(r.xml)); }},
        {"pugixml",
         [&] {
             pugi::xml_document doc;
             benchmark::DoNotOptimize(doc.load_buffer(r.xml.data(), r.xml.size()));
         }},
        {"decoder with inflating",
         [&] { benchmark::DoNotOptimize(r.dm->ROMessage->DecodeAnswer(r.answer)); }},
    };
    const auto t = bench::interleave(decoders, 15, bench::Clock::ThreadCpu);
    all &= bench::printRow("packet decoder, thread CPU, vs pugixml load_buffer", t[0], t[1], 1.2);
    std::printf(
        "  (with inflating the compressed answer: %.3f x pugixml; %.0f MB/s raw, %.0f MB/s inflating)\n",
        t[2].median / t[1].median, double(r.xml.size()) / t[0].median / 1e6,
        double(r.xml.size()) / t[2].median / 1e6);

    std::printf("\n");
    return all;
}

void BM_OpenClientDataSet1(benchmark::State& state) {
    Rig& r = rig(10000);
    for (auto _ : state) {
        r.dm->ClientDataSet1->Open();
        if (r.dm->ClientDataSet1->RecordCount() != r.dealers)
            state.SkipWithError("wrong record count");
        r.dm->ClientDataSet1->Close();
    }
    state.SetItemsProcessed(state.iterations() * r.dealers);
}
BENCHMARK(BM_OpenClientDataSet1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeDataPacket(benchmark::State& state) {
    Rig& r = rig(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(remote::DecodeDataPacket(r.xml));
    state.SetBytesProcessed(state.iterations() * int64_t(r.xml.size()));
}
BENCHMARK(BM_DecodeDataPacket)->Unit(benchmark::kMillisecond);

// The decoder behind the envelope, inflating included, as an open runs it.
void BM_DecodeAnswer(benchmark::State& state) {
    Rig& r = rig(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.dm->ROMessage->DecodeAnswer(r.answer));
    state.SetBytesProcessed(state.iterations() * int64_t(r.xml.size()));
}
BENCHMARK(BM_DecodeAnswer)->Unit(benchmark::kMillisecond);

// Peer: pugixml building its tree of the same text (no value conversion).
void BM_PugixmlPeer(benchmark::State& state) {
    Rig& r = rig(10000);
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(r.xml.data(), r.xml.size()));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(r.xml.size()));
}
BENCHMARK(BM_PugixmlPeer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    printMemoryRow();
    // The same allocator for both timed sides: freed memory stays in the heap and large blocks come from it.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    printRows();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
