#!/usr/bin/env bash
# Installs what building and testing Pelmoran needs on Debian 12 (amd64). Idempotent: asks
# apt only for what is missing. Never installs wine32:i386: /usr/bin/wine would then pick the
# 32-bit loader, which cannot run on these machines.
set -euo pipefail

packages=(
  cmake make ninja-build g++ libgtest-dev googletest clang-format clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
  binutils-mingw-w64-i686
  wine wine64 fonts-wine xvfb xdotool x11-utils imagemagick e2fsprogs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
