#!/usr/bin/env bash
# Installs what the build needs, builds a release and starts a program.
#   ./run.sh [program [args...]]
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

program=${1:-}
[ $# -gt 0 ] && shift
if [ -z "$program" ]; then
    echo "Built:"
    find build/release -maxdepth 3 \( -name 'libQuorl.so*' -o -name Sarnic -o -name Veltrin \) -type f | sed 's/^/  /'
    echo "Start a program with: ./run.sh <Sarnic|Veltrin> [args]"
    exit 0
fi
exe=$(find build/release -maxdepth 3 -name "$program" -type f -perm -u+x | head -n 1)
[ -n "$exe" ] || { echo "no program named $program was built" >&2; exit 2; }
exec "$exe" "$@"
