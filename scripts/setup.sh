#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (run as root).
# Safe to run again: packages already present are not fetched twice.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl python3
  nlohmann-json3-dev libsqlite3-dev libre2-dev libpcre2-dev libicu-dev libcurl4-openssl-dev libssl-dev
  libbrotli-dev brotli zlib1g-dev libtag1-dev libexiv2-dev libplist-dev libasio-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev libsimdjson-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev webkit2gtk-driver
  xvfb xauth dbus-daemon openbox imagemagick xdotool x11-utils
  dosfstools fusefat acl
  rename mmv
  # media tools: HEIF reader, and the fixture makers and independent readers of the tests
  libheif-dev libheif-examples exiv2 libimage-exiftool-perl
  ffmpeg sox lame flac vorbis-tools opus-tools wavpack python3-mutagen
)

# Node.js and npm for the page: the machine's own when it has them (its
# nodejs package already carries npm), else Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  APT_PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -f ui/package-lock.json ]]; then
  if [[ ! -d ui/node_modules ]] || [[ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]]; then
    (cd ui && npm ci --no-audit --no-fund)
  fi
fi
