#!/bin/sh
# Hosts outside the source tree against an installed SDK.
#   sdk_tests.sh <case> <build dir> <source dir>
# Each case installs the build into a fresh temporary prefix and builds its host there:
#   c-host     a gcc host: dlopen, initialise, routines (GBK on the main thread), finalise, really unloaded;
#              load, save, unload cycles that leave no memory behind
#   nomem      the same host with every allocation failing: statuses, no abort
#   interpose  a gcc host exporting its own Initialize/Finalize (-rdynamic), loading and linking the library
#   python     the ctypes example of docs/sdk.md
#   cmake      CMake projects with find_package(Quorl): C++ at the default standard and C++20, C alone
#   pkgconfig  a gcc host built with pkg-config
set -eu
case_name=$1
build=$2
source=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/quorl-sdk.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component libquorl >/dev/null
cmake --install "$build" --prefix "$prefix" --component libquorl-dev >/dev/null
core=$(find "$prefix" -name 'libQuorlCore.so.*' -type f | head -n 1)
libdir=$(dirname "$core")
forms=$(find "$prefix" -name 'libQuorl.so.*' -type f | head -n 1)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case $case_name in
c-host | nomem)
    gcc -std=c99 -Wall -Wextra -Werror -I"$prefix/include" -o "$work/c_host" "$source/package/capi/tests/c_host.c" \
        -ldl -lpthread
    mode=unload
    [ "$case_name" = nomem ] && mode=nomem
    "$work/c_host" $mode "$core" || fail "$mode with $core"
    if [ "$mode" = unload ] && [ -n "$forms" ]; then
        "$work/c_host" unload "$forms" || fail "unload with $forms"
    fi
    if [ "$mode" = unload ]; then
        "$work/c_host" cycles "$core" "$work" || fail "load and unload cycles with $core"
    fi
    ;;
interpose)
    # shellcheck disable=SC2086
    gcc -std=c99 -Wall -Wextra -Werror -rdynamic -I"$prefix/include" -o "$work/loading_host" \
        "$source/package/capi/tests/interposing_host.c" -ldl || fail "build"
    for library in $core $forms; do
        "$work/loading_host" "$library" || fail "loading $library"
    done
    gcc -std=c99 -Wall -Wextra -Werror -rdynamic -I"$prefix/include" -o "$work/linked_host" \
        "$source/package/capi/tests/interposing_host.c" -L"$libdir" -Wl,--no-as-needed -lQuorlCore -Wl,-rpath,"$libdir" -ldl ||
        fail "build linked"
    "$work/linked_host" || fail "linked"
    ;;
python)
    # The example exactly as the SDK's documentation shows it.
    awk '/^<!-- python-example -->/{on=1; next} on && /^```python/{next} on && /^```/{exit} on' \
        "$source/docs/sdk.md" >"$work/example.py"
    [ -s "$work/example.py" ] || fail "no example in docs/sdk.md"
    QUORL_LIBRARY=$core python3 "$work/example.py" >"$work/out.txt" || fail "python example"
    cat "$work/out.txt"
    grep -qx '壹拾贰元叁角肆分整' "$work/out.txt" || fail "amount"
    grep -qx '1023' "$work/out.txt" || fail "formula"
    grep -qx 'EZeroDivide: .*' "$work/out.txt" || fail "error"
    ;;
cmake)
    # Every installed header stands on its own with the two include folders the package gives a host, at
    # C++17, at C++20 and at the compiler's default.
    qt=$(pkg-config --cflags Qt6Widgets 2>/dev/null || true)
    for header in "$prefix"/include/quorl/*.h "$prefix"/include/quorl/*/*.h; do
        for standard in -std=c++17 -std=c++20 ""; do
            # shellcheck disable=SC2086
            echo "#include <quorl/${header#"$prefix"/include/quorl/}>" |
                g++ $standard -fsyntax-only -x c++ -I"$prefix/include" -I"$prefix/include/quorl" $qt - ||
                fail "$header does not compile on its own (${standard:-default})"
        done
    done
    # Every function they declare is exported: the core's headers by the core, the forms' by libQuorl.
    (cd "$prefix/include/quorl" && python3 "$source/package/capi/tests/exported_declarations.py" "$core" \
        "$prefix/include/quorl" $(ls ./*.h rtl/*.h remote/*.h | grep -v -e Form.h -e dkFormBase.h -e Skins.h)) ||
        fail "a declared function is not exported by the core"
    if [ -n "$forms" ]; then
        # shellcheck disable=SC2086
        (cd "$prefix/include/quorl" && python3 "$source/package/capi/tests/exported_declarations.py" "$forms" \
            "$prefix/include/quorl" ./*.h ./*/*.h -- -fPIC $qt) || fail "a declared function is not exported by libQuorl"
    fi
    version=$(sed -n 's/^#define QUORL_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/quorl/QuorlVersion.h")
    for standard in "" 20; do
        cmake -S "$source/package/capi/tests/cmake_host" -B "$work/host$standard" -G Ninja \
            -DCMAKE_PREFIX_PATH="$prefix" -DQUORL_HOST_CXX_STANDARD=$standard >"$work/configure.log" 2>&1 ||
            { cat "$work/configure.log"; fail "configure C++ ${standard:-default}"; }
        cmake --build "$work/host$standard" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
        "$work/host$standard/cmake_host" >"$work/out.txt" || fail "run"
        cat "$work/out.txt"
        printf '%s\n' '壹拾贰元叁角肆分整' host EZeroDivide "$version $version" | diff - "$work/out.txt" || fail "output"
    done
    # A project in C alone, with Qt's development files installed or not.
    cmake -S "$source/package/capi/tests/cmake_c_host" -B "$work/chost" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure C"; }
    cmake --build "$work/chost" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build C"; }
    "$work/chost/cmake_c_host" >"$work/out.txt" || fail "run C"
    printf '%s\n' 9 "3 EZeroDivide" | diff - "$work/out.txt" || fail "output C"
    ;;
pkgconfig)
    pc=$(dirname "$(find "$prefix" -name quorl.pc | head -n 1)")
    flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs quorl)
    # shellcheck disable=SC2086
    gcc -std=c99 -Wall -Wextra -Werror -o "$work/pc_host" "$source/package/capi/tests/pkgconfig_host/main.c" \
        $flags -Wl,-rpath,"$libdir" || fail "build"
    "$work/pc_host" >"$work/out.txt" || fail "run"
    cat "$work/out.txt"
    printf '%s\n' 9 "3 EZeroDivide" | diff - "$work/out.txt" || fail "output"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
