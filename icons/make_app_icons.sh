#!/bin/sh
# Draws the application icons (a white microphone on a blue rounded square) with ImageMagick.
# Run from this folder. The macOS .icns is not made here: Linux packaging does not use it.
set -e
draw() {
  s=$1; out=$2
  r=$((s*22/100)); sw=$((s/16)); [ "$sw" -lt 2 ] && sw=2
  convert -size ${s}x${s} xc:none -fill '#1F6FEB' -draw "roundrectangle 0,0,$((s-1)),$((s-1)),$r,$r" \
    -fill white -draw "roundrectangle $((s*39/100)),$((s*18/100)),$((s*61/100)),$((s*58/100)),$((s*11/100)),$((s*11/100))" \
    -fill none -stroke white -strokewidth $sw -draw "arc $((s*30/100)),$((s*34/100)) $((s*70/100)),$((s*70/100)) 0,180" \
    -draw "line $((s/2)),$((s*70/100)) $((s/2)),$((s*82/100))" \
    -draw "line $((s*38/100)),$((s*82/100)) $((s*62/100)),$((s*82/100))" \
    PNG32:"$out"
}
draw 32 32x32.png
draw 128 128x128.png
draw 256 128x128@2x.png
convert 32x32.png 128x128.png 128x128@2x.png icon.ico
