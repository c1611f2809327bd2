#!/bin/bash
# Feeds the layer check a table of include lines, each added to one file of
# a copy of the library: the lines that cross a layer must fail it, whatever
# their form, and the others must pass.
#   LayerCheckTest.sh LIBRARY_DIR     (the folder holding src/ and include/)
set -euo pipefail
library=${1:?usage: LayerCheckTest.sh LIBRARY_DIR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cp -r "$library/src" "$library/include" "$work/"

check() { bash "$here/LayerCheck.sh" "$work/src" "$work/include" > "$work/out" 2>&1; }
check || fail "the library as it stands fails the check: $(cat "$work/out")"

# file|line|expected (pass, or the folder named as not to be included)
cases=(
  'src/platform/KnownFolders.h|#include <core/UpdateManager.h>|core'
  'src/log/Log.h|#include "../core/Events.h"|core'
  'src/log/Log.h|#  include "core/Events.h"|core'
  'src/log/Log.h|  #include"core/Events.h"|core'
  'src/log/Log.h|#include "../foundation/../core/Events.h"|core'
  'src/foundation/Utf8.h|#include "log/../core/Events.h"|core'
  'src/download/HttpDownload.h|#include "scanner/Scanner.h"|scanner'
  'src/install/Installer.h|#include "download/HashingQueue.h"|download'
  'src/scanner/Scanner.h|#include <description/ProductDescription.h>|description'
  'src/core/Events.h|#include "api/Translation.h"|api'
  'src/core/Events.h|#include <updatemanager/UpdateManager.h>|updatemanager'
  'src/platform/KnownFolders.h|#include "core/NoSuchHeader.h"|core'
  'include/updatemanager/Product.h|#include "core/ProductInfo.h"|core'
  'include/updatemanager/Product.h|#include <log/Log.h>|log'
  'src/log/Log.h|#include "platform/ThreadId.h"|pass'
  'src/log/Log.h|#include "../platform/ThreadId.h"|pass'
  'src/log/Log.h|#include "LogLevel.h"|pass'
  'src/log/Log.h|#include <boost/filesystem/path.hpp>|pass'
  'src/log/Log.h|// #include "core/Events.h" once lived here|pass'
  'src/description/ProductDescription.h|#include "download/Delegation.h"|pass'
  'src/install/InstalledVersion.cpp|#include "description/ProductDescription.h"|pass'
  'src/api/UpdateManager.cpp|#include <updatemanager/Product.h>|pass'
  'src/core/UpdateManager.cpp|#include "scanner/Scanner.h"|pass'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<< "$entry"
  cp "$work/$file" "$work/saved"
  printf '%s\n' "$line" >> "$work/$file"
  status=0
  check || status=$?
  if [ "$expected" = pass ]; then
    [ "$status" = 0 ] || fail "$file: '$line' failed the check: $(cat "$work/out")"
  else
    [ "$status" = 1 ] || fail "$file: '$line' passed the check"
    grep -q "^$file:[0-9]* includes .*may not include $expected/\$" "$work/out" ||
      fail "$file: '$line' reported as: $(cat "$work/out")"
  fi
  mv "$work/saved" "$work/$file"
done

mkdir "$work/src/extra"
check && fail "a folder the list does not name passed"
grep -qx "extra/: a folder the layer list does not name" "$work/out" || fail "the new folder reported as: $(cat "$work/out")"
echo "The layer check holds on ${#cases[@]} include lines and an unnamed folder"
