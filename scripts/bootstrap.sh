#!/usr/bin/env bash
# Installs every system package the project needs. Safe to run again.
set -euo pipefail

pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev zlib1g-dev libssl-dev
      g++-mingw-w64-i686 libz-mingw-w64-dev binutils-mingw-w64-i686
      wine wine32:i386 xvfb xauth x11-utils python3 imagemagick xdotool nsis iproute2 util-linux curl openssl
      librsvg2-bin fonts-dejavu-core libcap2-bin osslsigncode libdivsufsort-dev bsdiff xdelta3)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "bootstrap: all packages present"
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
