// The preview window on a 10,000-label order: from opening the file to the first page painted in the
// window, against the headless export of page 1 to PNG (`Veltrin --export png --pages 1`) in the same run
// (target: at most 1.5 times); drawing one page at screen zoom (target: 16 ms); and the longest single step
// while scrolling through the order (target: under 100 ms).
#include "LabelOrder.h"

#include <ExportCommand.h>
#include <PageView.h>
#include <PreparedReport.h>
#include <PreviewWindow.h>
#include <QtDialogs.h>
#include <ReportRenderer.h>

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

constexpr int kPages = 10000;

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_preview";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *a;
}

// The order on disk, written once.
const QString& orderFile() {
    static QTemporaryDir dir;
    static const QString file = [] {
        QString name = dir.filePath(QStringLiteral("order.fp3"));
        std::ofstream out(name.toStdString(), std::ios::binary);
        out << bench::labelOrder(kPages);
        return name;
    }();
    return file;
}

// Wall-clock and processor time together: the machine the benchmarks run on is shared, and processor time
// is what the program itself spends, waiting for the processor left out.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = processSeconds();
    static double processSeconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    double wallSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    }
    double cpuSeconds() const { return processSeconds() - cpu; }
};

struct Best {
    double wall = 1e9, cpu = 1e9;
    void add(const Stopwatch& w) {
        wall = std::min(wall, w.wallSeconds());
        cpu = std::min(cpu, w.cpuSeconds());
    }
};

// Opens the file as the program does, shows the window and runs the event loop until the first page is
// painted.
void openShowAndPaint() {
    report::TfrxReport report;
    report.PreviewPages->LoadFromFile(vcl::FromQString(orderFile()), false);
    preview::PreviewWindow window(report);
    window.resize(1280, 900);
    window.show();
    for (int i = 0; i < 10000 && window.pageView()->pagesRendered() == 0; ++i)
        QApplication::processEvents();
    if (window.pageView()->pagesRendered() == 0)
        std::fprintf(stderr, "the first page was never painted\n");
}

int exportFirstPage() {
    static QTemporaryDir dir;
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    return veltrin::runExportCommand({QStringLiteral("--export"), QStringLiteral("png"),
                                      QStringLiteral("--pages"), QStringLiteral("1"), orderFile(),
                                      dir.filePath(QStringLiteral("page1.png"))},
                                     outStream, errStream);
}

// Peer: the headless export of page 1 at its default 300 dpi, in-process.
void BM_ExportFirstPageToPng(benchmark::State& state) {
    app();
    exportFirstPage(); // fonts loaded once, as in a running program
    for (auto _ : state)
        benchmark::DoNotOptimize(exportFirstPage());
}
BENCHMARK(BM_ExportFirstPageToPng)->Unit(benchmark::kMillisecond);

// Each iteration runs the peer and the window one after the other, so both see the same load; the best run
// of each is compared. At most 1.5 is the target.
void BM_OpenToFirstPagePainted(benchmark::State& state) {
    app();
    exportFirstPage();
    openShowAndPaint();
    Best window, peer;
    for (auto _ : state) {
        Stopwatch exporting;
        if (exportFirstPage() != 0)
            state.SkipWithError("the export failed");
        peer.add(exporting);
        Stopwatch opening;
        openShowAndPaint();
        window.add(opening);
    }
    state.counters["best_ms"] = window.wall * 1e3;
    state.counters["export_best_ms"] = peer.wall * 1e3;
    state.counters["ratio_vs_export"] = window.wall / peer.wall;
    state.counters["cpu_best_ms"] = window.cpu * 1e3;
    state.counters["export_cpu_best_ms"] = peer.cpu * 1e3;
    state.counters["cpu_ratio_vs_export"] = window.cpu / peer.cpu;
}
BENCHMARK(BM_OpenToFirstPagePainted)->Unit(benchmark::kMillisecond);

// One page drawn as the view draws it at 100 % (96 dpi), the page taken from the engine's cache; range(0)
// selects the file: 0 the label order, 1 an A4 report page with pictures.
void BM_DrawPageAtScreenZoom(benchmark::State& state) {
    app();
    std::shared_ptr<report::PreparedReport> file;
    if (state.range(0) == 0) {
        file = report::PreparedReport::fromBytes(bench::labelOrder(50));
    } else {
        file =
            report::PreparedReport::open(bench::singleLabelFixture().parent_path() / "pictures-report.fp3");
    }
    report::RenderContext context{file.get(), file->pageCount(), {}, report::RenderTarget::Preview};
    int pages = std::min(file->pageCount(), 20), i = 0;
    double worst = 0;
    for (auto _ : state) {
        Stopwatch drawing;
        QImage image = report::renderPageImage(*file->page(i), 96, context);
        benchmark::DoNotOptimize(image.constBits());
        worst = std::max(worst, drawing.cpuSeconds());
        i = (i + 1) % pages;
    }
    state.counters["worst_cpu_ms"] = worst * 1e3; // the target is 16 ms for a label page
    state.SetLabel(state.range(0) == 0 ? "60 x 40 mm label" : "A4 page with pictures");
}
BENCHMARK(BM_DrawPageAtScreenZoom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Scrolling through the order a wheel step at a time at the zoom given in percent, each step painted; the
// longest step must stay under 100 ms.
void BM_ScrollThroughOrder(benchmark::State& state) {
    app();
    report::TfrxReport report;
    report.PreviewPages->LoadFromFile(vcl::FromQString(orderFile()), false);
    preview::PreviewWindow window(report);
    window.resize(1280, 900);
    window.show();
    window.setZoom(double(state.range(0)) / 100);
    preview::PageView* view = window.pageView();
    QScrollBar* bar = view->verticalScrollBar();
    double worst = 0, worstCpu = 0;
    int steps = 0;
    for (auto _ : state) {
        Stopwatch step;
        bar->setValue(bar->value() + 3 * bar->singleStep() >= bar->maximum()
                          ? 0
                          : bar->value() + 3 * bar->singleStep());
        QApplication::processEvents();
        view->viewport()->repaint();
        worst = std::max(worst, step.wallSeconds());
        worstCpu = std::max(worstCpu, step.cpuSeconds());
        ++steps;
    }
    state.counters["worst_step_ms"] = worst * 1e3;
    state.counters["worst_step_cpu_ms"] = worstCpu * 1e3;
    state.counters["pages_drawn"] = view->pagesRendered();
    state.counters["steps"] = steps;
}
BENCHMARK(BM_ScrollThroughOrder)->Arg(100)->Arg(25)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
