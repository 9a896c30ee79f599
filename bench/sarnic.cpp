// The material generator on a catalogue of 100 categories x 100 textures: the search plus the material
// file against a bare std::filesystem walk listing the same tree (target: at most 3 times the walk) and
// against a readdir walk, the cheapest listing and the one the scan itself uses (x_readdir), and the JSON
// of 10,000 textures (target: well under a millisecond per thousand).
#include "Files.h"
#include "MaterialCatalogue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kCategories = 100;
constexpr int kTextures = 100;

// Builds the catalogue once: every other category and texture has a Chinese name, every category a
// texture.ini, and the pictures are empty files (the scan never opens them).
const fs::path& catalogueRoot() {
    static const fs::path root = [] {
        const fs::path r = fs::temp_directory_path() / ("sarnic_bench_" + std::to_string(::getpid()));
        fs::remove_all(r);
        for (int c = 0; c < kCategories; ++c) {
            const fs::path dir = r / "texture" / ((c % 2 ? "木纹" : "Wood") + std::to_string(c));
            fs::create_directories(dir);
            std::ofstream(dir / "texture.ini") << "[config]\r\nLength=2440\r\nWidth=1220\r\nAlpha=35\r\n";
            for (int t = 0; t < kTextures; ++t)
                std::ofstream(dir /
                              ((t % 2 ? "橡木" : "Oak") + std::to_string(t) + (t % 3 ? ".jpg" : ".JPG")));
        }
        return r;
    }();
    return root;
}

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / ("sarnic_bench_" + std::to_string(::getpid())), ec);
    }
} cleanup;

size_t bareWalk(const fs::path& texture) {
    std::vector<std::string> names;
    for (const auto& category : fs::directory_iterator(texture)) {
        if (!category.is_directory())
            continue;
        names.push_back(category.path().filename().string());
        for (const auto& entry : fs::directory_iterator(category.path()))
            names.push_back(entry.path().filename().string());
    }
    return names.size();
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

struct PeerTimes {
    double walk = 0;
    double readdir = 0;
};

// One walk of each peer, timed; each measured iteration runs them beside it (outside its own timing), so
// the ratios compare under the same machine load.
void timedWalks(benchmark::State& state, PeerTimes& total) {
    state.PauseTiming();
    const fs::path texture = catalogueRoot() / "texture";
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bareWalk(texture));
    auto t1 = std::chrono::steady_clock::now();
    total.walk += std::chrono::duration<double>(t1 - t0).count();
    benchmark::DoNotOptimize(readdirWalk(texture));
    total.readdir += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    state.ResumeTiming();
}

materialmain::MaterialCatalogue makeCatalogue() {
    return materialmain::MaterialCatalogue(rtl::GbkPathFromNative(catalogueRoot() / ""));
}

void setRatio(benchmark::State& state, double seconds, const PeerTimes& peers) {
    state.counters["x_walk"] = seconds / peers.walk;
    state.counters["x_readdir"] = seconds / peers.readdir;
}

} // namespace

static void BM_BareFilesystemWalk(benchmark::State& state) {
    const fs::path texture = catalogueRoot() / "texture";
    for (auto _ : state)
        benchmark::DoNotOptimize(bareWalk(texture));
    state.counters["entries"] = static_cast<double>(bareWalk(texture));
}
BENCHMARK(BM_BareFilesystemWalk)->Unit(benchmark::kMillisecond);

static void BM_BareReaddirWalk(benchmark::State& state) {
    const fs::path texture = catalogueRoot() / "texture";
    for (auto _ : state)
        benchmark::DoNotOptimize(readdirWalk(texture));
    state.counters["entries"] = static_cast<double>(readdirWalk(texture));
}
BENCHMARK(BM_BareReaddirWalk)->Unit(benchmark::kMillisecond);

static void BM_SearchPlusMaterialJson(benchmark::State& state) {
    auto catalogue = makeCatalogue();
    double seconds = 0;
    PeerTimes walk;
    for (auto _ : state) {
        timedWalks(state, walk);
        const auto t0 = std::chrono::steady_clock::now();
        catalogue.Search();
        benchmark::DoNotOptimize(catalogue.MaterialJson());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    setRatio(state, seconds, walk);
}
BENCHMARK(BM_SearchPlusMaterialJson)->Unit(benchmark::kMillisecond);

// The same with the file written to disk (temporary file, flushed, renamed over the old one).
static void BM_SearchPlusMaterialFile(benchmark::State& state) {
    auto catalogue = makeCatalogue();
    double seconds = 0;
    PeerTimes walk;
    for (auto _ : state) {
        timedWalks(state, walk);
        const auto t0 = std::chrono::steady_clock::now();
        catalogue.Search();
        catalogue.SaveMaterialFile();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    setRatio(state, seconds, walk);
}
BENCHMARK(BM_SearchPlusMaterialFile)->Unit(benchmark::kMillisecond);

// The whole create button: every texture.ini rewritten, then the material file.
static void BM_SearchPlusCreate(benchmark::State& state) {
    auto catalogue = makeCatalogue();
    double seconds = 0;
    PeerTimes walk;
    for (auto _ : state) {
        timedWalks(state, walk);
        const auto t0 = std::chrono::steady_clock::now();
        catalogue.Search();
        catalogue.WriteAllCategoryInis();
        catalogue.SaveMaterialFile();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    setRatio(state, seconds, walk);
}
BENCHMARK(BM_SearchPlusCreate)->Unit(benchmark::kMillisecond);

// The create button after the user changed every category's three values: each texture.ini is replaced,
// and each replacement waits for the disk. Not held to the walk ratio; ms_per_ini is what one category's
// settings file costs.
static void BM_SearchEditCreate(benchmark::State& state) {
    auto catalogue = makeCatalogue();
    double seconds = 0;
    int32_t step = 0;
    for (auto _ : state) {
        ++step;
        const auto t0 = std::chrono::steady_clock::now();
        catalogue.Search();
        for (auto& c : catalogue.Categories) {
            c.Length = 2000 + step % 2;
            c.Width = 1000 + step % 2;
            c.Alpha = 50 + step % 2;
        }
        catalogue.WriteAllCategoryInis();
        catalogue.SaveMaterialFile();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ms_per_ini"] =
        seconds * 1e3 / static_cast<double>(state.iterations()) / static_cast<double>(kCategories);
}
BENCHMARK(BM_SearchEditCreate)->Unit(benchmark::kMillisecond);

static void BM_MaterialJson10k(benchmark::State& state) {
    auto catalogue = makeCatalogue();
    catalogue.Search();
    size_t bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string text = catalogue.MaterialJson();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["ms_per_1000"] =
        seconds * 1e3 / static_cast<double>(state.iterations()) / (kCategories * kTextures / 1000.0);
}
BENCHMARK(BM_MaterialJson10k)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
