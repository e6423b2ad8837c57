#!/usr/bin/env bash
# The folders of src/ are layers, and a file includes only its own folder and the layers below it:
#   text  ->  host, tws  ->  config  ->  account, broker, journal  ->  orders  ->  app
# Folders of one rank sit side by side and do not include each other. A folder missing from the
# table fails the check until it is given a rank, so a new folder's place is decided once, here.
# Reads the `#include "..."` lines only (system headers in <...> are not ours). Usage:
#   scripts/check-layers.sh [source tree [tools tree]]   (default: src tools; a source tree alone is
#   checked without tools)   exit 0 clean, 1 with one line per fault
set -euo pipefail
cd "$(dirname "$0")/.."
tree="${1:-src}"
tools_tree="${2:-}"
(($# > 0)) || tools_tree=tools

declare -A RANK=(
  [text]=0
  [host]=1 [tws]=1
  [config]=2
  [account]=3 [broker]=3 [journal]=3
  [orders]=4
  [app]=5
)

faults=0
fault() {
  echo "$1" >&2
  faults=$((faults + 1))
}

# Prints "<line> <folder> <include>" for each `#include "folder/..."` of a file (a header beside
# the file, without a folder, is its own folder's).
includes_of() {
  local line_number=0 line target
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    target="${BASH_REMATCH[1]}"
    [[ "$target" == */* ]] || continue
    echo "$line_number ${target%%/*} $target"
  done <"$1"
}

while IFS= read -r -d '' file; do
  relative="${file#"$tree"/}"
  folder="${relative%%/*}"
  if [[ "$folder" == "$relative" ]]; then
    fault "$file: lies outside the layer folders"
    continue
  fi
  if [[ -z "${RANK[$folder]+set}" ]]; then
    fault "$file: folder '$folder' has no rank in scripts/check-layers.sh"
    continue
  fi
  while read -r line_number target_folder target; do
    [[ "$target_folder" == "$folder" ]] && continue
    if [[ -n "$tools_tree" && -d "$tools_tree/$target_folder" ]]; then
      fault "$file:$line_number: includes $target from $tools_tree: nothing in $tree includes a tool"
    elif [[ -z "${RANK[$target_folder]+set}" ]]; then
      fault "$file:$line_number: includes $target from '$target_folder', which has no rank"
    elif ((RANK[$target_folder] >= RANK[$folder])); then
      fault "$file:$line_number: $folder (rank ${RANK[$folder]}) includes $target (rank ${RANK[$target_folder]}): includes go only downward"
    fi
  done < <(includes_of "$file")
done < <(find "$tree" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

# The tools (the simulator, the soak, the child-process helper) sit above every layer: a file of
# the tools tree includes its own folders and any layer of the source tree, and nothing else; the
# tests' helpers least of all, since a tool is built and shipped without tests/.
if [[ -n "$tools_tree" ]]; then
  while IFS= read -r -d '' file; do
    relative="${file#"$tools_tree"/}"
    folder="${relative%%/*}"
    if [[ "$folder" == "$relative" ]]; then
      fault "$file: lies outside the tools' folders"
      continue
    fi
    while read -r line_number target_folder target; do
      [[ -d "$tools_tree/$target_folder" || -n "${RANK[$target_folder]+set}" ]] && continue
      fault "$file:$line_number: includes $target from '$target_folder', which is neither a folder of $tools_tree nor a layer of $tree (a tool never includes tests/)"
    done < <(includes_of "$file")
  done < <(find "$tools_tree" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
fi

if ((faults > 0)); then
  echo "check-layers: $faults include(s) against the layers of $tree${tools_tree:+ and $tools_tree}" >&2
  exit 1
fi
echo "check-layers: every include of $tree goes downward"
if [[ -n "$tools_tree" ]]; then
  echo "check-layers: every include of $tools_tree stays in it or reaches into $tree"
fi
