# A throwaway Wine prefix that draws labels with the fonts the Linux export draws with: the CJK font and the
# Liberation fonts copied into its Fonts folder, and the font names labels use (宋体, 黑体, Arial ...)
# mapped to them, both as Windows' font substitutes and as Wine's own replacements.
make_prefix() {
    timeout 300 "$wine" wineboot -i >/dev/null 2>&1
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    mkdir -p "$fonts"
    cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc /usr/share/fonts/truetype/liberation/Liberation*.ttf \
        /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/"
    local name target
    while IFS='=' read -r name target; do
        "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$name" /t REG_SZ \
            /d "$target" /f >/dev/null 2>&1
        "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" /t REG_SZ /d "$target" /f >/dev/null 2>&1
    done <<'MAP'
宋体=WenQuanYi Micro Hei
新宋体=WenQuanYi Micro Hei
黑体=WenQuanYi Micro Hei
微软雅黑=WenQuanYi Micro Hei
SimSun=WenQuanYi Micro Hei
NSimSun=WenQuanYi Micro Hei
SimHei=WenQuanYi Micro Hei
Microsoft YaHei=WenQuanYi Micro Hei
Arial=Liberation Sans
Times New Roman=Liberation Serif
Courier New=Liberation Mono
MAP
    "$wineserver" -w
}
