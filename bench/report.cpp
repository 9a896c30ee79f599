// Opening a 10,000-label order and drawing its first label must not take longer than merely parsing the
// same bytes with pugixml; drawing one label at printer resolution and exporting the whole order to PDF
// are measured alongside. The files are generated here from the 60 x 40 mm label template: the order as
// the engine writes it, and a file shaped like those of the older hosts (raw '&' in texts, an outline of a
// few hundred entries) plain and gzipped. Both sides of every comparison are timed alike: the same number
// of rounds, one of each in turn, so load on the machine weighs on both equally.
#include "LabelOrder.h"
#include "PreparedReport.h"
#include "ReportExport.h"
#include "ReportRenderer.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int kPages = 10000;

const std::string& bigFile() {
    static const std::string bytes = bench::labelOrder(kPages);
    return bytes;
}

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "bench_report";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    return *a;
}

void openAndDrawFirst(const std::string& bytes) {
    auto report = report::PreparedReport::fromBytes(bytes);
    report::RenderContext context{report.get(), report->pageCount(), {}, report::RenderTarget::Preview};
    QImage image = report::renderPageImage(*report->page(0), 96, context);
    benchmark::DoNotOptimize(image.constBits());
}

// A file as older hosts write it: the declaration without `standalone`, raw '&' in memo texts and an
// outline entry for each of its few hundred labels.
std::string olderHostFile(int pages) {
    std::string order = bigFile();
    std::size_t begin = order.find("<previewpages>") + 14;
    std::size_t end = begin;
    for (int i = 0; i < pages; ++i)
        end = order.find("</page0>", end) + 8;
    std::string pagesXml = order.substr(begin, end - begin);
    for (std::size_t at = 0; (at = pagesXml.find("&#38;", at)) != std::string::npos;)
        pagesXml.replace(at, 5, "&");
    std::string outline = "<outline>";
    for (int i = 0; i < pages; ++i)
        outline +=
            "<item text=\"XS2405 &" + std::to_string(i) + "\" page=\"" + std::to_string(i) + "\" top=\"0\"/>";
    outline += "</outline>";
    std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    std::size_t rootAt = order.find("<preparedreport>");
    std::size_t rest = order.find("<report>");
    return declaration + order.substr(rootAt, begin - rootAt) + pagesXml + "</previewpages>" + outline +
           order.substr(rest);
}

