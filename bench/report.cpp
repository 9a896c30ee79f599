// What a user waits for when a label order opens, each against a peer in the same run:
// - in process: opening a 10,000-label order and drawing its first label, against pugixml's load_buffer of
//   the same bytes (goal: at most 0.35 of the peer's median), process CPU. Both sides run under the same
//   allocator settings (trim and mmap thresholds raised once for the whole process) and after the same
//   trim (the viewer's when it closes a large file, the peer's after a file as large), warmed first, one
//   round of each in turn; medians and best rounds are reported;
// - whole processes: `Veltrin --export png --pages 1` on that order against a program that only parses it
//   with pugixml (bench/peers/pugixml_parse, linked with pugixml alone), CPU time of each child (goal: 1.5);
// - hostile shapes: peak memory per XML byte and time per plain parse of the same bytes, for files whose
//   work once had nothing to do with their size;
// - drawing one label at printer resolution and exporting the whole order to PDF, for reference.
// Each comparison prints its ratio, its goal and whether it holds.
#include "../platform/report/tests/HostileShapes.h"
#include "LabelOrder.h"
#include "Ratio.h"
#include "report/PreparedReport.h"
#include "report/ReportExport.h"
#include "report/ReportRenderer.h"
#include "rtl/Process.h"
#include "testsupport/TestFiles.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <malloc.h>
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
    std::size_t xmlBytes = bytes.size();
    {
        pugi::xml_document doc;
        if (gzipped) {
            std::string xml = inflateAll(bytes);
            xmlBytes = xml.size();
            auto result = doc.load_buffer(xml.data(), xml.size());
            benchmark::DoNotOptimize(result);
        } else {
            auto result = doc.load_buffer(bytes.data(), bytes.size());
            benchmark::DoNotOptimize(result);
        }
    }
    // As the viewer does when it closes a file this large.
    if (xmlBytes > report::PreparedReport::LargeFileBytes)
        rtl::ReleaseFreeMemory();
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

void verdict(const char* row, double ratio, double goal) {
    std::printf("%-58s ratio %.3f  goal <= %.2f  %s\n", row, ratio, goal, ratio <= goal ? "PASS" : "FAIL");
    std::fflush(stdout);
}

// Opening the file and drawing its first page against the peer's parse of the same bytes, process CPU,
// medians of interleaved rounds in one process under one allocator setting. The viewer hands the freed
// heap back to the system when it closes a large file, and its next open takes those pages again: the peer
// does the same after a file as large, so neither side works in pages the other had to give up.
void compareWithPeer(benchmark::State& state, const char* row, const std::string& bytes, bool gzipped,
                     double goal, int rounds) {
    app();
    const std::vector<bench::Contender> sides = {
        {"open + draw", [&] { openAndDrawFirst(bytes); }},
        {"peer", [&] { peerParse(bytes, gzipped); }},
        {"open only", [&] { benchmark::DoNotOptimize(report::PreparedReport::fromBytes(bytes)); }},
    };
    std::vector<bench::Timing> t;
    for (auto _ : state)
        t = bench::interleave(sides, rounds, bench::Clock::ProcessCpu);
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    state.counters["median_ms"] = t[0].median * 1e3;
    state.counters["peer_median_ms"] = t[1].median * 1e3;
    // Opening alone, for where the time goes: drawing a label costs a fixed fraction of a millisecond.
    state.counters["open_only_median_ms"] = t[2].median * 1e3;
    bench::printRow(row, t[0], t[1], goal);
    std::fflush(stdout);
}

void BM_OpenAndDrawFirstPage(benchmark::State& state) {
    compareWithPeer(state, "open 10,000 labels + draw page 1 / pugixml load_buffer", bigFile(), false, 0.35,
                    15);
}
BENCHMARK(BM_OpenAndDrawFirstPage)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OlderHostFileOpenAndDraw(benchmark::State& state) {
    static const std::string bytes = olderHostFile(400);
    compareWithPeer(state, "older host's file, open + draw / pugixml", bytes, false, 1.0, 31);
}
BENCHMARK(BM_OlderHostFileOpenAndDraw)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OlderHostGzipOpenAndDraw(benchmark::State& state) {
    static const std::string bytes = testsupport::Gzip(olderHostFile(400), 6);
    compareWithPeer(state, "older host's file gzipped, open + draw / inflate + pugixml", bytes, true, 1.0,
                    31);
}
BENCHMARK(BM_OlderHostGzipOpenAndDraw)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    const testsupport::TempDir dir("report-bench");
    const std::filesystem::path file = dir / "order.fp3";
    testsupport::WriteWholeFile(file, bigFile());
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
    state.counters["peak_vs_file_size"] = ratio;
    verdict("peak memory of opening + drawing page 1 / file size", ratio, 3.0);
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
    const testsupport::TempDir dir("report-bench");
    const std::filesystem::path out = dir / "order.pdf";
    for (auto _ : state)
        report::exportPages(*report, out, report::ExportOptions{});
    state.counters["pdf_MB"] = double(std::filesystem::file_size(out)) / 1e6;
    state.counters["pages"] = kPages;
}
BENCHMARK(BM_ExportAllToPdf)->Unit(benchmark::kSecond)->Iterations(1);

