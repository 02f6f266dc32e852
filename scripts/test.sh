#!/usr/bin/env bash
# Builds every preset and runs every suite: the native unit tests, the same tests under ASan and
# UBSan, the fuzzers (replay, then a minute each), then under Wine the release check, the unit
# tests and every end-to-end suite on the 32-bit release itself, and the same suites on the
# x86-64 build of the same sources.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== linux"
cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux

echo "== linux-asan"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan
ctest --preset linux-asan

echo "== fuzz"
bash fuzz/run.sh 60

echo "== windows-x86, the release, under Wine"
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
source scripts/wine-env.sh
trap wine_env_stop EXIT
wine_env_start
release_ran=
if wine_env_require_32bit; then
  ctest --preset windows-x86
  release_ran=1
else
  # The release's format and imports need no Wine; its tests are built but cannot run here.
  ctest --preset windows-x86 -R '^release_check$'
fi

echo "== windows-x64 under Wine"
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64
ctest --preset windows-x64

echo "== reproducible release"
bash scripts/check-reproducible.sh

if [ -z "$release_ran" ]; then
  # Never a quiet pass: a run that could not start the release says so, and fails unless the
  # caller has accepted that for this machine.
  if [ "${PELMORAN_WITHOUT_32BIT:-}" != allow ]; then
    echo "FAIL: the 32-bit release's tests did not run, since this machine runs no 32-bit code" >&2
    exit 1
  fi
  echo "NOT RUN: the 32-bit release's unit and end-to-end tests (this machine runs no 32-bit code; PELMORAN_WITHOUT_32BIT=allow)" >&2
fi
