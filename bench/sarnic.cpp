// The material generator against the cheapest listing of the same tree, in one run: the search plus the
// material file's text against a plain readdir walk (thread CPU, system time included) at 100 x 100 and
// 300 x 300, and the whole `Sarnic --batch` process against `find | wc -l` (CPU of the whole processes,
// children included). Medians of interleaved rounds; each row prints its ratio, goal and PASS/FAIL.
// Google Benchmark's table of the single steps follows.
#include "MaterialCatalogue.h"
#include "Ratio.h"
#include "rtl/Files.h"
#include "testsupport/TestSupport.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path& benchFolder() {
    static const testsupport::TempDir folder("sarnic_bench");
    return folder.path();
}

// A catalogue of `categories` x `textures`, made once per size: every other category and texture has a
// Chinese name, every category a texture.ini, and the pictures are empty files (the scan never opens them).
const fs::path& catalogueRoot(int categories, int textures) {
    static std::map<std::pair<int, int>, fs::path> made;
    auto [it, fresh] = made.try_emplace({categories, textures});
    if (fresh) {
        const fs::path r = benchFolder() / (std::to_string(categories) + "x" + std::to_string(textures));
        for (int c = 0; c < categories; ++c) {
            const fs::path dir = r / "texture" / ((c % 2 ? "木纹" : "Wood") + std::to_string(c));
            fs::create_directories(dir);
            testsupport::WriteWholeFile(dir / "texture.ini",
                                        "[config]\r\nLength=2440\r\nWidth=1220\r\nAlpha=35\r\n");
            for (int t = 0; t < textures; ++t)
                testsupport::WriteWholeFile(
                    dir / ((t % 2 ? "橡木" : "Oak") + std::to_string(t) + (t % 3 ? ".jpg" : ".JPG")), "");
        }
        it->second = r;
    }
    return it->second;
}

// The same names listed with readdir, folders told apart by the entry's type (a stat only where the file
// system does not say).
size_t readdirWalk(const fs::path& texture) {
    std::vector<std::string> names;
    const auto isDir = [](const fs::path& dir, const dirent* e) {
        if (e->d_type != DT_UNKNOWN)
            return e->d_type == DT_DIR;
        struct stat st {};
        return ::stat((dir / e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    DIR* top = ::opendir(texture.c_str());
    if (!top)
        return 0;
    while (const dirent* c = ::readdir(top)) {
        const std::string_view name(c->d_name);
        if (name == "." || name == ".." || !isDir(texture, c))
            continue;
        names.emplace_back(name);
        const fs::path sub = texture / name;
        if (DIR* d = ::opendir(sub.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                    names.emplace_back(e->d_name);
            ::closedir(d);
        }
    }
    ::closedir(top);
    return names.size();
}

materialmain::MaterialCatalogue makeCatalogue(const fs::path& root) {
    return materialmain::MaterialCatalogue(rtl::GbkPathFromNative(root / ""));
}

// CPU seconds (user and system) of a command and everything it started.
double childCpuSeconds(const std::vector<std::string>& argv) {
    const testsupport::ProcessResult run = testsupport::RunProcess(argv);
    if (run.status != 0)
        std::fprintf(stderr, "bench_sarnic: %s failed\n", argv[0].c_str());
    return run.cpuSeconds;
}

bool printRows() {
    bool all = true;
    std::printf("Sarnic against a plain listing of the same tree (medians of interleaved rounds)\n");
    for (const auto& [categories, textures, rounds] : {std::tuple{100, 100, 21}, std::tuple{300, 300, 7}}) {
        const fs::path root = catalogueRoot(categories, textures);
        auto catalogue = makeCatalogue(root);
        const std::vector<bench::Contender> contenders = {
            {"search+json",
             [&] {
                 catalogue.Search();
                 benchmark::DoNotOptimize(catalogue.MaterialJson());
             }},
            {"readdir", [&] { benchmark::DoNotOptimize(readdirWalk(root / "texture")); }},
        };
        const auto t = bench::interleave(contenders, rounds, bench::Clock::ThreadCpu);
        all &= bench::printRow("search + JSON, " + std::to_string(categories) + " x " +
                                   std::to_string(textures) + ", thread CPU, vs readdir walk",
                               t[0], t[1], 2.0);
    }
#ifdef SARNIC_EXE
    const fs::path root = catalogueRoot(100, 100);
    const std::vector<bench::Contender> processes = {
        {SARNIC_EXE " --batch", {}},
        {"find | wc -l", {}},
    };
    const std::vector<std::string> sarnic = {SARNIC_EXE, "--batch", "--dir", root.string()};
    const std::vector<std::string> find = {"/bin/sh", "-c",
                                           "find '" + (root / "texture").string() + "' | wc -l"};
    const auto t = bench::interleave(processes, 15, bench::Clock::ProcessCpu, [&](const bench::Contender& c) {
        return childCpuSeconds(&c == &processes[0] ? sarnic : find);
    });
    all &=
        bench::printRow("Sarnic --batch, 100 x 100, whole processes' CPU, vs find | wc -l", t[0], t[1], 1.5);
#endif
    std::printf("\n");
    return all;
}

} // namespace

static void BM_SearchPlusMaterialJson(benchmark::State& state) {
    auto catalogue = makeCatalogue(catalogueRoot(int(state.range(0)), int(state.range(0))));
    for (auto _ : state) {
        catalogue.Search();
        benchmark::DoNotOptimize(catalogue.MaterialJson());
    }
}
BENCHMARK(BM_SearchPlusMaterialJson)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

static void BM_ReaddirWalk(benchmark::State& state) {
    const fs::path texture = catalogueRoot(int(state.range(0)), int(state.range(0))) / "texture";
    for (auto _ : state)
        benchmark::DoNotOptimize(readdirWalk(texture));
}
BENCHMARK(BM_ReaddirWalk)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

static void BM_Search(benchmark::State& state) {
    auto catalogue = makeCatalogue(catalogueRoot(100, 100));
    for (auto _ : state)
        catalogue.Search();
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

static void BM_MaterialJson10k(benchmark::State& state) {
    auto catalogue = makeCatalogue(catalogueRoot(100, 100));
    catalogue.Search();
    for (auto _ : state)
        benchmark::DoNotOptimize(catalogue.MaterialJson());
}
BENCHMARK(BM_MaterialJson10k)->Unit(benchmark::kMillisecond);

// The whole create button: every texture.ini rewritten where it changed, then the material file.
static void BM_SearchPlusCreate(benchmark::State& state) {
    auto catalogue = makeCatalogue(catalogueRoot(100, 100));
    for (auto _ : state) {
        catalogue.Search();
        catalogue.WriteAllCategoryInis();
        catalogue.SaveMaterialFile();
    }
}
BENCHMARK(BM_SearchPlusCreate)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    printRows();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
