#!/usr/bin/env bash
# Installs what the build needs, builds and runs the whole suite, then the Qt-free core cross-built for
# Windows under Wine, the desktop programs and their installer under Wine (when Qt for Windows is built),
# then again under the address and undefined-behaviour sanitizers, then the programs
# whose code runs threads under the thread sanitizer, then runs every fuzz target for a while.
#   ./test.sh           all stages
#   ./test.sh --quick   the first stage only
set -euo pipefail
cd "$(dirname "$0")"

quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=$(nproc)
fuzz_seconds=${QUORL_FUZZ_SECONDS:-20}

bash scripts/install-deps.sh

stage() { printf '\n==== %s ====\n' "$*"; }
passed=0
skippedAll=0

run_suite() { # build-dir, extra cmake args...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300) | tee "$dir/ctest.log"
    local total skipped
    total=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")
    skipped=$(grep -c '(Skipped)' "$dir/ctest.log" || true)
    passed=$((passed + total - skipped))
    skippedAll=$((skippedAll + skipped))
}

stage "format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "every source file is clang-formatted"
python3 scripts/include-spelling.py --check
echo "every platform header is included by its folder"

stage "build and test"
run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ $quick -eq 1 ]; then
    echo "tests: $passed passed, 0 failed, $skippedAll skipped"
    exit 0
fi

stage "Windows: cross-build the core with MinGW-w64, run its tests, the Windows host and the installed SDK's hosts under Wine"
# A throwaway Wine prefix, no display, no Wine chatter; the data module's Windows tests call the Linux
# Orvane of the first stage on a loopback port. Both go however the stage ends. Adds about half a minute
# with a warm compiler cache and build folder (the prefix takes some 15 seconds), some five minutes cold.
wine_prefix=$(mktemp -d "${TMPDIR:-/tmp}/quorl-wine.XXXXXX")
orvane_pid=
windows_cleanup() {
    [ -n "$orvane_pid" ] && kill "$orvane_pid" 2>/dev/null || true
    WINEPREFIX=$wine_prefix "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k 2>/dev/null || true
    rm -rf "$wine_prefix"
}
trap windows_cleanup EXIT
build/test/appserver/Orvane --db "$wine_prefix/orvane.db" --create --sample-data --listen 127.0.0.1:0 >"$wine_prefix/orvane.log" 2>&1 &
orvane_pid=$!
for _ in $(seq 50); do
    grep -q 'http://' "$wine_prefix/orvane.log" && break
    sleep 0.1
done
QUORL_ORVANE_URL=$(grep -o 'http://[^ ]*' "$wine_prefix/orvane.log" | head -n 1)
[ -n "$QUORL_ORVANE_URL" ] || { echo "Orvane did not start: $(cat "$wine_prefix/orvane.log")"; exit 1; }
export QUORL_ORVANE_URL
saved_display=${DISPLAY:-}
export WINEPREFIX=$wine_prefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
timeout 300 "$(command -v wine64 || echo /usr/lib/wine/wine64)" wineboot -i >/dev/null 2>&1
run_suite build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
unset WINEPREFIX WINEDEBUG QUORL_ORVANE_URL
[ -n "$saved_display" ] && export DISPLAY=$saved_display
windows_cleanup
trap - EXIT

stage "Windows: the desktop programs, their installer and the label export under Wine"
# Runs when Qt for Windows is built (scripts/build-qt-windows.sh, once per machine); otherwise says so and
# how to build it.
bash scripts/test-windows-gui.sh build/test

stage "build and test with address and undefined-behaviour sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORL_SANITIZE=ON

stage "build and run the threaded code under the thread sanitizer"
# The programs whose code runs threads: the preview's pages drawn ahead, the label file read in the
# background, the toolbar pictures drawn meanwhile, the application server's network thread. Each test
# program runs whole, all its cases in one process, so the threads of one case meet the next one's.
tsan_programs=(preview_PreviewWindowTest preview_PreviewViewerTest labelviewer_Form1Test report_ReaderTest
    quorl_datamodule orvane_values quorl_failures orvane_hostile orvane_answerstream orvane_program)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORL_TSAN=ON
cmake --build build/tsan -j "$jobs" --target "${tsan_programs[@]}" Orvane
root=$PWD
for program in "${tsan_programs[@]}"; do
    path=$(find build/tsan -name "$program" -type f -perm -u+x | head -n 1)
    [ -n "$path" ] || { echo "thread sanitizer: $program was not built"; exit 1; }
    echo "-- $program"
    (cd "$(dirname "$path")" &&
        QT_QPA_PLATFORM=offscreen QUORL_SOURCE_DIR="$root" \
        TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$root/scripts/tsan-suppressions.txt" \
        timeout 900 "./$program") >"$path.log" 2>&1 || { cat "$path.log"; echo "thread sanitizer: $program failed"; exit 1; }
    cases=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$path.log" | tail -n 1)
    skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?,.*/\1/p' "$path.log" | tail -n 1)
    echo "   ${cases:-0} cases passed${skipped:+, $skipped skipped}"
    passed=$((passed + ${cases:-0}))
    skippedAll=$((skippedAll + ${skipped:-0}))
done

stage "fuzz"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DQUORL_FUZZ=ON -DQUORL_TESTS=OFF
cmake --build build/fuzz -j "$jobs" --target quorl_fuzzers
for fuzzer in build/fuzz/fuzz/fuzz_*; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    seeds=fuzz/corpus/${name#fuzz_}
    [ -d "$seeds" ] || seeds=
    echo "-- $name for ${fuzz_seconds}s"
    "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        "$corpus" $seeds 2>&1 | tail -n 12
    [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz target $name failed"; exit 1; }
    passed=$((passed + 1))
done
echo "all stages passed (CTest, CTest of the Windows core under Wine, CTest with sanitizers, the threaded" \
    "programs under the thread sanitizer, every fuzz target)"
echo "tests: $passed passed, 0 failed, $skippedAll skipped"
