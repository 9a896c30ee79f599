# The installer as IT pushes it: silent, for all users into Program Files and for one user without
# administrator rights; then the uninstaller, silent, must leave no file, no shortcut and no registry key of
# ours.
check_installer() {
    local user=${USER:-$(id -un)}
    local users=$WINEPREFIX/drive_c/users/$user
    install_round "all users" HKLM 'C:\Program Files\Quorl' "/D=C:\\Program Files\\Quorl" \
        "$WINEPREFIX/drive_c/Program Files/Quorl" "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
    install_round "the current user" HKCU "C:\\users\\$user\\AppData\\Local\\Programs\\Quorl" /CurrentUser \
        "$users/AppData/Local/Programs/Quorl" "$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
}

# install_round WHO HIVE WINDOWS_FOLDER OPTION UNIX_FOLDER UNIX_START_MENU
install_round() {
    local who=$1 hive=$2 dir=$3 option=$4 unixdir=$5 menu=$6/岚川软件
    "$wine" "$package/Quorl-$version-win64-setup.exe" /S "$option"
    "$wineserver" -w
    local staged installed
    staged=$(cd "$stage" && find . -type f | sort)
    installed=$(cd "$unixdir" && find . -type f ! -name uninstall.exe | sort)
    [ "$staged" = "$installed" ] || fail "installed files differ from the package: $(diff <(echo "$staged") <(echo "$installed"))"
    [ -f "$unixdir/uninstall.exe" ] || fail "no uninstaller"
    pass "silent install for $who: $(echo "$installed" | wc -l) files and the uninstaller in $dir"
    [ -f "$menu/标签查看器.lnk" ] && [ -f "$menu/卸载岚川软件.lnk" ] || fail "Start-menu shortcuts missing"
    pass "Start-menu shortcuts 岚川软件\\标签查看器, 卸载岚川软件 for $who"
    regq "$hive\\Software\\Classes\\.fp3" /ve | grep -q 'Quorl.LabelFile' || fail ".fp3 is not associated"
    regq "$hive\\Software\\Classes\\Quorl.LabelFile\\shell\\open\\command" /ve | grep -qF "$dir\\Veltrin.exe\" \"%1\"" ||
        fail "the .fp3 open command does not start the viewer"
    pass ".fp3 opens with Veltrin.exe for $who"
    local uninstall
    uninstall=$(regq "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorl" /v QuietUninstallString |
        sed -n 's/.*REG_SZ *//p')
    [ -n "$uninstall" ] || fail "no quiet uninstall command"

    # The quiet uninstall command as Windows' "Apps" runs it: the quoted program, then its options.
    local program=${uninstall#\"}
    program=${program%%\"*}
    # shellcheck disable=SC2086 # the options are words
    "$wine" "$program" ${uninstall#\"$program\" }
    "$wineserver" -w
    sleep 1
    "$wineserver" -w
    [ ! -e "$unixdir" ] || fail "left behind: $(cd "$unixdir" && find . | head)"
    [ ! -e "$menu" ] || fail "Start-menu folder left behind"
    local key
    for key in Software\\Classes\\.fp3 Software\\Classes\\Quorl.LabelFile \
        Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorl; do
        regq "$hive\\$key" >/dev/null && fail "registry key left behind: $hive\\$key"
    done
    pass "silent uninstall for $who removed every file, shortcut and registry key"
}
