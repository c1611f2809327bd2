#!/bin/bash
# Builds the Debian packages from a build folder with CPack, checks their
# files and dependencies with dpkg-deb, installs them with dpkg into a
# throw-away root, runs what they installed, and removes them again.
#   PackagesTest.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: PackagesTest.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out") > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
updater=$work/out/updater_${version}_${arch}.deb
server=$work/out/updater-resources-server_${version}_${arch}.deb
[ -f "$updater" ] && [ -f "$server" ] || fail "packages missing: $(ls "$work/out")"

files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort | tr '\n' ' '; }
expect_files() {
  local got
  got=$(files "$1")
  [ "$got" = "$2" ] || fail "$(basename "$1") holds: $got; expected: $2"
}
expect_files "$updater" "./etc/updater/trusted-keys.example ./usr/bin/updater ./usr/share/doc/updater/copyright \
./usr/share/man/man1/updater.1.gz "
expect_files "$server" "./usr/bin/resources-server ./usr/bin/updater-release \
./usr/share/doc/updater-resources-server/copyright \
./usr/share/doc/updater-resources-server/examples/resources-server.service ./usr/share/man/man1/resources-server.1.gz \
./usr/share/man/man1/updater-release.1.gz "

# Each copyright file is machine-readable, names the licence of everything
# its binaries link, and gives the text (or the common-licenses file) of
# every licence a Files paragraph names.
expect_copyright() {
  local deb=$1 package=$2 text names name
  shift 2
  text=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/doc/$package/copyright")
  [ "$(head -n1 <<< "$text")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "$package's copyright file is not machine-readable"
  for name in "$@"; do
    grep -q "^Files: $name/\*\$" <<< "$text" || fail "$package's copyright names no $name"
  done
  names=$(sed -n '/^Files:/,/^$/ s/^License: //p' <<< "$text" | sed 's/ and / /g; s/ or / /g' | tr ' ' '\n' | sort -u)
  for name in $names; do
    # A stand-alone License paragraph: its first line follows an empty one.
    awk -v line="License: $name" 'previous == "" && $0 == line { found = 1 } { previous = $0 } END { exit !found }' \
      <<< "$text" || fail "$package's copyright has no text for $name"
  done
}
expect_copyright "$updater" updater juce poco boost openssl zlib libpng libjpeg-turbo freetype
expect_copyright "$server" updater-resources-server poco boost openssl zlib

# Debian's runtime libraries, found from the binaries; never a -dev package.
# The names a package depends on, one per line, without versions.
depends() { dpkg-deb -f "$1" Depends | sed 's/ ([^)]*)//g; s/, */\n/g'; }
expect_depends() {
  local deb=$1 library
  shift
  for library in "$@"; do
    depends "$deb" | grep -xF "$library" > /dev/null || fail "$(basename "$deb") does not depend on $library: $(depends "$deb")"
  done
}
for deb in "$updater" "$server"; do
  expect_depends "$deb" libc6 libstdc++6 libssl3 libpoconet80 libpoconetssl80 libpocofoundation80
  [ -z "$(depends "$deb" | grep -- "-dev$")" ] || fail "$(basename "$deb") depends on a -dev package"
done
expect_depends "$updater" libx11-6 libfreetype6
[ "$(dpkg-deb -f "$updater" Package)" = updater ] || fail "the updater package's name"
for deb in "$updater" "$server"; do
  [[ "$(dpkg-deb -f "$deb" Description)" != *";"* ]] || fail "$(basename "$deb")'s description holds a CMake list"
done
[ "$(dpkg-deb -f "$server" Package)" = updater-resources-server ] || fail "the server package's name"

# A throw-away root with a dpkg database of its own.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
in_root=(dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null)
"${in_root[@]}" -i "$updater" "$server" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
[ "$("$root/usr/bin/updater" --version)" = "Updater $version" ] || fail "the installed updater's --version"
[ "$("$root/usr/bin/resources-server" --version)" = "resources-server $version" ] || fail "the server's --version"
[ "$("$root/usr/bin/updater-release" --version)" = "updater-release $version" ] || fail "updater-release's --version"
"$root/usr/bin/updater-release" --help | grep -q "^Usage: updater-release" || fail "updater-release's --help"
for program in updater resources-server updater-release; do
  nm "$root/usr/bin/$program" 2>&1 | grep -q "no symbols" || fail "$program is not stripped"
  # The man page names every option --help does, and every variable.
  page=$(zcat "$root/usr/share/man/man1/$program.1.gz" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
  for word in $("$root/usr/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*|\<[A-Za-z]+_[A-Za-z_]+\>' | sort -u); do
    grep -qF -- "$word" <<< "$page" || fail "$program(1) does not name $word"
  done
done
"${in_root[@]}" -r updater updater-resources-server >> "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
[ ! -e "$root/usr/bin/updater" ] && [ ! -e "$root/usr/bin/resources-server" ] || fail "files left after dpkg -r"
echo "Packages checked: $(basename "$updater"), $(basename "$server")"
