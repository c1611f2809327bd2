#!/bin/bash
# Fails when a file includes a folder its own folder may not include. What a
# file includes is what the compiler enters when it preprocesses the file
# with the flags of its build (compile_commands.json), as `g++ -H` prints it:
# any spelling of an include (a path that leaves its folder, a line
# continued, a macro) is judged by the file it opens. Every source and
# header of the library, the application and the tools is preprocessed on
# its own; each inclusion the compiler reports is checked against the
# includer's layer, whichever file it was reached from.
#   LayerCheck.sh SOURCE_DIR BUILD_DIR [FILE...]
# Without FILEs, every file of the layers below; FILEs are paths from
# SOURCE_DIR.
set -euo pipefail
root=$(cd "${1:?usage: LayerCheck.sh SOURCE_DIR BUILD_DIR [FILE...]}" && pwd)
build=$(cd "${2:?usage: LayerCheck.sh SOURCE_DIR BUILD_DIR [FILE...]}" && pwd)
shift 2
commands=$build/compile_commands.json
[ -f "$commands" ] || { echo "LayerCheck: $commands is missing (configure the build first)" >&2; exit 2; }
# The source tree the build was configured from; a copy of it (the layer
# test's) is checked with the same commands, pointed at the copy.
configured=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
build_folder=$(realpath -m --relative-to="$root" "$build")

lib=updatemanager/src
# The layers, longest path first wins; what each may include besides itself.
declare -A allowed=(
  [$lib/platform]=""
  [$lib/log]="$lib/platform"
  [$lib/foundation]="$lib/platform $lib/log"
  [$lib/scanner]="$lib/platform $lib/log $lib/foundation"
  [$lib/download]="$lib/platform $lib/log $lib/foundation"
  # The reply's delegations are read with the description and checked by
  # the download's signature code.
  [$lib/description]="$lib/platform $lib/log $lib/foundation $lib/download"
  # The installed-version record is named by the SKU escaped as one path
  # segment, as the resources URL escapes it.
  [$lib/install]="$lib/platform $lib/log $lib/foundation $lib/description"
  [$lib/core]="$lib/platform $lib/log $lib/foundation $lib/scanner $lib/download $lib/description $lib/install"
  [$lib/api]="$lib/platform $lib/log $lib/foundation $lib/scanner $lib/download $lib/description $lib/install $lib/core updatemanager/include"
  # The public headers include nothing of the library's own folders.
  [updatemanager/include]=""
  # The application's operating-system layer stands alone.
  [updater/host]=""
  [updater]="updater/host updatemanager/include"
  # The vendor's tools are built on the library's reply, signature and
  # digest code, which the public interface does not offer.
  [tools/resources-server]="$lib/platform $lib/log $lib/foundation $lib/download $lib/description"
  # The release tool writes the trees the reference server serves, with the
  # server's own reading of a release folder.
  [tools/updater-release]="$lib/platform $lib/log $lib/foundation $lib/download $lib/description $lib/install $lib/core tools/resources-server"
  [tools/window-snapshot]="$lib/platform"
)
# The library's internal headers the application includes beyond the public
# ones, each with its reason.
declare -A application_may=(
  # The application's own log lines and the log's set-up at start.
  [$lib/log/Log.h]=1 [$lib/log/LogLevel.h]=1 [$lib/log/LogOutput.h]=1 [$lib/log/ModulePath.h]=1
  # Outside text written to a terminal is escaped as the log escapes it.
  [$lib/log/Escaped.h]=1
  # The run drives the engine by its events and polls, which the public
  # interface wraps for embedders but the window needs as they are; it words
  # failures and decides what they mean with the library's table and
  # policies.
  [$lib/core/UpdateEngine.h]=1 [$lib/core/Events.h]=1 [$lib/core/UpdateFailure.h]=1 [$lib/core/UpdatePolicy.h]=1
  # The start-up options: proxies from the environment, the keys to trust,
  # URLs without their password, the version syntax, the relaunch, the
  # system's folders, and the server address checked as the request URL is
  # made from it.
  [$lib/download/ProxyEnvironment.h]=1 [$lib/download/PublisherKeys.h]=1 [$lib/download/HttpHeaderText.h]=1
  [$lib/install/VersionNumber.h]=1 [$lib/platform/Relaunch.h]=1 [$lib/platform/OsVersion.h]=1
  [$lib/platform/EnvironmentVariable.h]=1 [$lib/platform/KnownFolders.h]=1
  # The product that started the updater, which an install waits for.
  [$lib/platform/WatchedProcess.h]=1
  [$lib/description/ProductDescription.h]=1
  # --channel is checked as the engine will use it.
  [$lib/description/Channel.h]=1
  # The run's steps: the product registered as the engine records it, the
  # line of a release still rolling out, the wait a busy server asked for,
  # the part on disk, and the version recorded once installed.
  [$lib/foundation/LocalProductInfo.h]=1 [$lib/description/Rollout.h]=1 [$lib/download/BusyWait.h]=1
  [$lib/foundation/FileDigest.h]=1 [$lib/install/InstalledVersion.h]=1
  # The report of how the update ended, sent as the process ends.
  [$lib/core/OutcomeReport.h]=1
)

