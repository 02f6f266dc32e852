#!/usr/bin/env bash
# The two halves of a run of the 32-bit release under emulation (scripts/wine-env.sh starts
# both and ends both):
#
#   wine32-ns.sh hold ROOT READY FIFO DIR...
#       Run as root of a new user and mount namespace. Registers qemu for i386 programs in the
#       namespace's own binfmt_misc, shows /dev, /proc, /tmp and each DIR inside ROOT at their
#       own paths, puts the chattr forwarder in place of ROOT's chattr, writes READY and waits.
#       Ended by TERM (or its parent's death), it ends every process left in the namespace, so
#       that the namespace, its mounts and its binfmt rule are gone with it.
#   wine32-ns.sh forward FIFO DIR...
#       Run outside: sets or lifts the immutable flag for each request read from FIFO, on
#       files under the DIRs only.
#   wine32-ns.sh chattr ARGS...
#       Inside ROOT, in place of chattr: hands ARGS to the forwarder.
set -euo pipefail

# The field separator of a request: no argument the tests pass holds it.
readonly separator=$'\x1f'

under_dirs() {
  local path=$1 dir
  shift
  case $path in */../* | */.. | ../* | *"$separator"*) return 1 ;; esac
  for dir in "$@"; do
    case $path in "$dir"/*) return 0 ;; esac
  done
  return 1
}

hold() {
  local root=$1 ready=$2 fifo=$3 dir
  shift 3
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  # qemu's own i386 rule. P keeps argv[0]; F opens the interpreter now, outside the root.
  printf '%s' ':pelmoran-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$root"'/usr/bin/qemu-i386:PF' \
    >/proc/sys/fs/binfmt_misc/register
  mount --rbind /dev "$root/dev"
  mount --rbind /proc "$root/proc"
  mount --rbind /sys "$root/sys"
  # --rbind: a plain bind of a folder that holds a mount is refused in a user namespace.
  mount --rbind /tmp "$root/tmp"
  for dir in "$@"; do
    [ -d "$root$dir" ] || mkdir -p "$root$dir"
    mount --rbind "$dir" "$root$dir"
  done
  mount --bind "$(readlink -f "$0")" "$root/usr/bin/chattr"
  # A /run of the namespace's own: the root is shared by every run on the machine.
  mount -t tmpfs tmpfs "$root/run"
  echo "$fifo" >"$root/run/pelmoran-chattr"

  end_namespace() {
    local own pid
    own=$(readlink /proc/$$/ns/user)
    # Its own sleep is among them; that it was killed is no news.
    exec 2>/dev/null
    for pid in /proc/[0-9]*; do
      pid=${pid#/proc/}
      [ "$pid" != $$ ] || continue
      [ "$(readlink "/proc/$pid/ns/user" 2>/dev/null)" = "$own" ] && kill -KILL "$pid" 2>/dev/null
    done
    exit 0
  }
  trap end_namespace TERM INT HUP
  echo $$ >"$ready"
  sleep infinity &
  wait
}

forward() {
  local fifo=$1 request argument
  shift
  local -a arguments
  # Opened for reading and writing, so that the read never sees the end of the file.
  exec 3<>"$fifo"
  while IFS= read -r request <&3; do
    IFS=$separator read -r -a arguments <<<"$request"
    for argument in "${arguments[@]}"; do
      case $argument in
        +i | -i | -R | -f) ;;
        *) under_dirs "$argument" "$@" || { echo "wine32-ns: refused chattr $request" >&2; continue 2; } ;;
      esac
    done
    chattr "${arguments[@]}" || true
  done
}

chattr_in_root() {
  local fifo request argument
  fifo=$(cat /run/pelmoran-chattr)
  request=
  for argument in "$@"; do
    request+=${request:+$separator}$argument
  done
  # One line, shorter than a pipe's atomic write, so requests never mix.
  printf '%s\n' "$request" >"$fifo"
}

case $(basename "$0") in
  chattr) chattr_in_root "$@" ;;
  *)
    mode=${1:-}
    shift || true
    case $mode in
      hold) hold "$@" ;;
      forward) forward "$@" ;;
      *)
        echo "usage: $0 hold ROOT READY FIFO DIR... | forward FIFO DIR..." >&2
        exit 2
        ;;
    esac
    ;;
esac
