// The C interface's text routines on large text against a plain one-pass C split and replace in the same
// process: quorl_split of 20 MB into 4M items and quorl_replace on 30 MB (thread CPU, medians of
// interleaved rounds), and the peak memory of quorl_split on 100 MB in a child process. Each row prints
// its figures, the goal and PASS or FAIL.
#include "Ratio.h"
#include "quorl.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// n items of "甲a" and a comma: 5 bytes each.
std::string items(size_t n) {
    std::string s;
    s.reserve(n * 5);
    for (size_t i = 0; i < n; ++i)
        s += "甲a,";
    return s;
}

std::string catalogueText(size_t bytes) {
    std::string s;
    s.reserve(bytes + 64);
    for (int i = 0; s.size() < bytes; ++i)
        s += "板材 橡木纹 2440x1220 封边 " + std::to_string(i) + "；";
    return s;
}

// The peer: one copy of the text, cut in place, the pointers in an array that doubles.
void cSplit(const std::string& text, const char* sep) {
    const size_t sepLength = std::strlen(sep);
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    size_t count = 0, capacity = 1024;
    char** pieces = static_cast<char**>(std::malloc(capacity * sizeof(char*)));
    char* at = copy;
    char* const end = copy + text.size();
    while (at < end) {
        if (count == capacity)
            pieces = static_cast<char**>(std::realloc(pieces, (capacity *= 2) * sizeof(char*)));
        pieces[count++] = at;
        char* hit = static_cast<char*>(memmem(at, size_t(end - at), sep, sepLength));
        if (!hit)
            break;
        *hit = '\0';
        at = hit + sepLength;
    }
    benchmark::DoNotOptimize(pieces[count - 1]);
    std::free(pieces);
    std::free(copy);
}

// The peer: every occurrence replaced once, left to right, into a buffer that doubles.
void cReplace(const std::string& text, const char* oldText, const char* newText) {
    const size_t oldLength = std::strlen(oldText), newLength = std::strlen(newText);
    size_t capacity = text.size() + 1, used = 0;
    char* out = static_cast<char*>(std::malloc(capacity));
    const char* at = text.c_str();
    const char* const end = at + text.size();
    for (;;) {
        const char* hit = static_cast<const char*>(memmem(at, size_t(end - at), oldText, oldLength));
        const size_t keep = size_t((hit ? hit : end) - at);
        const size_t need = used + keep + (hit ? newLength : 0) + 1;
        if (need > capacity)
            out = static_cast<char*>(std::realloc(out, capacity = 2 * need));
        std::memcpy(out + used, at, keep);
        used += keep;
        if (!hit)
            break;
        std::memcpy(out + used, newText, newLength);
        used += newLength;
        at = hit + oldLength;
    }
    out[used] = '\0';
    benchmark::DoNotOptimize(out);
    std::free(out);
}

bool speedRows() {
    bool all = true;
    std::printf("C interface against plain one-pass C (thread CPU, medians of 9 interleaved rounds)\n");
    const std::string split = items(4u << 20);
    const std::vector<bench::Contender> splits = {
        {"quorl_split",
         [&] {
             quorl_text_list* list = nullptr;
             if (quorl_split(split.c_str(), ",", &list) != QUORL_OK || list->count != 4u << 20)
                 std::abort();
             quorl_free(list);
         }},
        {"C split", [&] { cSplit(split, ","); }},
    };
    auto t = bench::interleave(splits, 9, bench::Clock::ThreadCpu);
    all &= bench::printRow("quorl_split of 20 MB into 4M items", t[0], t[1], 2.0);

    const std::string text = catalogueText(30u << 20);
    const std::vector<bench::Contender> replaces = {
        {"quorl_replace",
         [&] {
             char* out = nullptr;
             if (quorl_replace(text.c_str(), "橡木纹", "胡桃木纹", &out) != QUORL_OK)
                 std::abort();
             quorl_free(out);
         }},
        {"C replace", [&] { cReplace(text, "橡木纹", "胡桃木纹"); }},
    };
    t = bench::interleave(replaces, 9, bench::Clock::ThreadCpu);
    all &= bench::printRow("quorl_replace on 30 MB", t[0], t[1], 2.0);
    return all;
}

// Peak resident memory of a child that makes 100 MB of text and splits it, against four times the text and
// 64 MiB.
bool memoryRow() {
    constexpr size_t kItems = 20u << 20;
    const pid_t child = fork();
    if (child == 0) {
        const std::string text = items(kItems);
        quorl_text_list* list = nullptr;
        _exit(quorl_split(text.c_str(), ",", &list) == QUORL_OK && list->count == kItems ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double peakMiB = double(usage.ru_maxrss) / 1024;
    const double inputMiB = double(kItems * 5) / (1 << 20);
    const double goalMiB = 4 * inputMiB + 64;
    const bool pass = WIFEXITED(status) && WEXITSTATUS(status) == 0 && peakMiB <= goalMiB;
    std::printf("%-58s peak %8.1f MiB  input %6.1f MiB  goal <= %.1f MiB  %s\n",
                "quorl_split of 100 MB (child process)", peakMiB, inputMiB, goalMiB, pass ? "PASS" : "FAIL");
    return pass;
}

} // namespace

int main() {
    if (Quorl_Initialize() != QUORL_OK)
        return 1;
    const bool speed = speedRows();
    const bool memory = memoryRow();
    Quorl_Finalize();
    return speed && memory ? 0 : 1;
}
