#!/usr/bin/env bash
# Installs the dependencies, builds kyrpatch, and runs an install and an uninstall of the
# bundled sample patch on a scratch copy of the sample game, showing what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh linux
cmake --preset linux >/dev/null
cmake --build --preset linux --target kyrpatch

bin=$root/build/linux/bin
work=$root/build/sample-run
rm -rf "$work"
mkdir -p "$work/package"
cp -r samples/game "$work/game"
cp -r samples/game "$work/original"
"$bin/kyrpatch" pack samples/patch -o "$work/package/Kyr.jxf"

step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }
cd "$work/package"

step kyrpatch install --game ../game
"$bin/kyrpatch" install --game ../game

step kyrpatch status
"$bin/kyrpatch" status

step "diff -r original game   # what the install changed"
(cd "$work" && diff -r original game) || true

step kyrpatch uninstall
"$bin/kyrpatch" uninstall

step "diff -r original game   # after the uninstall"
# Every original file is back byte for byte, and the file the patch added (kyr9.dat) is
# gone: no output here means the game is the original again.
(cd "$work" && diff -r original game) || true
