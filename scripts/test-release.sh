#!/usr/bin/env bash
# Tests the release zip as players get it: each run unpacks it into a fresh folder, adds
# the sample package Kyr.jxf, and installs into and uninstalls from a copy of the sample
# game, once with linux/kyrpatch natively and once with the 32-bit KyrShipPatch.exe under
# Wine, driven through its dialogs by the end-to-end driver of the windows-x86 build.
# Run scripts/make-release.sh first (scripts/test.sh does both).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

# The sample package, packed from samples/patch by the kyrpatch of the linux build.
make_sample_package() {
  cmake --build --preset linux --target kyrpatch >/dev/null
  build/linux/bin/kyrpatch pack samples/patch -o "$1" >/dev/null
}

version="$(sed -n 's/^project(KyrShipPatch VERSION \([0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)"
zip="$root/build/release/KyrShipPatch-$version.zip"
[ -f "$zip" ] || { echo "no release $zip: run scripts/make-release.sh" >&2; exit 1; }
work="$root/build/release-test"
rm -rf "$work"
mkdir -p "$work"
make_sample_package "$work/Kyr.jxf"

# A fresh folder with the unpacked release and Kyr.jxf in `$1`, a copy of the sample game
# in `$2`.
unpack() {
  mkdir -p "$1"
  (cd "$1" && cmake -E tar xf "$zip")
  cp "$work/Kyr.jxf" "$1/"
  cp -a samples/game "$2"
}

# Every file of the sample game holds its bytes of before in `$1` (files the patch added
# may stay).
check_game_restored() {
  local changed
  changed="$(diff -r samples/game "$1" | grep -v "^Only in $1" || true)"
  [ -z "$changed" ] || { echo "$2: the game is not as before: $changed" >&2; exit 1; }
}

# linux/kyrpatch, natively.
unpack "$work/linux" "$work/linux-game"
(
  cd "$work/linux"
  out="$(./linux/kyrpatch install --game "$work/linux-game")"
  grep -qx 'Patch Installed!' <<<"$out" || { echo "install: $out" >&2; exit 1; }
  ! diff -r "$root/samples/game" "$work/linux-game" >/dev/null || {
    echo "linux/kyrpatch install changed nothing" >&2; exit 1; }
  out="$(./linux/kyrpatch uninstall)"
  grep -qx 'Patch Uninstalled!' <<<"$out" || { echo "uninstall: $out" >&2; exit 1; }
)
check_game_restored "$work/linux-game" "linux/kyrpatch"
echo "release: linux/kyrpatch installed and uninstalled"

# KyrShipPatch.exe under Wine, through the dialog driver of the windows-x86 build.
unpack "$work/windows" "$work/windows-game"
cmake --build --preset windows-x86 --target ui_driver >/dev/null
session=build/windows-x86/wine/ui-session.sh
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
"$session" start >/dev/null
status=0
KYR_RELEASE_FOLDER="$(windows_path "$work/windows")" KYR_RELEASE_GAME="$(windows_path "$work/windows-game")" \
  "$session" run build/windows-x86/bin/ui_driver.exe --gtest_color=no --gtest_also_run_disabled_tests \
  --gtest_filter='*.DISABLED_ReleaseInstallsAndUninstalls' >"$work/windows.log" 2>&1 || status=$?
"$session" stop
if [ $status -ne 0 ] || ! grep -q '^\[       OK \] .*DISABLED_ReleaseInstallsAndUninstalls' "$work/windows.log"; then
  cat "$work/windows.log" >&2
  echo "release: KyrShipPatch.exe under Wine failed" >&2
  exit 1
fi
check_game_restored "$work/windows-game" "KyrShipPatch.exe"
echo "release: KyrShipPatch.exe (32-bit, under Wine) installed and uninstalled"
echo "release: 2 passed, 0 failed"
