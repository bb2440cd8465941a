#!/usr/bin/env bash
# Builds what a patch author ships, as build/release/KyrShipPatch-<version>.zip:
#   KyrShipPatch.exe, kyrpatch.exe    32-bit Windows programs (preset windows-x86)
#   linux/kyrpatch                    fully static, for any x86-64 Linux (preset linux-static)
#   linux/kyr-ship-patch              the GTK 3 program (preset linux)
#   README.txt                        for players, with CR LF line ends
#   Kyr.jxf                           only when given: scripts/make-release.sh [Kyr.jxf]
# Presets already built are reused as they are (ninja finds nothing to do); the others are
# configured and only the programs the release needs are built. The version is the one
# `kyrpatch --version` prints.
set -euo pipefail
cd "$(dirname "$0")/.."

package=""
if [ $# -gt 1 ] || { [ $# -eq 1 ] && [ ! -f "$1" ]; }; then
  echo "usage: $0 [Kyr.jxf]" >&2
  exit 2
fi
[ $# -eq 0 ] || package="$(realpath "$1")"

# Builds `targets` of `preset`, configuring it first when it has no build tree yet.
build() {
  local preset="$1"; shift
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "$@"
}

build windows-x86 KyrShipPatch kyrpatch KyrShipPatch_imports kyrpatch_imports
build linux-static kyrpatch
build linux kyr-ship-patch

static=build/linux-static/bin/kyrpatch
if ! file -L "$static" | grep -q 'statically linked'; then
  echo "$static is not statically linked: $(file -L "$static")" >&2
  exit 1
fi
version="$("$static" --version | sed -n 's/^kyrpatch //p')"
[ -n "$version" ] || { echo "no version from $static --version" >&2; exit 1; }

name="KyrShipPatch-$version"
stage="build/release/$name"
zip="build/release/$name.zip"
rm -rf "$stage" "$zip"
mkdir -p "$stage/linux"
cp build/windows-x86/bin/KyrShipPatch.exe build/windows-x86/bin/kyrpatch.exe "$stage/"
cp "$static" "$stage/linux/kyrpatch"
cp build/linux/bin/kyr-ship-patch "$stage/linux/kyr-ship-patch"
# Debug information is of no use to players.
strip --strip-debug "$stage/linux/kyrpatch" "$stage/linux/kyr-ship-patch"
[ -z "$package" ] || cp "$package" "$stage/Kyr.jxf"
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' scripts/release-readme.txt >"$stage/README.txt"

(cd "$stage" && cmake -E tar cf "../$name.zip" --format=zip -- *)
echo "$zip"
