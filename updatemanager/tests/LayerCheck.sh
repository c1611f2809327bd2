#!/bin/bash
# Fails when a file of the update library includes a folder its own folder
# may not include. Every form of include is read ("x/Y.h", <x/Y.h>, blanks
# after the '#', paths relative to the file), and every folder pair is
# compared against the list below; the public headers include nothing of
# the library's own folders.
#   LayerCheck.sh SRC_DIR [INCLUDE_DIR]
set -euo pipefail
src=$(cd "${1:?usage: LayerCheck.sh SRC_DIR [INCLUDE_DIR]}" && pwd)
include=${2:-$src/../include}

# The folders each folder may include besides itself, from the ground up.
declare -A allowed=(
  [platform]=""
  [log]="platform"
  [foundation]="platform log"
  [scanner]="platform log foundation"
  [download]="platform log foundation"
  # The reply's delegations are read with the description and checked by
  # the download's signature code.
  [description]="platform log foundation download"
  # The installed-version record is named by the SKU escaped as one path
  # segment, as the resources URL escapes it.
  [install]="platform log foundation description"
  [core]="platform log foundation scanner download description install"
  # The public headers (updatemanager/) and the library they face.
  [api]="platform log foundation scanner download description install core updatemanager"
  [updatemanager]=""
)

# Sets REPLY to `path` with its "." and ".." segments taken out, in bash
# alone: the check reads every include line of the library.
normalize() {
  local part parts out=()
  IFS=/ read -ra parts <<< "$1"
  for part in "${parts[@]}"; do
    case $part in
      '' | .) ;;
      ..) if [ ${#out[@]} -gt 0 ] && [ "${out[-1]}" != .. ]; then unset 'out[-1]'; else out+=(..); fi ;;
      *) out+=("$part") ;;
    esac
  done
  local IFS=/
  REPLY="${out[*]}"
  [[ "$1" == /* ]] && REPLY="/$REPLY"
  return 0
}

# Sets REPLY to the folder an include names, or nothing for a header from
# elsewhere (the system, Boost, POCO): a quoted path is tried beside the
# including file first, then from the top of the library; the first folder
# of what it resolves to counts, existing or not.
target_of() {
  local file=$1 quote=$2 path=$3
  if [ "$quote" = '"' ]; then
    normalize "${file%/*}/$path"
    if [[ "$REPLY" == "$src"/* ]] && { [ -e "$REPLY" ] || [[ "$path" == ../* ]]; }; then
      REPLY=${REPLY#"$src"/}
      REPLY=${REPLY%%/*}
      return 0
    fi
  fi
  normalize "$path"
  case $REPLY in
    updatemanager/*) REPLY=updatemanager ;;
    */*) REPLY=${REPLY%%/*}; [ -n "${allowed[$REPLY]+set}" ] || REPLY= ;;
    *) REPLY= ;;
  esac
  return 0
}

status=0
check_folder() {
  local folder=$1 dir=$2 file line_number quote path target
  while IFS=: read -r file line_number quote path; do
    target_of "$file" "$quote" "$path"
    target=$REPLY
    [ -z "$target" ] || [ "$target" = "$folder" ] && continue
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "${file#"$(dirname "$src")"/}:$line_number includes $path: $folder/ may not include $target/"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' "$dir" |
           sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">].*/\1:\2:\3:\4/')
}

for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [ -z "${allowed[$folder]+set}" ] || [ "$folder" = updatemanager ]; then
    echo "$folder/: a folder the layer list does not name"
    status=1
    continue
  fi
  check_folder "$folder" "$dir"
done
[ -d "$include/updatemanager" ] && check_folder updatemanager "$include/updatemanager"
exit $status
