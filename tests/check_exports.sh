#!/usr/bin/env bash
# Lists the dynamic symbols the library defines and fails on any but ours.
set -euo pipefail
lib=$1
expected="FilterDescriptor
FilterExportData
FilterExportExit
FilterExportInit
FilterImportData
FilterImportExit
FilterImportInit"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | grep -v '^$' | sort -u)
if [ "$actual" != "$expected" ]; then
  echo "unexpected exports of $lib:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exports: $(echo $actual)"
