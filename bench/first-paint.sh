#!/usr/bin/env bash
# The viewer's first page on the screen against the floor of its toolkit, timed from outside: whole
# processes started on an X server of this script's own (Xvfb with openbox as window manager), each run
# ending when the pixels in the middle of the screen show a page (bench/peers/first_pixels). The floor is a
# maximised window of the same toolkit drawing a sheet and one line of Chinese text (bench/peers/floor_window).
# Runs are interleaved (floor, the viewer on 10,000 labels, the viewer on 3 labels), one warm-up of each
# first so that all find the files and libraries in the page cache; medians are compared.
#   bench/first-paint.sh [BUILD_DIR [ROUNDS]]     BUILD_DIR built with -DQUORL_BENCH=ON (default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
rounds=${2:-9}
goal=1.3
for tool in bench/first_pixels bench/floor_window bench/label_order labelviewer/Veltrin; do
    [ -x "$build/$tool" ] || { echo "$build/$tool is not built" >&2; exit 2; }
done
for program in Xvfb openbox; do
    command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/label_order" 10000 "$work/order.fp3"
"$build/bench/label_order" 3 "$work/three.fp3"

number=91
while [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
Xvfb ":$number" -screen 0 1280x900x24 -br -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.05; done
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

probe_of() {
    case $1 in
    floor) "$build/bench/first_pixels" "$build/bench/floor_window" ;;
    viewer) "$build/bench/first_pixels" "$build/labelviewer/Veltrin" "$work/order.fp3" ;;
    small) "$build/bench/first_pixels" "$build/labelviewer/Veltrin" "$work/three.fp3" ;;
    esac
}

for cmd in floor viewer small; do
    probe_of "$cmd" >/dev/null
done
declare -A wall=() cpu=()
for _ in $(seq "$rounds"); do
    for cmd in floor viewer small; do
        read -r w c < <(probe_of "$cmd")
        if [ "$w" = -1.0 ]; then
            echo "$cmd: no page came on the screen" >&2
            exit 1
        fi
        wall[$cmd]+="$w "
        cpu[$cmd]+="$c "
    done
done

median() { printf '%s\n' $1 | sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "Milliseconds from the start of the process to its page in the middle of the screen (wall), and the"
echo "processor time of all its threads until then (CPU); $rounds interleaved runs each, medians compared."
for cmd in floor viewer small; do
    echo "  $cmd wall: ${wall[$cmd]}"
    echo "  $cmd CPU:  ${cpu[$cmd]}"
done
row() { # what, ours, floor, goal
    awk -v what="$1" -v o="$2" -v f="$3" -v goal="$4" 'BEGIN {
        printf "%-58s ours %8.1f ms  floor %8.1f ms  ratio %6.3f  goal <= %.2f  %s\n", what, o, f, o / f, goal,
            o / f <= goal ? "PASS" : "FAIL" }'
}
row "Veltrin, 10,000 labels: first page on the screen / floor" "$(median "${wall[viewer]}")" \
    "$(median "${wall[floor]}")" "$goal"
row "Veltrin, 3 labels: first page on the screen / floor" "$(median "${wall[small]}")" \
    "$(median "${wall[floor]}")" "$goal"
echo "For steering (CPU time until the page, not a goal):"
awk -v o="$(median "${cpu[viewer]}")" -v s="$(median "${cpu[small]}")" -v f="$(median "${cpu[floor]}")" 'BEGIN {
    printf "  CPU medians: viewer 10,000 labels %.1f ms, 3 labels %.1f ms, floor %.1f ms (%.2fx, %.2fx)\n",
        o, s, f, o / f, s / f }'
