// Ratios of medians measured side by side in one run. Every round runs each contender once, in turn, so
// machine load, caches and the allocator's state fall on all of them alike; a warm-up round runs first.
// Each row prints both medians, the ratio of the medians, the ratio of the best rounds, the goal and
// whether the goal holds.
#pragma once

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace bench {

enum class Clock { ThreadCpu, ProcessCpu, Wall };

inline double now(Clock clock) {
    timespec ts{};
    const clockid_t id = clock == Clock::ThreadCpu    ? CLOCK_THREAD_CPUTIME_ID
                         : clock == Clock::ProcessCpu ? CLOCK_PROCESS_CPUTIME_ID
                                                      : CLOCK_MONOTONIC;
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Contender {
    std::string name;
    std::function<void()> call;
    int callsPerRound = 1;
};

struct Timing {
    double median = 0; // seconds per call
    double best = 0;
};

// Times every contender `rounds` times, interleaved, and returns the median and best seconds per call.
// `measure` may replace the clock for contenders that time themselves (child processes); it gets the
// contender and returns the seconds of one round.
inline std::vector<Timing> interleave(const std::vector<Contender>& contenders, int rounds, Clock clock,
                                      const std::function<double(const Contender&)>& measure = {}) {
    const auto once = [&](const Contender& c) {
        if (measure)
            return measure(c);
        const double t0 = now(clock);
        for (int i = 0; i < c.callsPerRound; ++i)
            c.call();
        return (now(clock) - t0) / c.callsPerRound;
    };
    for (const Contender& c : contenders)
        once(c);
    std::vector<std::vector<double>> samples(contenders.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < contenders.size(); ++i)
            samples[i].push_back(once(contenders[i]));
    std::vector<Timing> out;
    for (auto& s : samples) {
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        const double median = n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
        out.push_back({median, s.front()});
    }
    return out;
}

// One row: our median over the peer's, against a goal of at most `goal`. Returns whether it holds.
inline bool printRow(const std::string& what, const Timing& ours, const Timing& peer, double goal) {
    const double ratio = ours.median / peer.median;
    const bool pass = ratio <= goal;
    std::printf("%-58s ours %10.3f us  peer %10.3f us  ratio %6.3f (best %6.3f)  goal <= %.2f  %s\n",
                what.c_str(), ours.median * 1e6, peer.median * 1e6, ratio, ours.best / peer.best, goal,
                pass ? "PASS" : "FAIL");
    return pass;
}

} // namespace bench
