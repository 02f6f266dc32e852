# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine. Gives them a prepared prefix of
# their own, an X display, and a wineserver kept alive for the run.
#
#   wine_env_start [win64|win32]   prepare the prefix for x86-64 programs (the default) or for
#                                  the 32-bit release, start Xvfb when there is no display, keep
#                                  the server up; fails with one line where 32-bit cannot run
#   wine_env_stop                  end the server, the Xvfb and the namespace this shell started
#   wine ARGS...                   Wine of the started kind
#
# x86-64 programs run under the host's Wine. The 32-bit release runs under the host's wine32
# where the kernel runs 32-bit code. Elsewhere it runs under Debian's 32-bit Wine emulated by
# qemu, in the root scripts/wine32-root.sh makes, entered through one user and mount namespace
# per run (scripts/wine32-ns.sh): every Wine process of the run must share it, since the
# wineserver reads other processes' memory and signals their threads.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# How this machine runs the 32-bit release: native, emulated, or not at all (empty).
wine_env_32bit_way() {
  if [ -x /usr/lib/wine/wine ] && bash "$repo_root/scripts/runs-32bit.sh"; then
    echo native
  elif [ -f "$(bash "$repo_root/scripts/wine32-root.sh" --path)/.pelmoran-root" ] &&
    bash "$repo_root/scripts/wine32-root.sh" --can-enter; then
    echo emulated
  fi
}

# The kind of programs the started environment runs, and how.
wine_env_kind=win64
wine_env_emulated_root=

wine_env_use_host_wine64() {
  # With wine32 installed, /usr/bin/wine starts the 32-bit loader, which hands 64-bit programs
  # on to wine64; where the kernel runs no 32-bit code that loader cannot start.
  if [ -x /usr/lib/wine/wine64 ] && ! bash "$repo_root/scripts/runs-32bit.sh"; then
    export WINELOADER=/usr/lib/wine/wine64
    wine() { /usr/lib/wine/wine64 "$@"; }
  else
    unset -f wine
  fi
  unset -f wineserver
}

# wine_env_in_root [--exec] COMMAND...: runs a command of the emulated root inside the run's
# namespace, in the current folder; with --exec in place of the calling shell.
wine_env_in_root() {
  local how=()
  if [ "${1:-}" = --exec ]; then
    how=(exec)
    shift
  fi
  "${how[@]}" nsenter --target "$PELMORAN_WINE32_NS" --user --mount -- \
    chroot "$wine_env_emulated_root" /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' \
    "$PWD" "$@"
}

wine_env_use_emulated_wine() {
  wine_env_emulated_root=$PELMORAN_WINE32_ROOT
  wine() { wine_env_in_root wine "$@"; }
  wineserver() { wine_env_in_root wineserver "$@"; }
}

# Picks the prefix and the Wine for a kind; a run started by a parent (PELMORAN_WINE_KIND) is
# joined as it is.
wine_env_select() {
  wine_env_kind=$1
  if [ "$wine_env_kind" = win32 ]; then
    export WINEPREFIX=${PELMORAN_WINEPREFIX_WIN32:-$repo_root/build/wine-prefix-win32}
    export WINEARCH=win32
  else
    export WINEPREFIX=${PELMORAN_WINEPREFIX:-$repo_root/build/wine-prefix}
    unset WINEARCH
  fi
  if [ "$wine_env_kind" = win32 ] && [ -n "${PELMORAN_WINE32_NS:-}" ]; then
    wine_env_use_emulated_wine
  else
    wine_env_use_host_wine64
  fi
}
wine_env_select "${PELMORAN_WINE_KIND:-win64}"

wine_env_prepare_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    # Tests run in parallel; only one of them sets the prefix up.
    flock 9
    [ -f "$WINEPREFIX/.pelmoran-ready" ] && exit 0
    # Now and then a first wineboot dies half-way on a loaded machine; a new prefix then works.
    local attempt booted=
    for attempt in 1 2 3; do
      rm -rf "$WINEPREFIX"
      if wine wineboot -i >"$WINEPREFIX.boot.log" 2>&1; then
        booted=1
        break
      fi
      echo "wine-env: wineboot failed (attempt $attempt); its last words:" >&2
      tail -n 5 "$WINEPREFIX.boot.log" >&2
      wineserver -k 2>/dev/null || true
      wineserver -w 2>/dev/null || true
    done
    [ -n "$booted" ] || { echo "wine-env: wineboot failed" >&2; exit 1; }
    # Managed=N: without a window manager, input and closing are only reliable this way.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    cp "$wine_env_emulated_root"/usr/share/wine/fonts/*.ttf \
      "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wineserver -w
    touch "$WINEPREFIX/.pelmoran-ready"
  ) 9>"$WINEPREFIX.lock"
}

