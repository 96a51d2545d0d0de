#!/usr/bin/env bash
# The module's folders depend one way: the public headers at the bottom, the
# entry points on top. A file may include its own folder and the layers below
# it, never a layer above or beside it (import/ and export/ stand side by
# side, and so do filter/ and jobs/, the two ways in on top). Prints each breach and fails. Usage: check_module_layers.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: check_module_layers.sh SOURCE_DIR}"
declare -A layer=([include/tagtext]=0 [platform]=1 [stream]=2 [import]=3 [export]=3 [filter]=4
  [jobs]=4)
declare -A as_included=([tagtext]=include/tagtext [platform]=platform [stream]=stream
  [import]=import [export]=export [filter]=filter [jobs]=jobs)
bad=0
for folder in "${!layer[@]}"; do
  while IFS=: read -r file line target; do
    target=${as_included[$target]:-}
    [[ -n $target && $target != "$folder" ]] || continue
    if ((layer[$target] >= layer[$folder])); then
      echo "$file:$line: $folder/ includes $target/, which is not below it" >&2
      bad=1
    fi
  done < <(grep -rnoE '^#include ["<][a-z_]+/' "$folder" | sed -E 's/#include ["<]([a-z_]+)\//\1/')
done
exit $bad
