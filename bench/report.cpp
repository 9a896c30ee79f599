// Opening a 10,000-label order and drawing its first label must not take longer than merely parsing the
// same bytes with pugixml; drawing one label at printer resolution and exporting the whole order to PDF
// are measured alongside. The file is generated from the 60 x 40 mm label (LabelOrder.h).
#include "LabelOrder.h"
#include "PreparedReport.h"
#include "ReportExport.h"
#include "ReportRenderer.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

double pugixmlSeconds() {
    static const double seconds = [] {
        double best = 1e9;
        for (int i = 0; i < 7; ++i) {
            auto start = std::chrono::steady_clock::now();
            pugi::xml_document doc;
            auto result = doc.load_buffer(bigFile().data(), bigFile().size());
            if (!result)
                std::fprintf(stderr, "pugixml: %s\n", result.description());
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

void openAndDrawFirst(const std::string& bytes) {
    auto report = report::PreparedReport::fromBytes(bytes);
    report::RenderContext context{report.get(), report->pageCount(), {}, report::RenderTarget::Preview};
    QImage image = report::renderPageImage(*report->page(0), 96, context);
    benchmark::DoNotOptimize(image.constBits());
}

// Peer: a bare pugixml parse of the same bytes.
void BM_PugixmlParse(benchmark::State& state) {
    const std::string& bytes = bigFile();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

void BM_OpenAndDrawFirstPage(benchmark::State& state) {
    app();
    const std::string& bytes = bigFile();
    openAndDrawFirst(bytes); // fonts loaded once, as in a running viewer
    double best = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        openAndDrawFirst(bytes);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    // At most 1.0 is the target: opening and drawing takes no longer than the peer's parse (best runs of
    // each, so load on the machine does not favour either side).
    state.counters["best_ms"] = best * 1e3;
    state.counters["pugixml_best_ms"] = pugixmlSeconds() * 1e3;
    state.counters["ratio_vs_pugixml"] = best / pugixmlSeconds();
}
BENCHMARK(BM_OpenAndDrawFirstPage)->Unit(benchmark::kMillisecond);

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