# Waits until FILE holds something, for as long as PID lives and at most TENTHS tenths of a
# second; true when it does.
wine_env_wait_for() {
  local file=$1 pid=$2 tenths=$3 _
  for _ in $(seq "$tenths"); do
    [ -s "$file" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$file" ]
}

wine_env_started_xvfb=
wine_env_lock_fd=
wine_env_holder=
wine_env_forwarder=
wine_env_run_dir=

# Enters the emulated root: one namespace for the whole run, held by scripts/wine32-ns.sh,
# with the repository, /tmp (X's socket, the wineserver's) and the prefix's folder seen at
# their own paths.
wine_env_enter_root() {
  local root ready
  root=$(bash "$repo_root/scripts/wine32-root.sh" --path)
  wine_env_run_dir=$(mktemp -d /tmp/pelmoran-wine32.XXXXXX)
  ready=$wine_env_run_dir/ready
  # chattr +i needs a capability no user namespace grants: the tests' requests go to a
  # forwarder out here, which sets the flag on files of this run's folders only.
  mkfifo "$wine_env_run_dir/chattr"
  setpriv --pdeathsig KILL -- bash "$repo_root/scripts/wine32-ns.sh" forward \
    "$wine_env_run_dir/chattr" "$repo_root" "$(dirname "$WINEPREFIX")" /tmp &
  wine_env_forwarder=$!
  unshare --user --map-root-user --mount --propagation private -- \
    setpriv --pdeathsig TERM -- bash "$repo_root/scripts/wine32-ns.sh" hold "$root" "$ready" \
    "$wine_env_run_dir/chattr" "$repo_root" "$(dirname "$WINEPREFIX")" &
  wine_env_holder=$!
  if ! wine_env_wait_for "$ready" "$wine_env_holder" 300; then
    echo "wine-env: could not enter the 32-bit Wine root $root" >&2
    return 1
  fi
  export PELMORAN_WINE32_NS=$wine_env_holder PELMORAN_WINE32_ROOT=$root
  wine_env_use_emulated_wine
}

wine_env_start() {
  local kind=${1:-win64}
  if [ "$kind" = win32 ]; then
    case $(wine_env_32bit_way) in
      native) wine_env_select win32 ;;
      emulated)
        wine_env_select win32
        wine_env_enter_root || { wine_env_stop; return 1; }
        echo "wine-env: running the 32-bit release under Wine emulated by qemu" >&2
        ;;
      *)
        bash "$repo_root/scripts/runs-32bit.sh" -v
        echo "wine-env: and no 32-bit Wine root to emulate it (scripts/wine32-root.sh needs mmdebstrap; entering it needs user namespaces with binfmt_misc, Linux 6.7 or later), so the 32-bit release cannot run here" >&2
        return 1
        ;;
    esac
  else
    wine_env_select win64
  fi
  export PELMORAN_WINE_KIND=$wine_env_kind
  if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display itself and writes its number once it accepts clients, so runs
    # started at the same moment never end up sharing one.
    local number_file n
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    wine_env_started_xvfb=$!
    wine_env_wait_for "$number_file" "$wine_env_started_xvfb" 100 || true
    n=$(cat "$number_file")
    rm -f "$number_file"
    if [ -z "$n" ]; then
      echo "wine-env: Xvfb did not start" >&2
      wine_env_stop
      return 1
    fi
    export DISPLAY=":$n"
  fi
  wine_env_prepare_prefix || return 1
  # Every run on this prefix holds the lock shared; the last one out ends the server. A run in
  # the emulated root holds it alone: a process of another namespace could not be served by
  # this run's wineserver.
  exec {wine_env_lock_fd}>"$WINEPREFIX.run"
  if [ -n "$wine_env_emulated_root" ]; then
    flock -x "$wine_env_lock_fd"
  else
    flock -s "$wine_env_lock_fd"
  fi
  # The server and the services outlive this run: they must not hold its lock. -p fails when
  # another run has already started the server, which is then kept alive anyway.
  wineserver -p 2>/dev/null {wine_env_lock_fd}>&- || true
  # Start the prefix's services now: started by a test program instead, they would outlive it
  # holding its output pipe, and ctest would wait for that pipe to close forever.
  wine wineboot </dev/null >/dev/null 2>&1 {wine_env_lock_fd}>&- || true
}

# True when a parent has started the environment of this kind and it can be joined.
wine_env_joinable() {
  [ -n "${DISPLAY:-}" ] && [ -f "$WINEPREFIX/.pelmoran-ready" ] &&
    { [ "$wine_env_kind" != win32 ] || [ -z "${PELMORAN_WINE32_NS:-}" ] ||
      kill -0 "$PELMORAN_WINE32_NS" 2>/dev/null; }
}

wine_env_stop() {
  if [ -n "$wine_env_lock_fd" ]; then
    if flock -xn "$wine_env_lock_fd"; then
      wineserver -k 2>/dev/null || true
      wineserver -w 2>/dev/null || true
    fi
    exec {wine_env_lock_fd}>&-
    wine_env_lock_fd=
  fi
  # The holder ends every process left in the namespace; the namespace, its mounts and its
  # binfmt rule go with the last of them.
  local pid
  for pid in $wine_env_holder $wine_env_forwarder $wine_env_started_xvfb; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -z "$wine_env_started_xvfb" ] || unset DISPLAY
  if [ -n "$wine_env_holder" ]; then
    unset PELMORAN_WINE32_NS PELMORAN_WINE32_ROOT
    wine_env_emulated_root=
  fi
  wine_env_holder='' wine_env_forwarder='' wine_env_started_xvfb=''
  if [ -n "$wine_env_run_dir" ]; then
    rm -rf "$wine_env_run_dir"
    wine_env_run_dir=
  fi
  unset PELMORAN_WINE_KIND
  wine_env_select win64
}
