#!/usr/bin/env bash
# Takes docs/window.png: the real program in list mode on the demo game folder, under Wine on
# an Xvfb display of its own, so that the picture does not depend on the desktop it is run on.
# With a display density other than 96 pixels per inch, docs/window-<dpi>dpi.png.
#
#   scripts/screenshot.sh [PELMORAN_EXE [DPI]]   default: build/windows-x64/Pelmoran.exe 96
set -euo pipefail
cd "$(dirname "$0")/.."

exe=${1:-build/windows-x64/Pelmoran.exe}
if [ ! -f "$exe" ]; then
  echo "screenshot: $exe is missing; build it with" >&2
  echo "  cmake --preset windows-x64 && cmake --build --preset windows-x64" >&2
  exit 1
fi
dpi=${2:-96}
output=$PWD/docs/window.png
[ "$dpi" = 96 ] || output=$PWD/docs/window-${dpi}dpi.png

unset DISPLAY
source scripts/wine-env.sh
game=$(mktemp -d)
cleanup() {
  # The prefix is the tests' too: it goes back to the density they expect.
  wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  wine_env_stop
  rm -rf "$game"
}
trap cleanup EXIT
cp demo/profile.dat "$game/profile.dat"
cp "$exe" "$game/Pelmoran.exe"
wine_env_start
if [ "$dpi" != 96 ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
fi

(cd "$game" && exec wine Pelmoran.exe >/dev/null 2>&1) &
program=$!

window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Pelmoran$' 2>/dev/null | head -n 1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "screenshot: the window did not appear" >&2
  exit 1
fi

# Painted once two pictures in a row are the same.
previous=$game/previous.png
current=$game/current.png
import -window "$window" "$previous"
for _ in $(seq 50); do
  sleep 0.1
  import -window "$window" "$current"
  cmp -s "$previous" "$current" && break
  mv "$current" "$previous"
done
mkdir -p "$(dirname "$output")"
cp "$current" "$output"

# Close it as a user would; the program then ends without touching profile.dat.
xdotool key alt+F4
for _ in $(seq 50); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
wait "$program" || true
echo "screenshot: wrote $output"
