// The preview window on a 10,000-label order.
// - As a user sees it: the whole `Veltrin FILE` process started on a real X server (Xvfb, started here)
//   until its first page is painted and on the screen (the paint's flush and one round trip to the server
//   after it; checked once against a screenshot), against the whole `Veltrin --export png --pages 1`
//   process on the same file, interleaved, medians of at least seven runs; goal: at most 1.2 times. For
//   scale, the same window on a three-label order and the toolkit's floor window are started and
//   timed the same way in the same runs.
// - In process: from opening the file to the first page painted, against the export of page 1 (processor
//   time, medians; goal 1.5; start-up left out, so it flatters the window: the row above counts more).
// - Drawing one page at screen zoom (goal: 16 ms) and the longest single step while scrolling through the
//   order (goal: under 100 ms), processor time.
// Every goal is printed with PASS/FAIL beside the numbers it is judged on; bench/first-paint.sh judges the
// viewer's first page against the floor of its toolkit from outside.
#include "LabelOrder.h"
#include "testsupport/QtTempDir.h"
#include "testsupport/TestSupport.h"

#include "preview/PageView.h"
#include "preview/PreviewWindow.h"
#include "report/PreparedReport.h"
#include "report/ReportRenderer.h"
#include "vcl/QtDialogs.h"
#include <ExportCommand.h>

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

// An order of `pages` labels on disk, in a folder of the bench's own.
QString writeOrder(const QString& fileName, int pages) {
    static const testsupport::QtTempDir dir("preview-bench");
    QString name = dir.filePath(fileName);
    testsupport::WriteWholeFile(name.toStdString(), bench::labelOrder(pages));
    return name;
}

// The order on disk, written once.
const QString& orderFile() {
    static const QString file = writeOrder(QStringLiteral("order.fp3"), kPages);
    return file;
}

