#!/bin/bash
# Feeds the layer check a table of include lines, each added to one file of
# a copy of the sources: the lines that cross a layer must fail it, however
# they are spelled, and the others must pass.
#   LayerCheckTest.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: LayerCheckTest.sh SOURCE_DIR BUILD_DIR}" && pwd)
build_dir=$(cd "${2:?usage: LayerCheckTest.sh SOURCE_DIR BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$work/src"
cp -r "$source_dir/updatemanager" "$source_dir/updater" "$source_dir/tools" "$work/src/"

check() { bash "$here/LayerCheck.sh" "$work/src" "$build_dir" "$1" > "$work/out" 2>&1; }

# file|line (printf's escapes: \n ends a line)|expected: pass, or the layer
# named as not to be included
cases=(
  # The four disguises: a path that leaves the library's folder, a line
  # continued, a macro, and the application reaching past its list.
  'updatemanager/src/log/Log.h|#include "../../include/updatemanager/UpdateManager.h"|updatemanager/include'
  'updatemanager/src/log/Log.h|#include \\\n  "core/Events.h"|updatemanager/src/core'
  'updatemanager/src/log/Log.h|#define LAYER_CHECK_HEADER "core/Events.h"\n#include LAYER_CHECK_HEADER|updatemanager/src/core'
  'updater/UpdaterPanel.h|#include "scanner/Scanner.h"|updatemanager/src/scanner'
  # Plainer crossings, from every kind of layer.
  'updatemanager/src/platform/KnownFolders.h|#include <core/UpdateEngine.h>|updatemanager/src/core'
  'updatemanager/src/log/Log.h|#include "../core/Events.h"|updatemanager/src/core'
  'updatemanager/src/log/Log.h|#  include "../foundation/../core/Events.h"|updatemanager/src/core'
  'updatemanager/src/download/HttpDownload.h|#include "scanner/Scanner.h"|updatemanager/src/scanner'
  'updatemanager/src/core/Events.h|#include "api/Translation.h"|updatemanager/src/api'
  'updatemanager/include/updatemanager/Product.h|#include "core/ProductInfo.h"|updatemanager/src/core'
  'updater/host/Terminal.h|#include "UpdateRun.h"|updater'
  'tools/window-snapshot/XDisplay.h|#include "core/Events.h"|updatemanager/src/core'
  # Includes each layer may make.
  'updatemanager/src/log/Log.h|#include "platform/ThreadId.h"|pass'
  'updatemanager/src/log/Log.h|#include "../platform/ThreadId.h"|pass'
  'updatemanager/src/log/Log.h|#include <boost/filesystem/path.hpp>|pass'
  'updatemanager/src/log/Log.h|// #include "core/Events.h" once lived here|pass'
  'updatemanager/src/description/ProductDescription.h|#include "download/Delegation.h"|pass'
  'updatemanager/src/api/Translation.h|#include <updatemanager/Product.h>|pass'
  'updater/UpdaterPanel.h|#include <updatemanager/Product.h>|pass'
  'updater/UpdaterPanel.h|#include "log/Escaped.h"|pass'
  'updater/UpdaterPanel.h|#include "host/Terminal.h"|pass'
)
check updatemanager/src/log/Log.h || fail "the copy as it stands fails the check: $(cat "$work/out")"
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<< "$entry"
  cp "$work/src/$file" "$work/saved"
  printf '\n%b\n' "$line" >> "$work/src/$file"
  status=0
  check "$file" || status=$?
  if [ "$expected" = pass ]; then
    [ "$status" = 0 ] || fail "$file: '$line' failed the check: $(cat "$work/out")"
  else
    [ "$status" = 1 ] || fail "$file: '$line' passed the check"
    grep -q "^$file includes .*may not include $expected/\$" "$work/out" ||
      fail "$file: '$line' reported as: $(cat "$work/out")"
  fi
  mv "$work/saved" "$work/src/$file"
done
echo "The layer check holds on ${#cases[@]} include lines"
