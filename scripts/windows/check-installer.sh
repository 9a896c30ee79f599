# The installer as IT pushes it: silent, all users; then the uninstaller, silent, must leave no file, no
# shortcut and no registry key of ours.
check_installer() {
    local setup=$package/Quorl-$version-win64-setup.exe
    local dir='C:\Program Files\Quorl'
    local unixdir=$WINEPREFIX/drive_c/Program\ Files/Quorl
    local menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/岚川软件
    "$wine" "$setup" /S "/D=$dir"
    "$wineserver" -w
    local staged installed
    staged=$(cd "$stage" && find . -type f | sort)
    installed=$(cd "$unixdir" && find . -type f ! -name uninstall.exe | sort)
    [ "$staged" = "$installed" ] || fail "installed files differ from the package: $(diff <(echo "$staged") <(echo "$installed"))"
    [ -f "$unixdir/uninstall.exe" ] || fail "no uninstaller"
    pass "silent install: $(echo "$installed" | wc -l) files and the uninstaller in $dir"
    [ -f "$menu/标签查看器.lnk" ] && [ -f "$menu/卸载岚川软件.lnk" ] || fail "Start-menu shortcuts missing"
    pass "Start-menu shortcuts 岚川软件\\标签查看器, 卸载岚川软件"
    regq 'HKLM\Software\Classes\.fp3' /ve | grep -q 'Quorl.LabelFile' || fail ".fp3 is not associated"
    regq 'HKLM\Software\Classes\Quorl.LabelFile\shell\open\command' /ve | grep -qF "$dir\\Veltrin.exe\" \"%1\"" ||
        fail "the .fp3 open command does not start the viewer"
    pass ".fp3 opens with Veltrin.exe"
    regq 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorl' /v QuietUninstallString | grep -q '/S' ||
        fail "no quiet uninstall command"

    "$wine" "$dir\\uninstall.exe" /S
    "$wineserver" -w
    sleep 1
    "$wineserver" -w
    [ ! -e "$unixdir" ] || fail "left behind: $(cd "$unixdir" && find . | head)"
    [ ! -e "$menu" ] || fail "Start-menu folder left behind"
    for key in 'HKLM\Software\Classes\.fp3' 'HKLM\Software\Classes\Quorl.LabelFile' \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorl'; do
        regq "$key" >/dev/null && fail "registry key left behind: $key"
    done
    pass "silent uninstall removed every file, shortcut and registry key"
}
