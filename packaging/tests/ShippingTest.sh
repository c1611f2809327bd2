#!/bin/bash
# Runs the README's guide to shipping the updater, snippet by snippet, as a
# vendor would: lays the updater out stripped beside the product's trusted
# keys, builds the C++ product that starts it, and updates that product from
# the reference server on 127.0.0.1; then the shell launcher and the reading
# of exit codes. Only the server's address and the /opt/product folder are
# replaced by the test's own.
#   ShippingTest.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "${1:?usage: ShippingTest.sh BUILD_DIR SOURCE_DIR}" && pwd)
source=$(cd "${2:?usage: ShippingTest.sh BUILD_DIR SOURCE_DIR}" && pwd)
source "$source/packaging/tests/ShellTestHelpers.sh"
make_work

product=$work/opt/product
# A snippet with the test's server and folder in place of the README's.
snippet() {
  bash "$source/packaging/tests/ReadmeSnippet.sh" "$source/README.md" "$1" |
    sed -e "s|https://updates.example.com|${2:-http://127.0.0.1:$port}|g" -e "s|/opt/product|$product|g"
}
# The updater's world: its own home, no display (so it runs headless), no
# result from an earlier run.
export HOME=$work/home XDG_STATE_HOME=$work/home/state XDG_DOWNLOAD_DIR=$work/home/Downloads
unset DISPLAY UPDATER_RESULT
mkdir -p "$HOME" "$work/vendor" "$work/feed"

# The release: 2.0, signed by the publisher whose key the product ships; its
# installer records the version it installs.
public_key=$("$build/bin/updater-release" keygen "$work/publisher.pem")
printf '%s\n' "$public_key" > "$work/vendor/trusted-keys"
printf '#!/bin/sh\necho 2.0 > %s/version\n' "$product" > "$work/feed/setup.sh"
"$build/bin/updater-release" manifest --key "$work/publisher.pem" --sku DEMO-1 --version 2.0 --name Demo \
  --link https://www.example.com/demo "$work/feed/setup.sh" > "$work/feed/demo.json"
start_resources_server "$build/bin/resources-server" "$work/feed" "$work/server.log"

# What to ship: the snippet runs in the vendor's tree, where build/ is this build.
ln -s "$build" "$work/vendor/build"
# It installs under DESTDIR, which puts /opt/product where the others expect it.
ship=$(bash "$source/packaging/tests/ReadmeSnippet.sh" "$source/README.md" ship.sh)
(cd "$work/vendor" && DESTDIR=$work bash -c "$ship") || fail "ship.sh failed"
[ -x "$product/updater" ] || fail "no updater in $product"
nm "$product/updater" 2>&1 | grep -q "no symbols" || fail "the updater shipped is not stripped"
[ "$(stat -c %a "$product/trusted-keys")" = 644 ] || fail "trusted-keys is not 0644"
echo 1.0 > "$product/version"

# The C++ product starts the updater and ends; the updater installs 2.0 and
# starts the product again with its arguments.
snippet product.cpp > "$work/product.cpp"
g++ -std=c++17 -Wall -Werror -o "$product/product" "$work/product.cpp" || fail "product.cpp does not build"
"$product/product" one "two words" > "$work/product.out" 2>&1 || fail "the product failed: $(cat "$work/product.out")"
expected="product: the update ended updated
product 1.0 runs with 2 arguments"
[ "$(product_lines "$work/product.out")" = "$expected" ] || fail "the product said: $(cat "$work/product.out")"
[ "$(cat "$product/version")" = 2.0 ] || fail "the installer did not run"

# The shell launcher: 2.0 is up to date now, and the script goes on.
snippet product.sh > "$product/product.sh"
chmod +x "$product/product.sh"
output=$("$product/product.sh" a b 2>/dev/null) || fail "product.sh failed: $output"
[ "$output" = "product: the update ended up-to-date" ] || fail "product.sh said: $output"

# Reading the outcome: up to date, then a server that is not there.
output=$(bash -c "$(snippet outcome.sh)" 2>/dev/null)
[ "$output" = "up to date, or updated" ] || fail "outcome.sh said: $output"
# Nothing listens on the discard port.
dead=9
output=$(bash -c "$(snippet outcome.sh "http://127.0.0.1:$dead")" 2>/dev/null)
[ "$output" = "the update could not start" ] || fail "outcome.sh with no server said: $output"
echo "The README's shipping guide ran: stripped layout, C++ and shell launchers, exit codes"
