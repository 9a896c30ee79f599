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
#   packages   the Debian packages cpack makes
#   windows    a MinGW cross build (arguments 4-6: C compiler, objdump, Wine): the installed layout, the
#              stripped DLL and its version resource, the C host built with quorl.pc and with find_package,
#              run under Wine beside the installed DLL
set -eu
case_name=$1
build=$2
source=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/quorl-sdk.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
for component in libquorlcore0 libquorl0 libquorl-dev; do
    cmake --install "$build" --prefix "$prefix" --component $component >/dev/null
done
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
    # C++17 and C++20 (the hosts below build at the compiler's default too).
    qt=$(pkg-config --cflags Qt6Widgets 2>/dev/null || true)
    for header in "$prefix"/include/quorl/*.h "$prefix"/include/quorl/*/*.h; do
        for standard in -std=c++17 -std=c++20; do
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
packages)
    # The Debian packages as `cpack` makes them: one per library, Qt only where the forms are, the files in
    # the multiarch folder, a shlibs range, programs that find the library under any prefix.
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/debs") >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack"; }
    multiarch=$(gcc -print-multiarch)
    deb() { find "$work/debs" -maxdepth 1 -name "$1_*.deb" | head -n 1; }
    for name in libquorlcore0 libquorl-dev quorl-programs; do
        [ -n "$(deb $name)" ] || fail "no package $name: $(ls "$work/debs")"
    done
    core_deb=$(deb libquorlcore0)
    dpkg-deb -c "$core_deb" | grep -q "\./usr/lib/$multiarch/libQuorlCore\.so\.0\." || fail "libQuorlCore not in /usr/lib/$multiarch"
    dpkg-deb -c "$core_deb" | grep -q "libQuorl\.so" && fail "libquorlcore0 holds the forms' library"
    dpkg-deb -f "$core_deb" Depends | grep -qi -e qt6 -e xcb && fail "libquorlcore0 pulls in Qt: $(dpkg-deb -f "$core_deb" Depends)"
    mkdir "$work/control"
    dpkg-deb -e "$core_deb" "$work/control"
    grep -qx "libQuorlCore 0 libquorlcore0 (>= [0-9.]*)" "$work/control/shlibs" || fail "shlibs: $(cat "$work/control/shlibs")"
    if [ -n "$forms" ]; then
        [ -n "$(deb libquorl0)" ] || fail "no package libquorl0"
        dpkg-deb -c "$(deb libquorl0)" | grep -q "/usr/lib/$multiarch/libQuorl\.so\.0\." || fail "libQuorl not in libquorl0"
    fi
    dpkg-deb -f "$(deb libquorl-dev)" Depends | grep -q libquorlcore0 || fail "libquorl-dev does not depend on the core"
    dpkg-deb -f "$(deb quorl-programs)" Depends | grep -q "libquorlcore0 (" || fail "the programs' dependency"
    dpkg-deb -x "$(deb quorl-programs)" "$work/programs"
    readelf -d "$work/programs/usr/bin/QuorlHost" | grep -q "RUNPATH.*\[\$ORIGIN/\.\./lib/$multiarch\]" ||
        fail "QuorlHost's RUNPATH: $(readelf -d "$work/programs/usr/bin/QuorlHost" | grep -i path)"
    # Hardening where packages are built (any build type but Debug).
    if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Debug$' "$build/CMakeCache.txt"; then
        dpkg-deb -x "$core_deb" "$work/core"
        library=$(find "$work/core" -name 'libQuorlCore.so.*' -type f)
        readelf -d "$library" | grep -q BIND_NOW || fail "not bound at start"
        readelf -l "$library" | grep -q GNU_RELRO || fail "no read-only relocations"
        nm -D "$library" | grep -q -e __stack_chk_fail -e __memcpy_chk || fail "no stack protector nor checked routines"
    fi
    ;;
windows)
    cc=$4
    objdump=$5
    wine=$6
    for file in bin/QuorlCore.dll lib/libQuorlCore.dll.a include/quorl/quorl.h include/quorl/QuorlVersion.h \
        lib/cmake/Quorl/QuorlConfig.cmake lib/cmake/Quorl/QuorlCoreTargets.cmake lib/pkgconfig/quorl.pc; do
        [ -f "$prefix/$file" ] || fail "$file not installed: $(cd "$prefix" && find . -type f | sort)"
    done
    dll=$prefix/bin/QuorlCore.dll
    "$objdump" -t "$dll" | grep -q 'no symbols' || fail "the installed DLL keeps its symbol table"
    "$objdump" -h "$dll" | grep -q '\.debug' && fail "the installed DLL keeps debug sections"

    # The version resource: file version and product name, in Chinese and in English (UTF-16 inside the DLL).
    version=$(sed -n 's/^#define QUORL_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/quorl/QuorlVersion.h")
    python3 - "$dll" "$version" <<'PY' || fail "version resource"
import sys
data = open(sys.argv[1], "rb").read()
for text in ("FileVersion", sys.argv[2], "Quorl 板式家具生产管理", "Quorl panel-furniture production management",
             "QuorlCore.dll"):
    if text.encode("utf-16-le") not in data:
        sys.exit("missing in the version resource: " + text)
for block in ("080404B0", "040904B0"):
    if block.encode("utf-16-le") not in data:
        sys.exit("no string table " + block)
PY

    # The C host, compiled and linked with the flags of the installed quorl.pc and nothing from the build tree.
    flags=$(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH='' pkg-config --cflags --libs quorl)
    # shellcheck disable=SC2086
    "$cc" -std=c99 -Wall -Wextra -Werror -o "$prefix/bin/pc_host.exe" \
        "$source/package/capi/tests/pkgconfig_host/main.c" $flags || fail "build the host"
    (cd "$prefix/bin" && "$wine" ./pc_host.exe) >"$work/out.txt" || fail "run the host: $(cat "$work/out.txt")"
    tr -d '\r' <"$work/out.txt" >"$work/out-lf.txt"
    cat "$work/out-lf.txt"
    printf '%s\n' 9 "3 EZeroDivide" | diff - "$work/out-lf.txt" || fail "output"
    # The same host the CMake way: find_package(Quorl COMPONENTS Core) in the installed prefix, cross-built.
    cmake -S "$source/package/capi/tests/cmake_c_host" -B "$work/chost" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" -DQuorl_DIR="$prefix/lib/cmake/Quorl" \
        >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure the CMake host"; }
    cmake --build "$work/chost" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build the CMake host"; }
    cp "$work/chost/cmake_c_host.exe" "$prefix/bin/"
    (cd "$prefix/bin" && "$wine" ./cmake_c_host.exe) | tr -d '\r' >"$work/out.txt" || fail "run the CMake host"
    printf '%s\n' 9 "3 EZeroDivide" | diff - "$work/out.txt" || fail "output of the CMake host"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
