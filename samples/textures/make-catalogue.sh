#!/usr/bin/env bash
# Generates the sample texture catalogue of the material generator into <folder> (normally the folder
# "texture" beside the built Sarnic): a few categories, some with Chinese names, small JPEG pictures drawn
# by ImageMagick, and texture.ini files for some of them.
#   samples/textures/make-catalogue.sh <folder>
set -euo pipefail

out=${1:?usage: make-catalogue.sh <folder>}
command -v convert >/dev/null || { echo "make-catalogue.sh: ImageMagick's convert is missing (scripts/install-deps.sh)" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"

# picture <file> <light colour> <dark colour> <pattern seed> <kind>
picture() {
    local file=$1 light=$2 dark=$3 seed=$4 kind=$5
    mkdir -p "$(dirname "$file")"
    case $kind in
    grain) # stretched noise reads as wood grain
        convert -size 24x160 xc:"$light" -seed "$seed" +noise Gaussian -colorspace Gray \
            -resize 160x160\! -colorspace sRGB +level-colors "$dark","$light" -type TrueColor -quality 85 "$file" ;;
    stone) # blurred noise: marble and granite
        convert -size 160x160 xc:gray -seed "$seed" +noise Random -colorspace Gray -blur 0x2 \
            -auto-level -colorspace sRGB +level-colors "$dark","$light" -type TrueColor -quality 85 "$file" ;;
    weave) # a checked cloth
        convert -size 160x160 pattern:checkerboard -scale 400% -crop 160x160+0+0 +repage \
            +level-colors "$dark","$light" -blur 0x0.7 -type TrueColor -quality 85 "$file" ;;
    plain) # brushed metal: a gradient with fine horizontal streaks
        convert -size 160x160 gradient:"$light"-"$dark" \( -size 160x160 xc:gray -seed "$seed" \
            +noise Gaussian -motion-blur 0x12+0 -colorspace Gray \) -compose softlight -composite \
            -type TrueColor -quality 85 "$file" ;;
    esac
}

# ini <folder> <length> <width> <alpha> [extra lines]
ini() {
    printf '[config]\r\nLength=%s\r\nWidth=%s\r\nAlpha=%s\r\n%s' "$2" "$3" "$4" "${5:-}" >"$1/texture.ini"
}

picture "$out/木纹/橡木01.jpg" '#d9b382' '#8b5a2b' 1 grain
picture "$out/木纹/胡桃木.jpg" '#8a5a3b' '#3e2415' 2 grain
picture "$out/木纹/Oak02.jpg" '#e0c090' '#a0703c' 3 grain
ini "$out/木纹" 2440 1220 100

picture "$out/Stone/大理石_白.jpg" '#f4f4f0' '#a8a8a8' 4 stone
picture "$out/Stone/Granite.JPG" '#9a9a9a' '#2a2a2a' 5 stone
ini "$out/Stone" 600 600 35

picture "$out/布艺/亚麻.jpg" '#e8dcc0' '#b8a888' 6 weave
picture "$out/布艺/格子布.jpg" '#c04040' '#f0e0d0' 7 weave
# no texture.ini: the category takes the default values

picture "$out/Metal/Brushed.jpg" '#e0e0e0' '#909090' 8 plain
ini "$out/Metal" 1200 2400 80 $'[note]\r\nby=sample\r\n'

mkdir -p "$out/空类别" # a category without pictures

echo "sample catalogue written to $out"