// CPU seconds (user + system) of a child process running `argv`; negative when it failed.
double childCpuSeconds(const std::vector<std::string>& args) {
    pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::filesystem::path self() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

// The whole `Veltrin --export png --pages 1` process against a whole program that parses the same file
// with pugixml: start-up, reading and the first page are all in what a script waits for.
void BM_WholeExportProcess(benchmark::State& state) {
    const std::filesystem::path veltrin = self().parent_path().parent_path() / "labelviewer" / "Veltrin";
    if (!std::filesystem::exists(veltrin)) {
        state.SkipWithError("Veltrin is not built beside this benchmark");
        return;
    }
    const testsupport::TempDir dir("report-bench");
    const std::string file = (dir / "order.fp3").string();
    const std::string png = (dir / "first.png").string();
    testsupport::WriteWholeFile(file, bigFile());
    const std::vector<std::string> ours = {veltrin.string(), "--export", "png", "--pages", "1", file, png};
    const std::vector<std::string> peer = {(self().parent_path() / "pugixml_parse").string(), file};
    childCpuSeconds(ours); // the file and the libraries in the page cache for both
    childCpuSeconds(peer);
    std::vector<double> oursCpu, peerCpu;
    for (auto _ : state) {
        peerCpu.push_back(childCpuSeconds(peer));
        oursCpu.push_back(childCpuSeconds(ours));
    }
    if (*std::min_element(oursCpu.begin(), oursCpu.end()) < 0 ||
        *std::min_element(peerCpu.begin(), peerCpu.end()) < 0) {
        state.SkipWithError("a child process failed");
        return;
    }
    state.counters["cpu_median_ms"] = median(oursCpu) * 1e3;
    state.counters["cpu_min_ms"] = *std::min_element(oursCpu.begin(), oursCpu.end()) * 1e3;
    state.counters["peer_cpu_median_ms"] = median(peerCpu) * 1e3;
    state.counters["peer_cpu_min_ms"] = *std::min_element(peerCpu.begin(), peerCpu.end()) * 1e3;
    state.counters["ratio_vs_peer"] = median(oursCpu) / median(peerCpu);
    verdict("whole Veltrin --export png --pages 1 / pugixml program (CPU)", median(oursCpu) / median(peerCpu),
            1.5);
}
BENCHMARK(BM_WholeExportProcess)->Unit(benchmark::kMillisecond)->Iterations(9);

// Hostile shapes, each read and drawn in a child: peak memory over the XML bytes, time over a plain parse
// of the same bytes. A refusal counts: what matters is that neither grows past the bytes read.
struct ShapeRun {
    long peakKiB = 0;
    double seconds = 0;
};

ShapeRun readShapeInChild(const std::string& bytes) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        double took = seconds([&] {
            try {
                auto file = report::PreparedReport::fromBytes(bytes);
                report::RenderContext context{
                    file.get(), file->pageCount(), {}, report::RenderTarget::Preview};
                for (int i = 0; i < std::min(file->pageCount(), 20); ++i)
                    try {
                        report::renderPageImage(*file->page(i), 96, context);
                    } catch (const rtl::Exception&) {
                    }
                benchmark::DoNotOptimize(file->outline());
            } catch (const rtl::Exception&) {
            }
        });
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        ShapeRun run{after.ru_maxrss - before.ru_maxrss, took};
        [[maybe_unused]] auto n = write(fds[1], &run, sizeof run);
        _exit(0);
    }
    ShapeRun run;
    [[maybe_unused]] auto n = read(fds[0], &run, sizeof run);
    waitpid(child, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    return run;
}

void BM_HostileShapes(benchmark::State& state) {
    app();
    struct Shape {
        const char* name;
        std::string bytes;
    };
    const Shape shapes[] = {
        {"wide template object x 2,000 items", hostile::overlay(1990, 2000, 1)},
        {"wide template object x 19,999 items", hostile::overlay(1990, 19999, 1)},
        {"20 pages of such items", hostile::overlay(1990, 230, 20)},
        {"80 MB page of two-byte attributes", hostile::tinyAttributes(false, std::size_t(80) << 20)},
        {"80 MB template section of two-byte attributes",
         hostile::tinyAttributes(true, std::size_t(80) << 20)},
        {"200 MB outline of wide items", hostile::wideOutline(std::size_t(200) << 20, 2000)},
        {"2,000,000 pages", hostile::manyPages(2000000)},
    };
    for (auto _ : state) {
        for (const auto& shape : shapes) {
            ShapeRun run = readShapeInChild(shape.bytes);
            double plain = seconds([&] { peerParse(shape.bytes, false); });
            // Peak within 4 x the XML plus a fixed 64 MiB; time within a few plain parses.
            double peakRatio = double(run.peakKiB) * 1024 / double(shape.bytes.size());
            bool peakOk = double(run.peakKiB) * 1024 <= 4.0 * double(shape.bytes.size()) + double(64 << 20);
            std::printf("%-46s %8.1f MB  peak/XML %6.2f (%s)  time/parse %6.2f\n", shape.name,
                        double(shape.bytes.size()) / 1e6, peakRatio, peakOk ? "PASS" : "FAIL",
                        run.seconds / plain);
        }
    }
}
BENCHMARK(BM_HostileShapes)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // The same allocator conditions for both sides of every in-process comparison: memory freed by one
    // round stays with the process for the next, whichever side runs it, until a trim hands it back.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
