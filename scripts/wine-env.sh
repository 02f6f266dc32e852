# Sourced by the scripts that run Windows programs under Wine. Gives them a prepared prefix of
# their own, an X display, and a wineserver kept alive for the run.
#
#   wine_env_start   prepare the prefix, start Xvfb when there is no display, keep the server up
#   wine_env_stop    end the server and the Xvfb this shell started
#   wine_env_require_32bit   fail with one line unless the 32-bit release can run here

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

export WINEPREFIX=${PELMORAN_WINEPREFIX:-$repo_root/build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# With wine32 installed, /usr/bin/wine starts the 32-bit loader, which hands 64-bit programs on
# to wine64. Where the kernel runs no 32-bit code that loader cannot start, so the 64-bit one is
# used directly and only 64-bit programs run.
wine_env_runs_32bit=
if [ -x /usr/lib/wine/wine ] && bash "$repo_root/scripts/runs-32bit.sh"; then
  wine_env_runs_32bit=1
elif [ -x /usr/lib/wine/wine64 ]; then
  export WINELOADER=/usr/lib/wine/wine64
  wine() { /usr/lib/wine/wine64 "$@"; }
fi

wine_env_prepare_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    # Tests run in parallel; only one of them sets the prefix up.
    flock 9
    # A prefix made before wine32 was installed has no 32-bit half (its syswow64 stays empty)
    # and then starts nothing.
    if [ -f "$WINEPREFIX/.pelmoran-ready" ]; then
      [ -z "$wine_env_runs_32bit" ] || [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ] && exit 0
    fi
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
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wineserver -w
    touch "$WINEPREFIX/.pelmoran-ready"
  ) 9>"$WINEPREFIX.lock"
}

wine_env_started_xvfb=
wine_env_lock_fd=
wine_env_start() {
  if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display itself and writes its number once it accepts clients, so runs
    # started at the same moment never end up sharing one.
    local number_file n i
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    wine_env_started_xvfb=$!
    for i in $(seq 100); do
      [ -s "$number_file" ] && break
      kill -0 "$wine_env_started_xvfb" 2>/dev/null || break
      sleep 0.1
    done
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
  # Every run on this prefix holds the lock shared; the last one out ends the server.
  exec {wine_env_lock_fd}>"$WINEPREFIX.run"
  flock -s "$wine_env_lock_fd"
  # The server and the services outlive this run: they must not hold its lock. -p fails when
  # another run has already started the server, which is then kept alive anyway.
  wineserver -p 2>/dev/null {wine_env_lock_fd}>&- || true
  # Start the prefix's services now: started by a test program instead, they would outlive it
  # holding its output pipe, and ctest would wait for that pipe to close forever.
  wine wineboot </dev/null >/dev/null 2>&1 {wine_env_lock_fd}>&- || true
}

wine_env_require_32bit() {
  if [ -z "$wine_env_runs_32bit" ]; then
    bash "$repo_root/scripts/runs-32bit.sh" -v &&
      echo "wine-env: wine32:i386 is not installed (scripts/install-deps.sh), so Wine cannot run the 32-bit release" >&2
    return 1
  fi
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
  if [ -n "$wine_env_started_xvfb" ]; then
    kill "$wine_env_started_xvfb" 2>/dev/null || true
    wait "$wine_env_started_xvfb" 2>/dev/null || true
    wine_env_started_xvfb=
  fi
}
