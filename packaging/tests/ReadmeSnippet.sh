#!/bin/bash
# Prints the README's fenced block that follows the line
# "<!-- snippet: NAME -->", exactly as it stands; fails when there is none.
#   ReadmeSnippet.sh README NAME
set -euo pipefail
readme=${1:?usage: ReadmeSnippet.sh README NAME}
name=${2:?usage: ReadmeSnippet.sh README NAME}
text=$(awk -v marker="<!-- snippet: $name -->" '
  $0 == marker { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }
' "$readme")
[ -n "$text" ] || { echo "ReadmeSnippet.sh: no snippet $name in $readme" >&2; exit 1; }
printf '%s\n' "$text"
