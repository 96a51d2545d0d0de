#!/usr/bin/env bash
# The tool's manual page keeps up with the tool: every command and every long
# option that `tagtext --help` and `tagtext COMMAND --help` name is in it, and
# groff reads it without a warning.
# Usage: check_man_page.sh TAGTEXT PAGE
set -euo pipefail
tool=$1 page=$2
text=$(sed 's/\\-/-/g' "$page")
commands=$("$tool" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
[[ -n $commands ]] || { echo "no command found in tagtext --help"; exit 1; }
missing=0
for command in $commands; do
  if ! grep -Eq "^\.B(I)? (tagtext )?\"?$command( |\"|$)" <<<"$text"; then
    echo "$page: no entry for the command $command"
    missing=1
  fi
  for option in $("$tool" "$command" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    if ! grep -qE -- "$option([^a-z-]|$)" <<<"$text"; then
      echo "$page: the option $option of $command is missing"
      missing=1
    fi
  done
done
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1 || true)
  if [[ -n $warnings ]]; then
    echo "$warnings"
    missing=1
  fi
fi
exit $missing
