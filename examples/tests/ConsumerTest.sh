#!/bin/bash
# Installs the build into a staging folder (DESTDIR), builds the consumer
# example against the installed CMake package, and runs it against the
# installed resources server on 127.0.0.1.
#   ConsumerTest.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?usage: ConsumerTest.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: ConsumerTest.sh BUILD_DIR SOURCE_DIR}
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=/usr/local
stage=$work/stage$prefix
DESTDIR=$work/stage cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
for file in bin/updater bin/resources-server bin/updater-release lib/libupdatemanager.a \
    include/updatemanager/core/UpdateManager.h include/updatemanager/foundation/ProductKey.h \
    lib/cmake/UpdateManager/UpdateManagerConfig.cmake lib/cmake/UpdateManager/UpdateManagerConfigVersion.cmake \
    lib/cmake/UpdateManager/UpdateManagerTargets.cmake; do
  [ -f "$stage/$file" ] || fail "$prefix/$file was not installed"
done
# Nothing outside the prefix but the example of the machine's trusted keys
# (/etc/updater is where a packaged updater reads them), and no source file
# among the headers.
outside=$(cd "$work/stage" && find . -type f ! -path "./usr/local/*" | sort)
[ "$outside" = ./etc/updater/trusted-keys.example ] || fail "files outside $prefix: $outside"
[ -z "$(find "$stage/include" -type f ! -name '*.h')" ] || fail "not only headers under include/"

# Only the staged package is offered to find_package.
cmake -S "$source/examples/consumer" -B "$work/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > "$work/configure.log" ||
  { cat "$work/configure.log" >&2; fail "the consumer does not configure"; }
grep -q "UpdateManager_DIR:PATH=$stage/lib/cmake/UpdateManager" "$work/consumer/CMakeCache.txt" ||
  fail "the package was found elsewhere: $(grep UpdateManager_DIR "$work/consumer/CMakeCache.txt")"
cmake --build "$work/consumer" > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the consumer does not build"; }

mkdir -p "$work/feed" "$work/home"
printf 'installer bytes\n' > "$work/feed/setup.bin"
cat > "$work/feed/demo.json" <<'JSON'
{"product_sku": "DEMO-1", "product_id": "1", "name": "Demo", "version": "2.0",
 "resources_site_link": "https://www.example.com/demo", "installer": "setup.bin"}
JSON
"$stage/bin/resources-server" --root "$work/feed" --listen 127.0.0.1:0 > "$work/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.* on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the installed resources server did not start: $(cat "$work/server.log")"

run() { HOME=$work/home XDG_STATE_HOME=$work/home/state "$work/consumer/consumer" "$@"; }
output=$(run "127.0.0.1:$port" DEMO-1 1.0) || fail "the consumer failed: $output"
[ "$output" = "DEMO-1: latest 2.0, 16 bytes, update needed" ] || fail "unexpected output: $output"
output=$(run "127.0.0.1:$port" DEMO-1 2.0) || fail "the consumer failed: $output"
[ "$output" = "DEMO-1: latest 2.0, 16 bytes, up-to-date" ] || fail "unexpected output: $output"
grep -q '"GET /api/resources/soft/DEMO-1/linux/latest HTTP/1.1" 200' "$work/server.log" ||
  fail "the server saw no request: $(cat "$work/server.log")"
echo "The consumer built against the staged package and asked the server: $output"
