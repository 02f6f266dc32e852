#!/usr/bin/env bash
# Builds every preset and runs every suite: the native unit tests, the same tests under ASan and
# UBSan, the fuzzers (replay, then a minute each), the release checks of the 32-bit build, and
# the unit and end-to-end tests of the x64 build under Wine.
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

echo "== windows-x86 (release)"
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
ctest --preset windows-x86

echo "== windows-x64 under Wine"
source scripts/wine-env.sh
trap wine_env_stop EXIT
wine_env_start
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64
ctest --preset windows-x64

echo "== reproducible release"
bash scripts/check-reproducible.sh
