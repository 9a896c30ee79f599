#!/usr/bin/env bash
# Installs what the build needs, builds a release and starts a program.
#   ./run.sh                      the material generator on the bundled sample catalogue
#   ./run.sh Sarnic [args...]     the material generator (the window, or --batch without a display)
#   ./run.sh Veltrin [args...]    the label viewer
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

program=${1:-Sarnic}
[ $# -gt 0 ] && shift
exe=$(find build/release -maxdepth 3 -name "$program" -type f -perm -u+x | head -n 1)
[ -n "$exe" ] || { echo "no program named $program was built" >&2; exit 2; }

# Without a display the material generator does its work headless and prints the file it wrote.
if [ "$program" = Sarnic ] && [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    set -- --batch
fi
exec "$exe" "$@"
