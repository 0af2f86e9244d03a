#!/usr/bin/env bash
# Installs what the build, the program and its tests need on Debian 12, then the web UI's
# packages. Safe to run again: it only installs what is missing.
#
# Every step that can fail ends the script with one line naming that step and a non-zero status.
# When it installed a package, it leaves $BUILD_DIR/.reconfigure so that the next build runs the
# configuration again and finds the libraries the first configuration went without.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}

fail() {
  echo "setup: $*" >&2
  exit 1
}

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3 iproute2
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev libsqlite3-dev libbrotli-dev
  libpulse-dev libsamplerate0-dev libwebrtc-audio-processing-dev libsndfile1-dev libsoxr-dev
  libsodium-dev libcurl4-openssl-dev libsecret-1-dev libarchive-dev
  libx11-dev libxext-dev libxtst-dev libxi-dev libxfixes-dev libxdamage-dev libatspi2.0-dev libibus-1.0-dev libasio-dev libboost-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox xdotool xclip x11-utils xcompmgr trayer imagemagick dbus dbus-x11 at-spi2-core
  pulseaudio pulseaudio-utils sox espeak-ng gnome-keyring libsecret-tools libglib2.0-bin
  webkit2gtk-driver fonts-dejavu-core fonts-noto-cjk fonts-noto-core fonts-inter fonts-jetbrains-mono
  libpocketsphinx-dev pocketsphinx-en-us
  gstreamer1.0-pulseaudio
  chromium firefox-esr xfce4-terminal xterm rxvt-unicode gedit gnome-text-editor kate x11-apps
  ibus ibus-chewing
  libreoffice-writer libreoffice-gtk3
)

# Node.js: the machine's own when it has one (it may not come from Debian), else Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  PACKAGES+=(nodejs npm)
fi

# One query for the whole list: asked one package at a time it took about 10 s on every run.
# dpkg-query exits 1 when any name is unknown to dpkg, as most are on a fresh machine; what it
# printed of the known ones still counts. A package counts as installed whatever its selection
# (a held one reads "hi"): the second letter is the state.
installed=" $({ dpkg-query -W -f='${db:Status-Abbrev}|${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true; } |
  awk -F'|' '$1 ~ /^.i/ { printf "%s ", $2 }') "
missing=()
for p in "${PACKAGES[@]}"; do
  [[ $installed == *" $p "* ]] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # sudo resets the environment, so the front end is passed through env, past it.
  as_root=(env DEBIAN_FRONTEND=noninteractive)
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: these packages are missing and this user can neither install them nor use sudo." >&2
      echo "setup: run this as root, then run the command again:" >&2
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
  fi
  "${as_root[@]}" apt-get update -qq || fail "apt-get update failed (see above)"
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
    fail "apt-get install failed (see above)"
  mkdir -p "$BUILD_DIR"
  touch "$BUILD_DIR/.reconfigure"
fi

# The web UI's build tools need a Node.js within the range its package declares; an older one
# fails half-way through the build with errors that do not say why.
node_range=$(sed -n 's/.*"node": *"\([^"]*\)".*/\1/p' ui/package.json | head -n 1)
node_min=""
[[ $node_range =~ [0-9]+(\.[0-9]+)* ]] && node_min=${BASH_REMATCH[0]}
node_found=$(node -p 'process.versions.node' 2>/dev/null) || fail "Node.js does not run (node -p process.versions.node failed)"
version_at_least() { # $1 >= $2, both dotted
  [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}
upstream_version() { # "18.19.0+dfsg-6~deb12u2" -> "18.19.0"
  [[ $1 =~ ^([0-9]+:)?([0-9]+(\.[0-9]+)*) ]] && echo "${BASH_REMATCH[2]}"
}
if [ -n "$node_min" ] && ! version_at_least "$node_found" "$node_min"; then
  echo "setup: Node.js $node_found is too old for the web UI: it needs $node_range (ui/package.json)" >&2
  # Said, not done: upgrading a package the user has is theirs to decide.
  sudo_prefix="" as_root_note=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then sudo_prefix="sudo "; else as_root_note=" as root"; fi
  fi
  packaged=$(dpkg-query -W -f='${db:Status-Abbrev}|${Version}' nodejs 2>/dev/null || true)
  if [[ $packaged == ?i* ]] && [ "$(upstream_version "${packaged#*|}")" = "$node_found" ]; then
    candidate=$({ apt-cache policy nodejs 2>/dev/null || true; } | sed -n 's/^ *Candidate: *//p' | head -n 1)
    if [[ $candidate =~ ^[0-9] ]] && version_at_least "$(upstream_version "$candidate")" "$node_min"; then
      echo "setup: apt has nodejs $candidate, which will do; upgrade to it$as_root_note, then run the command again:" >&2
      echo "  ${sudo_prefix}apt-get install -y --only-upgrade nodejs" >&2
      exit 1
    fi
    echo "setup: apt has no nodejs that will do (candidate: ${candidate:-none}); if its package lists are old, refresh them$as_root_note and run the command again:" >&2
    echo "  ${sudo_prefix}apt-get update" >&2
    echo "setup: otherwise install Node.js $node_min or newer from https://nodejs.org/en/download and run the command again" >&2
    exit 1
  fi
  fail "install Node.js $node_min or newer from https://nodejs.org/en/download and run the command again"
fi

if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  (cd ui && npm ci --no-audit --no-fund) || fail "npm ci failed in ui/ (see above)"
fi
