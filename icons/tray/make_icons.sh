#!/bin/sh
# Draws the tray images (a five-bar voice mark) and writes them as plain 44 x 44 RGBA PNG files,
# then regenerates the embedded copy in src/tray/tray_images.cpp.
set -e
cd "$(dirname "$0")"
bars="roundrectangle 6,15 9,24 2,2 roundrectangle 13,10 16,29 2,2 roundrectangle 20,6 23,33 2,2 roundrectangle 27,11 30,28 2,2 roundrectangle 34,14 37,25 2,2"
draw() {
  convert -size 44x44 xc:none -fill "$1" -draw "$bars" -strip \
    -define png:exclude-chunks=all -define png:color-type=6 -define png:bit-depth=8 "PNG32:$2"
}
draw '#000000' idle-dark.png
draw '#ffffff' idle-light.png
draw '#C04730' busy.png
python3 embed.py
