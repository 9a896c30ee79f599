// Formula speed against a peer in the same run: muparser, a fresh parser setting and evaluating the
// text that GS hands to its engine. The rows first (thread CPU, medians of interleaved rounds, each with
// its goal and PASS/FAIL), then Google Benchmark's table of the single calls.
#include "Ratio.h"
#include "script/ExpressionEngine.h"
#include "uComFun.h"

#include <benchmark/benchmark.h>
#include <muParserDLL.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The peer through its C interface, so the comparison does the same work per call as a host would.
struct Muparser {
    void* (*create)(int) = mupCreate;
    void (*release)(void*) = mupRelease;
    void (*setExpr)(void*, const char*) = mupSetExpr;
    double (*eval)(void*) = mupEval;
};

const Muparser& muparser() {
    static const Muparser instance;
    return instance;
}

// Short formulas as GS hands them to ExpCalc.
const std::vector<std::string> kFormulas = {
    "(600)-36",
    "((600)-36)-(18)*2",
    "(600)/2+(562.5)*3",
    "((600)+(562.5))/4-18",
};

// Five parameters and a formula of 20 bytes over them and the dimensions.
const char* const kParams = "BH=18,L=W-36,M=D-2*N,K=H/2,N=3";
const char* const kFormula = "L-BH*2+M/N+K-W*0.5+H"; // 20 bytes

void BM_ExpCalc(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(uComFun::ExpCalc(kFormulas[i++ % kFormulas.size()]));
    }
}
BENCHMARK(BM_ExpCalc);

// The engine alone, without the variant and its text.
void BM_Evaluate(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(script::Evaluate(kFormulas[i++ % kFormulas.size()]));
    }
}
BENCHMARK(BM_Evaluate);

// Peer: a fresh parser for every text.
void BM_MuparserFresh(benchmark::State& state) {
    const Muparser& mu = muparser();
    size_t i = 0;
    for (auto _ : state) {
        void* parser = mu.create(0);
        mu.setExpr(parser, kFormulas[i++ % kFormulas.size()].c_str());
        benchmark::DoNotOptimize(mu.eval(parser));
        mu.release(parser);
    }
}
BENCHMARK(BM_MuparserFresh);

// Peer, the cheaper way: one parser, a new text set and evaluated each time.
void BM_MuparserSetExprEval(benchmark::State& state) {
    const Muparser& mu = muparser();
    void* parser = mu.create(0);
    size_t i = 0;
    for (auto _ : state) {
        mu.setExpr(parser, kFormulas[i++ % kFormulas.size()].c_str());
        benchmark::DoNotOptimize(mu.eval(parser));
    }
    mu.release(parser);
}
BENCHMARK(BM_MuparserSetExprEval);

void BM_GS(benchmark::State& state) {
    const rtl::Variant formula(kFormula);
    for (auto _ : state) {
        benchmark::DoNotOptimize(uComFun::GS(formula, 600, 562.5, 720, kParams));
    }
}
BENCHMARK(BM_GS);

void BM_MuparserFreshOnGSExpression(benchmark::State& state) {
    const Muparser& mu = muparser();
    const std::string text = uComFun::GSExpression(kFormula, 600, 562.5, 720, kParams);
    for (auto _ : state) {
        void* parser = mu.create(0);
        mu.setExpr(parser, text.c_str());
        benchmark::DoNotOptimize(mu.eval(parser));
        mu.release(parser);
    }
}
BENCHMARK(BM_MuparserFreshOnGSExpression);

void BM_MuparserSetExprEvalOnGSExpression(benchmark::State& state) {
    const Muparser& mu = muparser();
    // Two spellings of the same expression, so that every SetExpr really parses.
    const std::string texts[] = {uComFun::GSExpression(kFormula, 600, 562.5, 720, kParams),
                                 uComFun::GSExpression(kFormula, 600, 562.5, 720, kParams) + " "};
    void* parser = mu.create(0);
    size_t i = 0;
    for (auto _ : state) {
        mu.setExpr(parser, texts[i++ % 2].c_str());
        benchmark::DoNotOptimize(mu.eval(parser));
    }
    mu.release(parser);
}
BENCHMARK(BM_MuparserSetExprEvalOnGSExpression);

