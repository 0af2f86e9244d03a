#!/usr/bin/env bash
# Installs what the build, the program and its tests need on Debian 12, then the web UI's
# packages. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3 iproute2
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev libsqlite3-dev libbrotli-dev
  libpulse-dev libsamplerate0-dev libwebrtc-audio-processing-dev libsndfile1-dev libsoxr-dev
  libsodium-dev libcurl4-openssl-dev libsecret-1-dev libarchive-dev
  libx11-dev libxtst-dev libxi-dev libxfixes-dev libatspi2.0-dev libasio-dev libboost-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox xdotool xclip x11-utils xcompmgr imagemagick dbus dbus-x11 at-spi2-core
  pulseaudio pulseaudio-utils sox espeak-ng gnome-keyring libsecret-tools libglib2.0-bin
  webkit2gtk-driver fonts-dejavu-core fonts-noto-cjk fonts-noto-core fonts-inter fonts-jetbrains-mono
  libpocketsphinx-dev pocketsphinx-en-us
  gstreamer1.0-pulseaudio
)

# Node.js: the machine's own when it has one (it may not come from Debian), else Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  PACKAGES+=(nodejs npm)
fi

# One query for the whole list: asked one package at a time it took about 10 s on every run.
installed=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Package}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk -F'|' '$1 ~ /^ii/ { printf "%s ", $2 }') "
missing=()
for p in "${PACKAGES[@]}"; do
  [[ $installed == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  (cd ui && npm ci --no-audit --no-fund)
fi
