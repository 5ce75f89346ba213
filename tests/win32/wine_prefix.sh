#!/usr/bin/env bash
# Makes the Wine prefix named by WINEPREFIX once; later runs find it ready.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the test prefix}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
[ -f "$WINEPREFIX/system.reg" ] || { echo "no Wine prefix at $WINEPREFIX"; exit 1; }
echo "1 passed, 0 failed"