// Keeps each benchmark's time per iteration (all in the same unit) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerIteration;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                nsPerIteration[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatio(const RatioReporter& r, const char* ours, const char* peer, double target) {
    const auto a = r.nsPerIteration.find(ours);
    const auto b = r.nsPerIteration.find(peer);
    if (a == r.nsPerIteration.end() || b == r.nsPerIteration.end())
        return;
    const double ratio = a->second / b->second;
    std::printf("%-8s / %-38s = %.3f  (target <= %.1f: %s)\n", ours, peer, ratio, target,
                ratio <= target ? "met" : "MISSED");
}

} // namespace

// GS end to end against a fresh muparser on the finished text, as a host pays for one formula. muparser
// has no IFF: it gets the same expression in its own spelling (condition ? then : else), which spares it
// defining a function, so the peer is if anything faster than the text would make it.
struct GsRow {
    const char* formula;
    const char* params;
    const char* peerText; // the expression GS evaluates, in muparser's spelling
    double goal;
};

const GsRow kGsRows[] = {
    {"IFF(W>=D,A,B)*C+H-DD", "A=10,B=20,C=3,DD=5,E=2", "((600)>=(562.5)?(10):(20))*(3)+(720)-(5)", 0.05},
    {"W-A*2+D/B-C+DD*E-H/2", "A=10,B=20,C=3,DD=5,E=2", "(600)-(10)*2+(562.5)/(20)-(3)+(5)*(2)-(720)/2", 0.05},
};

bool printRows() {
    bool all = true;
    std::printf("GS and ExpCalc against a fresh muparser (thread CPU, medians of 31 interleaved rounds)\n");
    const Muparser& mu = muparser();
    const auto fresh = [&](const std::string& text) {
        void* parser = mu.create(0);
        mu.setExpr(parser, text.c_str());
        benchmark::DoNotOptimize(mu.eval(parser));
        mu.release(parser);
    };
    for (const GsRow& row : kGsRows) {
        const std::string sent = uComFun::GSExpression(row.formula, 600, 562.5, 720, row.params);
        const rtl::Variant formula(row.formula);
        const std::string peerText = row.peerText;
        const std::vector<bench::Contender> contenders = {
            {"GS", [&] { benchmark::DoNotOptimize(uComFun::GS(formula, 600, 562.5, 720, row.params)); },
             2000},
            {"muparser", [&] { fresh(peerText); }, 200},
        };
        const auto t = bench::interleave(contenders, 31, bench::Clock::ThreadCpu);
        all &=
            bench::printRow(std::string("GS ") + row.formula + " (sent " + sent + ")", t[0], t[1], row.goal);
    }
    size_t i = 0, j = 0;
    const std::vector<bench::Contender> calc = {
        {"ExpCalc", [&] { benchmark::DoNotOptimize(uComFun::ExpCalc(kFormulas[i++ % kFormulas.size()])); },
         2000},
        {"muparser", [&] { fresh(kFormulas[j++ % kFormulas.size()]); }, 200},
    };
    const auto t = bench::interleave(calc, 31, bench::Clock::ThreadCpu);
    all &= bench::printRow("ExpCalc of short fresh texts", t[0], t[1], 0.1);
    std::printf("\n");
    return all;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    printRows();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printRatio(reporter, "BM_ExpCalc", "BM_MuparserFresh", 0.1);
    printRatio(reporter, "BM_ExpCalc", "BM_MuparserSetExprEval", 0.1);
    printRatio(reporter, "BM_GS", "BM_MuparserFreshOnGSExpression", 0.3);
    printRatio(reporter, "BM_GS", "BM_MuparserSetExprEvalOnGSExpression", 0.3);
    benchmark::Shutdown();
    return 0;
}
