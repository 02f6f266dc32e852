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

take_down() {
  local area=$1
  [ -e "$area" ] || return 0
  # A test that died while a file carried chattr +i would leave a folder nobody can remove.
  chattr -R -f -i "$area" 2>/dev/null
  if mountpoint -q "$area/small-disk"; then
    umount "$area/small-disk" 2>/dev/null || umount -l "$area/small-disk"
  fi
  rm -rf "$area"
}

[ $# -eq 2 ] || usage
area=$2
case $1 in
  setup)
    take_down "$area" && mkdir -p "$area/small-disk" || exit 1
    if ! mount -t tmpfs -o "size=$small_disk_size,mode=0755" pelmoran-small-disk \
        "$area/small-disk"; then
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
