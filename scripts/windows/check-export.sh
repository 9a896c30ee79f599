# Veltrin.com --export from a console, as a batch file runs it: the sample labels from a folder whose name
# holds Chinese characters and a space, into another such folder, compared with the Linux export of the same
# labels (compare_exports: the same pages and sizes, the same barcodes, the ink in the same places); then a
# label that is not there: exit status 1 and the Chinese message on the console.
check_export() {
    local labels=(a-single-label b-three-labels c-picture-cache-gbk d-comma-decimals e-three-labels-gzip)
    local source=$work/标签 样本 linux=$work/linux win=$work/导出 结果
    mkdir -p "$source" "$linux" "$win"
    local veltrin label
    veltrin=$(winpath "$stage/Veltrin.com")
    for label in "${labels[@]}"; do
        cp "platform/report/tests/data/$label.fp3" "$source/"
        "$linux_build/labelviewer/Veltrin" --export png --dpi 150 "$source/$label.fp3" "$linux/$label.png" ||
            fail "the Linux export of $label"
        "$wine" "$veltrin" --export png --dpi 150 "$(winpath "$source/$label.fp3")" "$(winpath "$win/$label.png")" \
            >"$work/export.out" 2>&1 || fail "Veltrin.com --export of $label: $(cat "$work/export.out")"
    done
    "$linux_build/labelviewer/labelviewer_compare_exports" "$linux" "$win" || fail "the Windows export differs"
    pass "Veltrin.com --export png of ${#labels[@]} labels from \"标签 样本\" matches the Linux export"

    local status=0
    "$wine" "$veltrin" --export png "$(winpath "$source")\\没有.fp3" "$(winpath "$win/x.png")" \
        >"$work/missing.out" 2>&1 || status=$?
    [ $status = 1 ] || fail "a missing label exits with $status, not 1"
    grep -q '标签文件不存在' "$work/missing.out" || fail "no Chinese message: $(cat "$work/missing.out")"
    pass "a missing label: exit status 1 and 标签文件不存在 on the console"
}
