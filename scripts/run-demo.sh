#!/usr/bin/env bash
# Runs Pelmoran under Wine on a demo game folder: a copy of demo/profile.dat, the program, and a
# stand-in for the game client that records how it was started. Shows profile.dat before and
# after, and the client's record.
#
#   bash scripts/run-demo.sh                 command-line mode, preparing Aldric and Old Tom
#   bash scripts/run-demo.sh ",Mira"         command-line mode with names of your own
#   bash scripts/run-demo.sh --list          list mode: tick names in the window, "Begin game"
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
source scripts/wine-env.sh
# The release itself: natively where this machine runs 32-bit code, emulated by qemu where it
# does not; only where neither works, its x86-64 twin.
preset=windows-x86
kind=win32
way=$(wine_env_32bit_way)
case $way in
  native) echo "run-demo: running the 32-bit release under the host's 32-bit Wine" >&2 ;;
  emulated) echo "run-demo: running the 32-bit release under 32-bit Wine emulated by qemu (this kernel runs no 32-bit code)" >&2 ;;
  *)
    preset=windows-x64
    kind=win64
    echo "run-demo: the 32-bit release cannot run here; running the x86-64 build of the same sources instead" >&2
    ;;
esac
cmake --preset $preset >/dev/null
cmake --build --preset $preset --target Pelmoran vastmoore_stub

game=$PWD/build/demo-game
rm -rf "$game"
mkdir -p "$game"
cp demo/profile.dat "$game/"
cp build/$preset/Pelmoran.exe "$game/"
cp build/$preset/tests/e2e/Vastmoore.exe "$game/"
# The client's record goes beside the game folder, so it shows only what this run did.
log=$PWD/build/demo-client.log
rm -f "$log"
export PELMORAN_STUB_LOG="Z:${log//\//\\}"

if [ "${1:-}" = "--list" ]; then
  arguments=()
  if [ -z "${DISPLAY:-}" ]; then
    echo "List mode needs a display to click in, and DISPLAY is not set." >&2
    exit 1
  fi
else
  arguments=("${@:-,Aldric,Old Tom}")
fi

echo "== profile.dat before"
sed 's/\r$//' "$game/profile.dat"

trap wine_env_stop EXIT
wine_env_start $kind
echo
echo "== wine Pelmoran.exe ${arguments[*]:-(list mode)}"
(cd "$game" && wine Pelmoran.exe "${arguments[@]}")
echo "exit code: $?"

echo
echo "== profile.dat after (changed lines marked)"
diff <(sed 's/\r$//' demo/profile.dat) <(sed 's/\r$//' "$game/profile.dat") || true
echo
echo "== the game client"
# Pelmoran does not wait for the client, which may still be starting.
for i in $(seq 100); do
  [ -s "$log" ] && break
  sleep 0.1
done
if [ -s "$log" ]; then
  sed 's/\r$//' "$log"
else
  echo "not started"
fi
