#!/bin/bash
# Fails when a folder of the update library includes a folder above it.
# The layers, from the ground up; folders on one line are siblings.
set -euo pipefail
src=${1:?usage: LayerCheck.sh SRC_DIR}
layers=(
  "platform"
  "log"
  "foundation"
  "description scanner download install"
  "core"
  "api"
)
level_of() {
  local i
  for i in "${!layers[@]}"; do
    for folder in ${layers[$i]}; do
      [ "$folder" = "$1" ] && { echo "$i"; return; }
    done
  done
  echo "unknown"
}
status=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  level=$(level_of "$folder")
  if [ "$level" = unknown ]; then
    echo "$folder/: a folder no layer names"
    status=1
    continue
  fi
  while IFS=: read -r file line included; do
    target=${included%%/*}
    target_level=$(level_of "$target")
    if [ "$target_level" = unknown ] || [ "$target_level" -gt "$level" ]; then
      echo "${file#"$src"/}:$line includes $included, above $folder/"
      status=1
    fi
  done < <(grep -rnoE '#include "[a-z]+/[A-Za-z0-9_]+\.h"' "$dir" | sed -E 's/#include "(.*)"/\1/')
done
exit $status