layer_of() {
  local path=$1 best=
  for layer in "${!allowed[@]}"; do
    if [[ "$path" == "$layer"/* ]] && [ ${#layer} -gt ${#best} ]; then best=$layer; fi
  done
  REPLY=$best
}

if [ $# -eq 0 ]; then
  mapfile -t files < <(cd "$root" && git ls-files -- updatemanager/src updatemanager/include updater tools |
    grep -E '\.(cpp|h)$' | grep -vE '(^|/)(tests|bench|fuzz)/')
else
  files=("$@")
fi

# The compile command of a file: its own, or for a header (and a file this
# platform does not build) that of the nearest built source, as far up as
# the file's layer.
command_for() {
  local file=$1 dir
  REPLY=$(jq -r --arg f "$configured/$file" 'map(select(.file == $f))[0].command // empty' "$commands")
  dir=$(dirname "$file")
  while [ -z "$REPLY" ] && [ "$dir" != . ]; do
    REPLY=$(jq -r --arg d "$configured/$dir/" 'map(select(.file | startswith($d)))[0].command // empty' "$commands")
    dir=$(dirname "$dir")
  done
  [ -n "$REPLY" ] || return 1
  REPLY=${REPLY//"$configured"/"$root"}
}

# Prints "includer<TAB>included" for every inclusion the compiler reports
# while preprocessing FILE; missing headers (another system's, as
# <windows.h> here) are passed over.
edges_of() {
  local file=$1 command flags=() word skip=
  command_for "$file" || { echo "LayerCheck: no compile command near $file" >&2; return 1; }
  read -ra words <<< "$REPLY"
  # The compiler, past a launcher (cmake -E env ... ccache) in front of it.
  while [[ "${words[0]##*/}" == cmake || "${words[0]}" == -E || "${words[0]}" == env || "${words[0]}" == *=* ||
           "${words[0]##*/}" == ccache ]]; do
    words=("${words[@]:1}")
  done
  # Its flags, without the output, the input and -Werror.
  for word in "${words[@]:1}"; do
    if [ -n "$skip" ]; then skip=; continue; fi
    case $word in
      -o | -MF | -MT | -MQ) skip=1 ;;
      -c | -MD | -MMD | -Werror | *.cpp) ;;
      *) flags+=("$word") ;;
    esac
  done
  [[ "$file" == */win32/* ]] && flags+=(-D_WIN32 -DWIN32)
  (cd "$build" && "${words[0]}" "${flags[@]}" -x c++ -M -MG -H -o /dev/null "$root/$file" 2>&1 >/dev/null) |
    awk -v main="$root/$file" '
      # A system header is in no layer: it is only kept as an includer.
      /^\.+ \/usr\// { depth = index($0, " ") - 1; stack[depth] = substr($0, depth + 2); next }
      /^\.+ / { depth = index($0, " ") - 1; path = substr($0, depth + 2); stack[depth] = path
                includer = depth == 1 ? main : stack[depth - 1]; print includer "\t" path; next }
      /error:/ { print "error\t" $0 }'
}

# A path the compiler printed (absolute, or from the build folder where it
# ran), from the top of the source tree.
relative() {
  local path=$1
  [[ "$path" == /* ]] || path=$build/$path
  realpath -m --relative-to="$root" "$path"
}

# Each run its own scratch file: the layer test runs the check beside the
# whole-tree one, on the same build.
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
status=0
for file in "${files[@]}"; do
  layer_of "$file"
  [ -n "$REPLY" ] || { echo "$file: in no layer"; status=1; continue; }
  edges_of "$file" | sort -u > "$edges" || { status=1; continue; }
  if grep -q '^error'$'\t' "$edges"; then
    sed -n 's/^error\t/'"${file//\//\\/}"': /p' "$edges"
    status=1
    continue
  fi
  # Paths as the compiler spelled them, made relative to the source tree.
  while IFS=$'\t' read -r includer included; do
    from=$(relative "$includer")
    to=$(relative "$included")
    # Headers outside the tree (the system's) and generated ones in a build
    # folder belong to no layer.
    [[ "$to" == ../* || "$from" == ../* || "$to" == "$build_folder"/* ]] && continue
    layer_of "$from"; from_layer=$REPLY
    [ -n "$from_layer" ] || continue
    layer_of "$to"; to_layer=$REPLY
    [ "$from_layer" = "$to_layer" ] && continue
    [[ " ${allowed[$from_layer]} " == *" $to_layer "* ]] && continue
    [ "$from_layer" = updater ] && [ -n "${application_may[$to]+set}" ] && continue
    echo "$from includes $to: ${from_layer}/ may not include ${to_layer:-$(dirname "$to")}/"
    status=1
  done < "$edges"
done
exit $status
