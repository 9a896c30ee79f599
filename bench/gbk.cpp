// The GBK codec (one table look-up per character) against the C library's iconv CP936 converter on the
// same mixed Chinese and ASCII text, both directions.
#include "rtl/GbkText.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <string>

namespace {

const std::string& sampleUtf8() {
    static const std::string text = [] {
        std::string s;
        for (int i = 0; i < 2000; ++i)
            s += "板材 橡木纹 2440x1220 封边（ABS）￥" + std::to_string(i) + "；";
        return s;
    }();
    return text;
}

const std::string& sampleGbk() {
    static const std::string text = rtl::Utf8ToGbk(sampleUtf8());
    return text;
}

// The whole text through one iconv call, the cheapest way the C library offers.
void throughIconv(benchmark::State& state, const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 4, '\0');
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* inp = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char* o = out.data();
        size_t outLeft = out.size();
        iconv(cd, &inp, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_GbkToUtf8_Table(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::GbkToUtf8(sampleGbk()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleGbk().size()));
}
BENCHMARK(BM_GbkToUtf8_Table);

void BM_GbkToUtf8_Iconv(benchmark::State& state) {
    throughIconv(state, "UTF-8", "CP936", sampleGbk());
}
BENCHMARK(BM_GbkToUtf8_Iconv);

void BM_Utf8ToGbk_Table(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::Utf8ToGbk(sampleUtf8()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleUtf8().size()));
}
BENCHMARK(BM_Utf8ToGbk_Table);

void BM_Utf8ToGbk_Iconv(benchmark::State& state) {
    throughIconv(state, "CP936", "UTF-8", sampleUtf8());
}
BENCHMARK(BM_Utf8ToGbk_Iconv);

} // namespace

BENCHMARK_MAIN();
