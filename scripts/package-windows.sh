#!/usr/bin/env bash
# Builds the Windows installer and the portable ZIP of the desktop programs into build/windows-package/:
#   Quorl-<version>-win64-setup.exe     NSIS installer (all users or per user; /S silent, /D=folder)
#   Quorl-<version>-win64-portable.zip  the same files to unpack anywhere
# Builds what is missing first: Qt for Windows (scripts/build-qt-windows.sh, once per machine) and the
# programs (build/windows-gui, cross-built with MinGW-w64). Every module's imports are checked: each DLL it
# needs is either shipped beside it or part of Windows.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUORL_WINDOWS_BUILD:-build/windows-gui}
out=build/windows-package
jobs=${QUORL_WINDOWS_JOBS:-2}
triple=x86_64-w64-mingw32

bash scripts/build-qt-windows.sh >/dev/null
qt=$(bash scripts/build-qt-windows.sh --print-prefix)

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-gui.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target Quorl Veltrin VeltrinConsole

version=$(sed -n 's/^project(Quorl VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=Quorl-$version
stage=$out/$name
rm -rf "$stage"
mkdir -p "$stage"/{platforms,styles,imageformats,translations,sdk/include/quorl,sdk/lib}

# The programs and the library, without their symbol tables.
cp "$build/labelviewer/Veltrin.exe" "$build/labelviewer/Veltrin.com" "$build/package/Quorl.dll" "$stage/"
"$triple-strip" --strip-unneeded "$stage/Veltrin.exe" "$stage/Veltrin.com" "$stage/Quorl.dll"
# For host developers: the C interface and the import library of Quorl.dll.
cp package/capi/quorl.h "$stage/sdk/include/quorl/"
cp "$build/package/libQuorl.dll.a" "$stage/sdk/lib/"
# Qt: the modules, the Windows platform and style, the picture formats labels hold, and the toolkit's own
# texts in Chinese (its dialogs' buttons), which qt.conf points it to.
for m in Core Gui Widgets PrintSupport; do cp "$qt/bin/Qt6$m.dll" "$stage/"; done
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
for f in qjpeg qgif qico; do cp "$qt/plugins/imageformats/$f.dll" "$stage/imageformats/"; done
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
printf '[Paths]\nPrefix=.\nPlugins=.\nTranslations=translations\n' >"$stage/qt.conf"
# Qt's modules were built against MinGW's shared run-time; our own modules carry it inside.
gccdir=$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")
for f in libstdc++-6.dll libgcc_s_seh-1.dll; do cp "$gccdir/$f" "$stage/"; done
cp "/usr/$triple/lib/libwinpthread-1.dll" "$stage/"

# Every import must be shipped or be Windows' own.
system_dlls=" kernel32.dll user32.dll gdi32.dll shell32.dll ole32.dll oleaut32.dll advapi32.dll comdlg32.dll
 winspool.drv ws2_32.dll msvcrt.dll imm32.dll winmm.dll version.dll dwmapi.dll uxtheme.dll d3d9.dll dxgi.dll
 d3d11.dll d2d1.dll dwrite.dll opengl32.dll setupapi.dll wininet.dll netapi32.dll userenv.dll mpr.dll
 shlwapi.dll authz.dll crypt32.dll secur32.dll rpcrt4.dll comctl32.dll bcrypt.dll wtsapi32.dll shcore.dll "
bad=0
while IFS= read -r -d '' module; do
    for dll in $("$triple-objdump" -p "$module" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
        case "$system_dlls" in *" $dll "*) continue ;; esac
        [[ $dll == api-ms-win-* ]] && continue
        if ! find "$stage" -maxdepth 1 -iname "$dll" | grep -q .; then
            echo "package-windows: ${module#$stage/} imports $dll, which is neither shipped nor part of Windows" >&2
            bad=1
        fi
    done
done < <(find "$stage" \( -name '*.dll' -o -name '*.exe' -o -name '*.com' \) -print0)
[ $bad = 0 ] || exit 1

rm -f "$out/$name-win64-portable.zip" "$out/$name-win64-setup.exe"
(cd "$out" && zip -qr9 "$name-win64-portable.zip" "$name")
# The installer lists the files it installs and removes, one by one, from the staged folder.
python3 scripts/windows/nsis-file-lists.py "$stage" "$out/files-install.nsh" "$out/files-uninstall.nsh"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$(realpath "$stage")" \
    -DLISTS="$(realpath "$out")" -DOUTFILE="$(realpath "$out")/$name-win64-setup.exe" scripts/windows/Quorl.nsi
ls -l "$out/$name-win64-setup.exe" "$out/$name-win64-portable.zip"