// The same labels, three of them: the window's own start-up with next to nothing to read or index.
const QString& smallOrderFile() {
    static const QString file = writeOrder(QStringLiteral("three.fp3"), 3);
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

// One side's runs, wall-clock and processor time.
struct Runs {
    std::vector<double> wall, cpu;
    void add(const Stopwatch& w) {
        wall.push_back(w.wallSeconds());
        cpu.push_back(w.cpuSeconds());
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The goal's line, from the numbers printed with it.
void verdict(const char* row, double value, double goal, const char* unit) {
    std::printf("%-58s %8.3f%s  goal <= %.2f%s  %s\n", row, value, unit, goal, unit,
                value <= goal ? "PASS" : "FAIL");
    std::fflush(stdout);
}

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
    static const testsupport::QtTempDir dir("preview-bench");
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

// Each iteration runs the peer and the window one after the other, so both see the same load; the medians
// are compared. At most 1.5 is the goal.
void BM_OpenToFirstPagePainted(benchmark::State& state) {
    app();
    exportFirstPage();
    openShowAndPaint();
    Runs window, peer;
    for (auto _ : state) {
        Stopwatch exporting;
        if (exportFirstPage() != 0)
            state.SkipWithError("the export failed");
        peer.add(exporting);
        Stopwatch opening;
        openShowAndPaint();
        window.add(opening);
    }
    state.counters["median_ms"] = median(window.wall) * 1e3;
    state.counters["export_median_ms"] = median(peer.wall) * 1e3;
    state.counters["ratio_vs_export"] = median(window.wall) / median(peer.wall);
    state.counters["cpu_median_ms"] = median(window.cpu) * 1e3;
    state.counters["export_cpu_median_ms"] = median(peer.cpu) * 1e3;
    state.counters["cpu_ratio_vs_export"] = median(window.cpu) / median(peer.cpu);
    verdict("in process: open + first page painted / export page 1 (CPU)",
            median(window.cpu) / median(peer.cpu), 1.5, "x");
}
BENCHMARK(BM_OpenToFirstPagePainted)->Unit(benchmark::kMillisecond)->Iterations(9);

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
    state.counters["worst_cpu_ms"] = worst * 1e3;
    state.SetLabel(state.range(0) == 0 ? "60 x 40 mm label" : "A4 page with pictures");
    if (state.range(0) == 0)
        verdict("a label page drawn at screen zoom, worst CPU", worst * 1e3, 16, " ms");
}
BENCHMARK(BM_DrawPageAtScreenZoom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

// Scrolling through the order a wheel step at a time at the zoom given in percent, each step painted; the
// longest step must stay under 100 ms of processor time (wall time is reported beside it).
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
    verdict(state.range(0) == 100 ? "longest scroll step at 100 %, CPU" : "longest scroll step at 25 %, CPU",
            worstCpu * 1e3, 100, " ms");
    state.counters["worst_step_ms"] = worst * 1e3;
    state.counters["worst_step_cpu_ms"] = worstCpu * 1e3;
    state.counters["pages_drawn"] = view->pagesRendered();
    state.counters["steps"] = steps;
}
BENCHMARK(BM_ScrollThroughOrder)->Arg(100)->Arg(25)->Unit(benchmark::kMillisecond)->Iterations(64);

// ---- Whole processes on a real X server ----

std::string veltrinPath() {
    if (const char* path = std::getenv("QUORL_VELTRIN"))
        return path;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "Veltrin";
    self[n] = 0;
    return (std::filesystem::path(self).parent_path().parent_path() / "labelviewer" / "Veltrin").string();
}

bool onPath(const char* program) {
    return !testsupport::FindProgram(program).empty();
}

// Starts `argv` with `env` added; its standard output comes back through `out` when asked.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* out) {
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (out && pipe(pipeFds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        close(pipeFds[1]);
        *out = pipeFds[0];
    }
    return pid;
}

// An X server of the bench's own, with a window manager when one is installed, for as long as it lives.
struct XServer {
    std::string display;
    pid_t server = -1, manager = -1;
    XServer() {
        if (!onPath("Xvfb"))
            return;
        for (int number = 91; number < 120 && server < 0; ++number) {
            if (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0)
                continue;
            display = ":" + std::to_string(number);
            server = spawn({"Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"}, {}, nullptr);
            for (int i = 0;
                 i < 100 && access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) != 0; ++i)
                usleep(50000);
        }
        if (server > 0 && onPath("openbox"))
            manager = spawn({"openbox"}, {"DISPLAY=" + display}, nullptr);
        usleep(300000);
    }
    ~XServer() {
        for (pid_t pid : {manager, server})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
    }
    bool ok() const { return server > 0; }
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The viewer remembers the files it opened: here in a folder of the bench's own.
std::string settingsFolder() {
    static const testsupport::TempDir dir("preview-bench");
    return dir.path().string();
}

// `Veltrin FILE` until it says its first page is painted; negative when it never does. The line
// (QUORL_FIRST_PAINT_MARKER) comes once the paint that drew the first page has flushed the window to the X
// server and one request with a reply has come back after it, so the server has the page's pixels; the
// work queued behind the page (indexing, thumbnails, outline) is not waited for. With `shot`, the viewer is
// stopped right after the line and the screen is saved there, to show that the page is on it.
double programFirstPaint(const XServer& x, const std::string& shot = {},
                         std::vector<std::string> command = {}) {
    if (command.empty())
        command = {veltrinPath(), orderFile().toStdString()};
    auto start = std::chrono::steady_clock::now();
    int out = -1;
    pid_t pid = spawn(command,
                      {"DISPLAY=" + x.display, "QUORL_FIRST_PAINT_MARKER=1", "QT_QPA_PLATFORM=xcb",
                       "XDG_CONFIG_HOME=" + settingsFolder()},
                      &out);
    if (pid < 0)
        return -1;
    std::string seen;
    double result = -1;
    while (seconds(start) < 60) {
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        char buffer[256];
        ssize_t n = read(out, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, std::size_t(n));
        if (seen.find("first-page-painted") != std::string::npos) {
            result = seconds(start);
            break;
        }
    }
    if (result >= 0 && !shot.empty()) {
        kill(pid, SIGSTOP); // nothing more is drawn after the line
        pid_t grab = spawn({"import", "-display", x.display, "-window", "root", shot}, {}, nullptr);
        if (grab > 0)
            waitpid(grab, nullptr, 0);
        kill(pid, SIGCONT);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out);
    return result;
}

// Whether the screen shows a label page: the middle of the screen, where the maximised window has its
// first page, mostly white paper with black print on it (an unpainted window is black or grey).
bool showsAPage(const QImage& screen) {
    if (screen.isNull())
        return false;
    const QRect middle(screen.width() / 4, screen.height() / 4, screen.width() / 2, screen.height() / 2);
    qsizetype white = 0, ink = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x) {
            const int gray = qGray(screen.pixel(x, y));
            white += gray >= 250;
            ink += gray < 64;
        }
    const qsizetype all = qsizetype(middle.width()) * middle.height();
    return white > all / 2 && ink > all / 100;
}

#ifdef QUORL_FLOOR_WINDOW
constexpr const char* kFloorWindow = QUORL_FLOOR_WINDOW;
#else
constexpr const char* kFloorWindow = "";
#endif

// The whole `Veltrin --export png --pages 1 FILE OUT` process.
double programExport() {
    static const testsupport::QtTempDir dir("preview-bench");
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn({veltrinPath(), "--export", "png", "--pages", "1", orderFile().toStdString(),
                       dir.filePath(QStringLiteral("page1.png")).toStdString()},
                      {}, nullptr);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return seconds(start);
}

// Interleaved runs of both programs (one warm-up each first, so both find the files in the page cache);
// at least seven of each.
void BM_ProgramFirstPaintOnXServer(benchmark::State& state) {
    app();
    XServer x;
    if (!x.ok()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    static const testsupport::QtTempDir shots("preview-bench");
    const std::string shot =
        onPath("import") ? shots.filePath(QStringLiteral("first.png")).toStdString() : "";
    if (programExport() < 0 || programFirstPaint(x, shot) < 0) {
        state.SkipWithError("Veltrin did not run (QUORL_VELTRIN names it)");
        return;
    }
    // The warm-up run checks the line: the page must be on the screen when it comes.
    if (!shot.empty() && !showsAPage(QImage(QString::fromStdString(shot)))) {
        state.SkipWithError("the first-paint line came before the page was on the screen");
        return;
    }
    if (shot.empty())
        std::printf(
            "ImageMagick's import is not installed: the screen is not checked at the first-paint line\n");
    // The floor, when built: the toolkit's maximised window with a sheet and one line of Chinese text,
    // started and timed the same way.
    const std::vector<std::string> floorWindow =
        kFloorWindow[0] ? std::vector<std::string>{kFloorWindow} : std::vector<std::string>{};
    if (!floorWindow.empty() && programFirstPaint(x, {}, floorWindow) < 0) {
        state.SkipWithError("the floor window did not run");
        return;
    }
    const std::vector<std::string> smallOrder = {veltrinPath(), smallOrderFile().toStdString()};
    if (programFirstPaint(x, {}, smallOrder) < 0) {
        state.SkipWithError("Veltrin did not show the three-label order");
        return;
    }
    std::vector<double> window, peer, floor, small;
    for (auto _ : state) {
        for (int i = 0; i < 7; ++i) {
            double exporting = programExport();
            double painting = programFirstPaint(x);
            double empty = floorWindow.empty() ? 0 : programFirstPaint(x, {}, floorWindow);
            double three = programFirstPaint(x, {}, smallOrder);
            if (exporting < 0 || painting < 0 || empty < 0 || three < 0) {
                state.SkipWithError("a run failed");
                return;
            }
            peer.push_back(exporting);
            window.push_back(painting);
            floor.push_back(empty);
            small.push_back(three);
        }
    }
    const double ratio = median(window) / median(peer);
    state.counters["first_paint_median_ms"] = median(window) * 1e3;
    state.counters["export_median_ms"] = median(peer) * 1e3;
    state.counters["runs"] = double(window.size());
    state.counters["ratio_vs_export"] = ratio;
    state.counters["goal"] = 1.2;
    state.SetLabel(ratio <= 1.2 ? "PASS (ratio <= 1.2)" : "FAIL (ratio > 1.2)");
    std::printf(
        "Veltrin FILE first paint on X: median %.1f ms; Veltrin --export png --pages 1: median %.1f ms; "
        "ratio %.2f, goal <= 1.2: %s\n",
        median(window) * 1e3, median(peer) * 1e3, ratio, ratio <= 1.2 ? "pass" : "FAIL");
    state.counters["three_labels_median_ms"] = median(small) * 1e3;
    std::printf(
        "  for scale, the same window on a three-label order in the same runs: median %.1f ms, %.2f times "
        "the export of the 10,000 labels\n",
        median(small) * 1e3, median(small) / median(peer));
    if (!floorWindow.empty()) {
        state.counters["empty_window_median_ms"] = median(floor) * 1e3;
        std::printf(
            "  for scale, the toolkit's floor window (a sheet, one line of Chinese text) in the same runs: "
            "median %.1f ms, %.2f times the export; the viewer takes %.1f ms more than it\n",
            median(floor) * 1e3, median(floor) / median(peer), (median(window) - median(floor)) * 1e3);
    }
}
BENCHMARK(BM_ProgramFirstPaintOnXServer)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
