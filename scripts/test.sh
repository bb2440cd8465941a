#!/usr/bin/env bash
# One command that does all set-up and runs every test: installs the dependencies, then
# configures, builds and tests each preset. Usage: scripts/test.sh [preset ...]
# windows-x64 and windows-x86 run their tests under Wine (the 32-bit crash and fault loops
# on a fixed sample of steps); fuzz builds the libFuzzer targets and runs each for a minute
# (scripts/fuzz.sh); release builds the release zip from the presets' programs and tests it
# (scripts/make-release.sh, scripts/test-release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux linux-asan windows-x64 windows-x86 fuzz release)

scripts/install-deps.sh

for preset in "${presets[@]}"; do
  echo "== $preset"
  if [ "$preset" = fuzz ]; then
    scripts/fuzz.sh 60
    continue
  fi
  if [ "$preset" = release ]; then
    scripts/make-release.sh
    scripts/test-release.sh
    continue
  fi
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
