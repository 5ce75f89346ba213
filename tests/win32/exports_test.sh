#!/usr/bin/env bash
# Checks the DLL: a 32-bit Windows DLL exporting PLC_Init alone, by that plain
# name, and importing only system DLLs (no compiler runtime beside it).
set -euo pipefail
dll=$1
objdump=${2:-objdump}
[ "$(basename "$dll")" = mbrtu.dll ] || { echo "the DLL is named $(basename "$dll"), not mbrtu.dll"; exit 1; }
dump=$("$objdump" -p "$dll")
grep -q '^architecture: i386' <<<"$dump" || grep -q 'file format pei-i386' <<<"$dump" ||
  { echo "not an i686 Windows image"; exit 1; }
exported=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk 'NR > 1 && /\[/ {print $NF}' | sort)
if [ "$exported" != "PLC_Init" ]; then
  echo "expected PLC_Init alone, found:"; echo "$exported"; exit 1
fi
imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | sort -u)
system_dlls=" kernel32.dll msvcrt.dll ws2_32.dll user32.dll advapi32.dll "
for dll_name in $imports; do
  case "$system_dlls" in
    *" $dll_name "*) ;;
    *) echo "imports $dll_name, which is no system DLL"; exit 1 ;;
  esac
done
echo "1 passed, 0 failed"
