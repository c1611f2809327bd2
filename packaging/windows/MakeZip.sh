#!/bin/bash
# Makes the Windows zip from a Windows build: a stripped updater.exe, the
# licence and the third-party licences, a trusted-keys example and the text on shipping and starting it,
# in one folder named after the version. Prints the zip's path.
#   MakeZip.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:?usage: MakeZip.sh BUILD_DIR OUT_DIR}
out=${2:?usage: MakeZip.sh BUILD_DIR OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "MakeZip.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
name=updater-$version-windows-x64

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
x86_64-w64-mingw32-strip -o "$stage/$name/updater.exe" "$build/bin/updater.exe"
# Windows' own line ends, for Notepad.
sed 's/$/\r/' "$root/LICENSE" > "$stage/$name/LICENSE.txt"
# The licences of what updater.exe holds, as the Debian package gives them.
sed 's/$/\r/' "$root/packaging/copyright/updater" > "$stage/$name/COPYRIGHT.txt"
sed 's/$/\r/' "$here/README.txt" > "$stage/$name/README.txt"
sed 's/$/\r/' "$here/trusted-keys.example" > "$stage/$name/trusted-keys.example"

mkdir -p "$out"
zip=$(cd "$out" && pwd)/$name.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "$name")
echo "$zip"
