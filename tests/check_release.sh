#!/usr/bin/env bash
# Checks a built Pelmoran.exe: the PE format of its processor, the GUI subsystem and its
# version, no symbols left in a stripped build, and imports from Windows system DLLs only, so
# that the one file runs on a bare Windows.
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
  i686) format=pei-i386 magic=010b subsystem_version=4.0 ;;
  x86_64) format=pei-x86-64 magic=020b subsystem_version=5.2 ;;
  *) fail "unknown processor $processor" ;;
esac

grep -q "file format $format\$" <<<"$headers" || fail "not $format: $(grep -m1 'file format' <<<"$headers")"
grep -Eq "^Magic[[:space:]]+$magic" <<<"$headers" || fail "optional header magic is not $magic"
grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]' <<<"$headers" || fail "not the Windows GUI subsystem"
# From subsystem 6.0 on, Windows 10 draws a padded border inside the window's outer size, and
# at 96 DPI the button no longer fits the client area that 192 by 253 leaves.
major=$(sed -n 's/^MajorSubsystemVersion[[:space:]]*//p' <<<"$headers")
minor=$(sed -n 's/^MinorSubsystemVersion[[:space:]]*//p' <<<"$headers")
[ "$major.$minor" = "$subsystem_version" ] ||
  fail "subsystem version $major.$minor, not $subsystem_version"

if [ "$expect_stripped" = stripped ]; then
  grep -q 'symbols stripped' <<<"$headers" || fail "symbols left in a stripped build"
fi

# DLLs that every Windows since 7 ships in its system folder.
system_dlls=" kernel32.dll user32.dll gdi32.dll comctl32.dll shell32.dll ole32.dll msvcrt.dll advapi32.dll "
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || fail "no import table found"
for dll in $imports; do
  [[ $system_dlls == *" $dll "* ]] || fail "imports $dll, which is no Windows system DLL"
done

echo "$exe: $format, GUI $subsystem_version, $(stat -c %s "$exe") bytes, imports: $(echo $imports)"
