#!/usr/bin/env bash
# The tool's rooms depend only downward. The rooms, bottom first, are the
# tagtext_room(...) lines of cli/CMakeLists.txt; a room may include and link
# only itself and the rooms declared before it, and every source of the tool
# sits in a room. Prints each breach and fails. Usage: check_rooms.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: check_rooms.sh SOURCE_DIR}"
mapfile -t rooms < <(sed -n 's/^tagtext_room(\([a-z_]*\).*/\1/p' cli/CMakeLists.txt)
if [[ ${#rooms[@]} -lt 2 ]]; then
  echo "cli/CMakeLists.txt declares no rooms" >&2
  exit 1
fi
declare -A rank
for i in "${!rooms[@]}"; do rank[${rooms[$i]}]=$i; done
bad=0
while IFS= read -r file; do
  room=${file#cli/}
  room=${room%%/*}
  if [[ $file != cli/*/* || -z ${rank[$room]+x} ]]; then
    echo "$file: not in a room (cli/{${rooms[*]}})" >&2
    bad=1
    continue
  fi
  while IFS=: read -r line target; do
    if [[ -z ${rank[$target]+x} ]]; then
      echo "$file:$line: includes cli/$target/, which is no room" >&2
      bad=1
    elif ((rank[$target] > rank[$room])); then
      echo "$file:$line: the $room room includes the $target room, which sits above it" >&2
      bad=1
    fi
  done < <(grep -no '^#include "cli/[a-z_]*/' "$file" | sed 's/^\([0-9]*\):#include "cli\/\([a-z_]*\)\//\1:\2/')
done < <(find cli -name '*.h' -o -name '*.cpp' | sort)
while read -r room deps; do
  for dep in $deps; do
    [[ $dep == tagtext_cli_* ]] || continue
    target=${dep#tagtext_cli_}
    if [[ -z ${rank[$target]+x} ]] || ((rank[$target] >= rank[$room])); then
      echo "cli/CMakeLists.txt: the $room room links $dep, which is not a room below it" >&2
      bad=1
    fi
  done
done < <(sed -n 's/^tagtext_room(\([a-z_]*\) *\(.*\))$/\1 \2/p; s/^target_link_libraries(tagtext_cli_\([a-z_]*\) [A-Z]* \(.*\))$/\1 \2/p' cli/CMakeLists.txt)
exit $bad
