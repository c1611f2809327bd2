#!/bin/bash
# Makes the Windows zip from a Windows build, checks what it holds, and runs
# the updater.exe it holds under Wine, with the example keys file put in
# place as a vendor would, started by the README's C++ product.
#   WindowsPackageTest.sh BUILD_DIR      (WINE names Wine's program)
set -euo pipefail
build=${1:?usage: WindowsPackageTest.sh BUILD_DIR}
wine=${WINE:-wine}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/ShellTestHelpers.sh"
make_work

zip=$("$root/packaging/windows/MakeZip.sh" "$build" "$work/out")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=updater-$version-windows-x64
[ "$(basename "$zip")" = "$name.zip" ] || fail "the zip is named $(basename "$zip")"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
got=$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')
expected="./$name/COPYRIGHT.txt ./$name/LICENSE.txt ./$name/README.txt ./$name/trusted-keys.example ./$name/updater.exe "
[ "$got" = "$expected" ] || fail "the zip holds: $got; expected: $expected"
folder=$work/unpacked/$name

x86_64-w64-mingw32-nm "$folder/updater.exe" 2>&1 | grep -q "no symbols" || fail "updater.exe is not stripped"
[ "$(tr -d '\r' < "$folder/LICENSE.txt")" = "$(cat "$root/LICENSE")" ] || fail "LICENSE.txt is not the licence"
[ "$(tr -d '\r' < "$folder/COPYRIGHT.txt")" = "$(cat "$root/packaging/copyright/updater")" ] ||
  fail "COPYRIGHT.txt is not the updater's copyright file"
grep -q $'\r$' "$folder/README.txt" || fail "README.txt has no Windows line ends"

# Into files, not pipes: the services Wine starts with a prefix hold a
# pipe open for as long as the prefix's server runs.
"$wine" "$folder/updater.exe" --version > "$work/version.txt" || fail "updater.exe --version ended with $?"
[ "$(tr -d '\r' < "$work/version.txt")" = "Updater $version" ] || fail "updater.exe --version: $(cat "$work/version.txt")"
# The example, put in place, is a keys file the updater reads: the run gets
# as far as the (absent) server.
mv "$folder/trusted-keys.example" "$folder/trusted-keys"
status=0
"$wine" "$folder/updater.exe" --product-sku DEMO-1 --check --server 127.0.0.1:9 > "$work/out.txt" 2> "$work/err.txt" ||
  status=$?
[ "$status" -eq 1 ] || fail "updater.exe --check against no server ended with $status"
grep -q "trusted-keys" "$work/err.txt" && fail "the example keys file is refused: $(cat "$work/err.txt")"
grep -q "cannot reach the resources server" "$work/err.txt" || fail "unexpected error: $(cat "$work/err.txt")"

# The README's C++ product, built for Windows, in a folder with a blank as
# under "Program Files": it starts updater.exe beside it, which cannot reach
# its server and, with --relaunch-on-failure, starts the product again with
# its arguments.
product="$work/Program Files/Product"
mkdir -p "$product"
cp "$folder/updater.exe" "$folder/trusted-keys" "$product/"
bash "$here/ReadmeSnippet.sh" "$root/README.md" product.cpp |
  sed 's|https://updates.example.com|127.0.0.1:9|' > "$work/product.cpp"
x86_64-w64-mingw32-g++ -std=c++17 -Wall -Werror -static -o "$product/product.exe" "$work/product.cpp" -lshell32 ||
  fail "product.cpp does not build for Windows"
"$wine" "$product/product.exe" one "two words" > "$work/product.txt" 2>&1 || fail "product.exe ended with $?"
expected="product: the update ended failed
product 1.0 runs with 2 arguments"
[ "$(product_lines "$work/product.txt")" = "$expected" ] || fail "product.exe said: $(cat "$work/product.txt")"
echo "Windows package checked: $(basename "$zip")"