std::string gzip(const std::string& in) {
    std::string out(compressBound(uLong(in.size())) + 64, '\0');
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The peer's work on a gzip file: inflate it whole, then parse it.
std::string inflateAll(const std::string& in) {
    std::string out;
    z_stream zs{};
    inflateInit2(&zs, 16 + MAX_WBITS);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    char buffer[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    }
    inflateEnd(&zs);
    return out;
}

void peerParse(const std::string& bytes, bool gzipped) {
    pugi::xml_document doc;
    if (gzipped) {
        std::string xml = inflateAll(bytes);
        auto result = doc.load_buffer(xml.data(), xml.size());
        benchmark::DoNotOptimize(result);
    } else {
        auto result = doc.load_buffer(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(result);
    }
}

double seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Opening the file and drawing its first page against the peer's parse of the same bytes, one round of
// each in turn. At most 1.0 is the target for the medians' ratio.
void compareWithPeer(benchmark::State& state, const std::string& bytes, bool gzipped) {
    app();
    openAndDrawFirst(bytes); // fonts loaded once, as in a running viewer
    peerParse(bytes, gzipped);
    std::vector<double> ours, peer, openOnly;
    for (auto _ : state) {
        peer.push_back(seconds([&] { peerParse(bytes, gzipped); }));
        ours.push_back(seconds([&] { openAndDrawFirst(bytes); }));
        openOnly.push_back(
            seconds([&] { benchmark::DoNotOptimize(report::PreparedReport::fromBytes(bytes)); }));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    state.counters["median_ms"] = median(ours) * 1e3;
    state.counters["peer_median_ms"] = median(peer) * 1e3;
    // Opening alone, for where the time goes: drawing a label costs a fixed fraction of a millisecond.
    state.counters["open_only_median_ms"] = median(openOnly) * 1e3;
    state.counters["ratio_vs_peer"] = median(ours) / median(peer);
    state.counters["best_ratio_vs_peer"] =
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(peer.begin(), peer.end());
}

void BM_OpenAndDrawFirstPage(benchmark::State& state) {
    compareWithPeer(state, bigFile(), false);
}
BENCHMARK(BM_OpenAndDrawFirstPage)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_OlderHostFileOpenAndDraw(benchmark::State& state) {
    static const std::string bytes = olderHostFile(400);
    compareWithPeer(state, bytes, false);
}
BENCHMARK(BM_OlderHostFileOpenAndDraw)->Unit(benchmark::kMillisecond)->Iterations(31);

void BM_OlderHostGzipOpenAndDraw(benchmark::State& state) {
    static const std::string bytes = gzip(olderHostFile(400));
    compareWithPeer(state, bytes, true);
}
BENCHMARK(BM_OlderHostGzipOpenAndDraw)->Unit(benchmark::kMillisecond)->Iterations(31);

long rssKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Peak memory of opening the file from disk and drawing its first page, measured in a child process so
// nothing the benchmark itself holds is counted.
void BM_PeakMemoryOfOpening(benchmark::State& state) {
    app();
    QTemporaryDir dir;
    std::filesystem::path file = dir.filePath(QStringLiteral("order.fp3")).toStdString();
    {
        std::ofstream out(file, std::ios::binary);
        out << bigFile();
    }
    openAndDrawFirst(bigFile());
    double ratio = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_t child = fork();
        if (child == 0) {
            long before = rssKb();
            {
                auto report = report::PreparedReport::open(file);
                report::RenderContext context{
                    report.get(), report->pageCount(), {}, report::RenderTarget::Preview};
                QImage image = report::renderPageImage(*report->page(0), 96, context);
                benchmark::DoNotOptimize(image.constBits());
            }
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            long grown = usage.ru_maxrss - before;
            [[maybe_unused]] auto n = write(fds[1], &grown, sizeof grown);
            _exit(0);
        }
        long grown = 0;
        [[maybe_unused]] auto n = read(fds[0], &grown, sizeof grown);
        waitpid(child, nullptr, 0);
        close(fds[0]);
        close(fds[1]);
        ratio = double(grown) * 1024 / double(bigFile().size());
    }
    // Under 3.0 is the target: peak memory of opening relative to the file's size.
    state.counters["peak_vs_file_size"] = ratio;
}
BENCHMARK(BM_PeakMemoryOfOpening)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DrawLabelAt300Dpi(benchmark::State& state) {
    app();
    auto report = report::PreparedReport::fromBytes(bigFile());
    report::RenderContext context{report.get(), report->pageCount(), {}, report::RenderTarget::Print};
    int i = 0;
    for (auto _ : state) {
        QImage image = report::renderPageImage(*report->page(i), 300, context);
        benchmark::DoNotOptimize(image.constBits());
        i = (i + 1) % 50;
    }
}
BENCHMARK(BM_DrawLabelAt300Dpi)->Unit(benchmark::kMillisecond);

void BM_ExportAllToPdf(benchmark::State& state) {
    app();
    auto report = report::PreparedReport::fromBytes(bigFile());
    QTemporaryDir dir;
    std::filesystem::path out = dir.filePath(QStringLiteral("order.pdf")).toStdString();
    for (auto _ : state)
        report::exportPages(*report, out, report::ExportOptions{});
    state.counters["pdf_MB"] = double(std::filesystem::file_size(out)) / 1e6;
    state.counters["pages"] = kPages;
}
BENCHMARK(BM_ExportAllToPdf)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
