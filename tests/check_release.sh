#!/usr/bin/env bash
# Checks a built Pelmoran.exe: the PE format of its processor, the GUI subsystem, no symbols
# left in a stripped build, a manifest without an execution level, and imports from Windows
# system DLLs only, so that the one file runs on a bare Windows.
#
#   check_release.sh EXE PROCESSOR [stripped]     PROCESSOR: i686 or x86_64
set -euo pipefail

exe=$1
processor=$2
expect_stripped=${3:-}
objdump=${OBJDUMP:-objdump}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -f "$exe" ] || fail "$exe does not exist"
headers=$("$objdump" -p "$exe") || fail "objdump cannot read $exe"

case $processor in
  i686) format=pei-i386 magic=010b ;;
  x86_64) format=pei-x86-64 magic=020b ;;
  *) fail "unknown processor $processor" ;;
esac

grep -q "file format $format\$" <<<"$headers" || fail "not $format: $(grep -m1 'file format' <<<"$headers")"
grep -Eq "^Magic[[:space:]]+$magic" <<<"$headers" || fail "optional header magic is not $magic"
grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]' <<<"$headers" || fail "not the Windows GUI subsystem"

if [ "$expect_stripped" = stripped ]; then
  grep -q 'symbols stripped' <<<"$headers" || fail "symbols left in a stripped build"
fi

# The manifest Windows reads from the executable's resources (one per line as strings prints
# it, so a default manifest of the toolchain linked beside ours would show here as well).
manifest=$(strings -n 6 "$exe" | sed -n '/<assembly/,/<\/assembly>/p')
[ -n "$manifest" ] || fail "no manifest embedded"
for entry in Microsoft.Windows.Common-Controls dpiAwareness supportedOS; do
  grep -q "$entry" <<<"$manifest" || fail "the manifest lacks $entry"
done
# No trustInfo: without it Windows redirects Program Files to the VirtualStore, as for the client.
if grep -Eq 'trustInfo|requestedExecutionLevel' <<<"$manifest"; then
  fail "the manifest declares an execution level (trustInfo), which turns the VirtualStore redirection off"
fi

# DLLs that every Windows since 7 ships in its system folder.
system_dlls=" kernel32.dll user32.dll gdi32.dll comctl32.dll shell32.dll ole32.dll msvcrt.dll advapi32.dll "
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || fail "no import table found"
for dll in $imports; do
  [[ $system_dlls == *" $dll "* ]] || fail "imports $dll, which is no Windows system DLL"
done

echo "$exe: $format, GUI, manifest without trustInfo, $(stat -c %s "$exe") bytes, imports: $(echo $imports)"
