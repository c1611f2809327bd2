#!/bin/bash
# Installs the build into a staging folder (DESTDIR), builds the consumer
# examples against the installed CMake package, and runs them against the
# installed resources server on 127.0.0.1: a check, the reasons of a failed
# one, and a whole update with its progress.
#   ConsumerTest.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?usage: ConsumerTest.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: ConsumerTest.sh BUILD_DIR SOURCE_DIR}
source "$source/packaging/tests/ShellTestHelpers.sh"
make_work

prefix=/usr/local
stage=$work/stage$prefix
DESTDIR=$work/stage cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
for file in bin/updater bin/resources-server bin/updater-release lib/libupdatemanager.a \
    lib/cmake/UpdateManager/UpdateManagerConfig.cmake lib/cmake/UpdateManager/UpdateManagerConfigVersion.cmake \
    lib/cmake/UpdateManager/UpdateManagerTargets.cmake; do
  [ -f "$stage/$file" ] || fail "$prefix/$file was not installed"
done
# Nothing outside the prefix: the example of the trusted keys goes to its
# own etc/ (only the Debian package puts it in /etc/updater).
outside=$(cd "$work/stage" && find . ! -type d ! -path "./usr/local/*" | sort)
[ -z "$outside" ] || fail "files outside $prefix: $outside"
[ -f "$stage/etc/updater/trusted-keys.example" ] || fail "$prefix/etc/updater/trusted-keys.example was not installed"
# The public headers, and nothing of the library's own; each includes the
# others by their <updatemanager/...> path.
headers=$(cd "$stage/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./updatemanager/Failure.h ./updatemanager/Product.h ./updatemanager/Settings.h ./updatemanager/UpdateManager.h " ] ||
  fail "the headers installed are not the public ones: $headers"
! grep -n '#include "' "$stage"/include/updatemanager/*.h || fail "a public header includes by a quoted path"

# Only the staged package is offered to find_package.
cmake -S "$source/examples/consumer" -B "$work/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > "$work/configure.log" ||
  { cat "$work/configure.log" >&2; fail "the consumer does not configure"; }
grep -q "UpdateManager_DIR:PATH=$stage/lib/cmake/UpdateManager" "$work/consumer/CMakeCache.txt" ||
  fail "the package was found elsewhere: $(grep UpdateManager_DIR "$work/consumer/CMakeCache.txt")"
cmake --build "$work/consumer" > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the consumers do not build"; }

mkdir -p "$work/feed" "$work/home"
# The installer records its arguments in the home folder.
cat > "$work/feed/setup.sh" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" > "$HOME/installed"
SCRIPT
size=$(stat -c %s "$work/feed/setup.sh")
cat > "$work/feed/demo.json" <<'JSON'
{"product_sku": "DEMO-1", "product_id": "1", "name": "Demo", "version": "2.0",
 "resources_site_link": "https://www.example.com/demo", "installer": "setup.sh"}
JSON
start_resources_server "$stage/bin/resources-server" "$work/feed" "$work/server.log"

run() {
  local program=$1
  shift
  HOME=$work/home XDG_STATE_HOME=$work/home/state XDG_DOWNLOAD_DIR=$work/home/Downloads \
    "$work/consumer/$program" "$@" 2>&1
}
output=$(run consumer "127.0.0.1:$port" DEMO-1 1.0) || fail "the consumer failed: $output"
[ "$output" = "DEMO-1: latest 2.0, $size bytes, update available" ] || fail "unexpected output: $output"
output=$(run consumer "127.0.0.1:$port" DEMO-1 2.0) || fail "the consumer failed: $output"
[ "$output" = "DEMO-1: latest 2.0, $size bytes, up to date" ] || fail "unexpected output: $output"
grep -q '"GET /api/resources/soft/DEMO-1/linux/latest HTTP/1.1" 200' "$work/server.log" ||
  fail "the server saw no request: $(cat "$work/server.log")"

# An unknown product and a server that is not there are different reasons.
# Nothing listens on the discard port.
dead=9
for case in "127.0.0.1:$port NOPE-9|consumer: NOPE-9: no such product" \
    "127.0.0.1:$dead DEMO-1|consumer: DEMO-1: unreachable"; do
  read -r address sku <<< "${case%%|*}"
  status=0
  output=$(run consumer "$address" "$sku" 1.0) || status=$?
  [ "$status" = 1 ] && [ "$output" = "${case#*|}" ] || fail "$address $sku: exit $status, $output"
done

# The whole update: the progress, the verified file, the silent install.
output=$(run consumer-install "127.0.0.1:$port" DEMO-1 1.0) || fail "the update failed: $output"
downloaded=$work/home/Downloads/Updater/DEMO-1/setup.sh
printf '%s\n' "$output" | grep -qx "downloading 100%" || fail "no progress shown: $output"
[ "$(printf '%s\n' "$output" | tail -2)" = "verified $downloaded
DEMO-1 2.0 installed" ] || fail "unexpected output: $output"
[ "$(cat "$work/home/installed")" = /VERYSILENT ] || fail "the installer did not run silently: $(cat "$work/home/installed")"
[ ! -e "$downloaded" ] || fail "the installer was left in Downloads"
echo "The consumers built against the staged package, checked, and updated DEMO-1 to 2.0"
