#!/usr/bin/env bash
# Checks that the shared library exports exactly one symbol of its own: PLC_Init.
set -euo pipefail
lib=$1
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort)
if [ "$exported" != "PLC_Init" ]; then
  echo "expected PLC_Init alone, found:"; echo "$exported"; exit 1
fi
file -L "$lib" | grep -q 'ELF 32-bit' || { echo "not an ILP32 (i386) object"; file -L "$lib"; exit 1; }
echo "1 passed, 0 failed"
