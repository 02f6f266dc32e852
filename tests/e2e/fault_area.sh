#!/usr/bin/env bash
# The folder in which the end-to-end fault tests make their game folders, set up and taken
# down around them by ctest:
#   fault_area.sh setup <folder>     clear what an interrupted run left, make the folder and
#                                    mount a small tmpfs at <folder>/small-disk as a full disk
#   fault_area.sh cleanup <folder>   lift every immutable flag the tests set, unmount, remove
# Mounting needs root; where it is refused the full-disk tests skip and say why.
set -u

readonly small_disk_size=512k

usage() {
  echo "usage: $0 setup|cleanup <folder>" >&2
  exit 2
}

# Where the 32-bit release runs emulated, Wine sees the files through a mount namespace of its
# own (scripts/wine-env.sh), which no mount made out here reaches: the small disk is mounted in
# there, at the path Wine sees.
in_namespace=()
disk_prefix=
if [ -n "${PELMORAN_WINE32_NS:-}" ]; then
  in_namespace=(nsenter --target "$PELMORAN_WINE32_NS" --user --mount --)
  disk_prefix=$PELMORAN_WINE32_ROOT
fi

take_down() {
  local area=$1 disk
  [ -e "$area" ] || return 0
  # A test that died while a file carried chattr +i would leave a folder nobody can remove.
  chattr -R -f -i "$area" 2>/dev/null
  disk=$disk_prefix$area/small-disk
  if "${in_namespace[@]}" mountpoint -q "$disk"; then
    "${in_namespace[@]}" umount "$disk" 2>/dev/null || "${in_namespace[@]}" umount -l "$disk"
  fi
  rm -rf "$area"
}

[ $# -eq 2 ] || usage
area=$2
case $1 in
  setup)
    take_down "$area" && mkdir -p "$area/small-disk" || exit 1
    if ! "${in_namespace[@]}" mount -t tmpfs -o "size=$small_disk_size,mode=0755" \
        pelmoran-small-disk "$disk_prefix$area/small-disk"; then
      echo "fault_area: cannot mount a tmpfs at $area/small-disk: the full-disk tests skip" >&2
    fi
    ;;
  cleanup)
    take_down "$area"
    ;;
  *)
    usage
    ;;
esac
