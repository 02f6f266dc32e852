# Sourced by the scripts that run Windows programs under Wine. Gives them a prepared prefix of
# their own, an X display, and a wineserver kept alive for the run.
#
#   wine_env_start   prepare the prefix, start Xvfb when there is no display, keep the server up
#   wine_env_stop    end the server and the Xvfb this shell started

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

export WINEPREFIX=${PELMORAN_WINEPREFIX:-$repo_root/build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

wine_env_prepare_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    # Tests run in parallel; only one of them sets the prefix up.
    flock 9
    [ -f "$WINEPREFIX/.pelmoran-ready" ] && exit 0
    rm -rf "$WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1
    # Managed=N: without a window manager, input and closing are only reliable this way.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wineserver -w
    touch "$WINEPREFIX/.pelmoran-ready"
  ) 9>"$WINEPREFIX.lock"
}

wine_env_started_xvfb=
wine_env_start() {
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 90 140); do
      [ -e "/tmp/.X$n-lock" ] && continue
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      wine_env_started_xvfb=$!
      export DISPLAY=":$n"
      local i
      for i in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
      done
      break
    done
  fi
  wine_env_prepare_prefix
  wineserver -p
}

wine_env_stop() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [ -n "$wine_env_started_xvfb" ]; then
    kill "$wine_env_started_xvfb" 2>/dev/null || true
    wait "$wine_env_started_xvfb" 2>/dev/null || true
    wine_env_started_xvfb=
  fi
}
