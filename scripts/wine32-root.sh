#!/usr/bin/env bash
# Makes the Debian root in which the 32-bit release runs on a kernel that runs no 32-bit code:
# Debian's 32-bit Wine loader, emulated by qemu user mode (10 or later; bookworm's 7.2 hangs in
# wineboot). scripts/wine-env.sh enters it through a user namespace of its own. Idempotent: a
# finished root is reused; one that an interrupted run left half-made is made anew.
#
#   wine32-root.sh          make the root unless it is there
#   wine32-root.sh --path        print where it lives
#   wine32-root.sh --can-enter   succeed where a user namespace can have binfmt_misc of its own
#                                (Linux 6.7 and later), which entering the root needs
#
# One root serves every clone on the machine (CI clones afresh each time), so it lives outside
# them: PELMORAN_WINE32_ROOT, by default /var/cache/pelmoran/wine32-trixie. About 3 GB. It is made
# from the Debian archive that apt's sources name, or from PELMORAN_DEBIAN_ARCHIVE where set.
set -euo pipefail

readonly suite=trixie
root=${PELMORAN_WINE32_ROOT:-/var/cache/pelmoran/wine32-$suite}
# The marker names what the root was made with, so that a change here makes it anew.
readonly recipe="suite=$suite packages=wine,wine64,wine32:i386,qemu-user-static,fonts-wine,locales,e2fsprogs locale=ja_JP.UTF-8 v1"

if [ "${1:-}" = --path ]; then
  echo "$root"
  exit 0
fi
if [ "${1:-}" = --can-enter ]; then
  exec unshare --user --map-root-user --mount \
    sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc' 2>/dev/null
fi

if [ -f "$root/.pelmoran-root" ] && [ "$(cat "$root/.pelmoran-root")" = "$recipe" ]; then
  exit 0
fi

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo

# The Debian archive apt already uses here, so that a machine behind a mirror keeps to it: the
# first URI ending in /debian in apt's sources, in either format. None is written in here.
debian_archive_of_apt() {
  local lists=() file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && lists+=("$file")
  done
  local sources=()
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && sources+=("$file")
  done
  {
    # One-line format: deb [options] URI suite components
    [ ${#lists[@]} -eq 0 ] || awk '$1 == "deb" {
        for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/ && $i !~ /=/) { print $i; break }
      }' "${lists[@]}"
    # deb822 format: URIs: one or more, on one line
    [ ${#sources[@]} -eq 0 ] || awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' \
      "${sources[@]}"
  } | sed -n 's|^\(https\?://.*/debian\)/\?$|\1|p' | head -n 1
}

mirror=${PELMORAN_DEBIAN_ARCHIVE:-}
from="the Debian archive PELMORAN_DEBIAN_ARCHIVE names"
if [ -z "$mirror" ]; then
  mirror=$(debian_archive_of_apt)
  from="the Debian archive apt uses"
fi
if [ -z "$mirror" ]; then
  echo "wine32-root.sh: apt's sources name no Debian archive (a URI ending in /debian); set PELMORAN_DEBIAN_ARCHIVE to the one to make the root from" >&2
  exit 1
fi

echo "Making the 32-bit Wine root in $root from $from ($suite; a few minutes, about 3 GB)"
partial=$root.partial
# An interrupted mmdebstrap can leave /dev, /proc and /sys mounted inside what it made: lift
# them before anything is removed, and never remove across a file system's edge.
for folder in "$partial" "$root"; do
  findmnt -rno TARGET | { grep -F "$folder/" || true; } | sort -r | while read -r mount_point; do
    $sudo umount -l "$mount_point" || true
  done
  $sudo rm -rf --one-file-system "$folder"
done
$sudo mkdir -p "$(dirname "$root")"
# Code page 932 tests need the Japanese locale on the Linux side of Wine too; e2fsprogs gives
# the chattr in whose place the runner puts its forwarder (scripts/wine32-ns.sh).
$sudo mmdebstrap --quiet --variant=apt --architectures=amd64,i386 \
  --aptopt='APT::Install-Recommends "false"' \
  --include=wine,wine64,wine32:i386,qemu-user-static,fonts-wine,locales,e2fsprogs \
  --customize-hook='echo "ja_JP.UTF-8 UTF-8" >"$1/etc/locale.gen"' \
  --customize-hook='chroot "$1" locale-gen >/dev/null' \
  --customize-hook='chroot "$1" apt-get clean' \
  "$suite" "$partial" "$mirror"
# Only a whole root gets the marker, and only then takes the final name.
echo "$recipe" | $sudo tee "$partial/.pelmoran-root" >/dev/null
$sudo mv "$partial" "$root"
echo "32-bit Wine root ready: $(du -sh "$root" 2>/dev/null | cut -f1)"
