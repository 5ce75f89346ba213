#!/usr/bin/env bash
# Runs a command with the Wine COM port COM<n> on mbsim's pseudo-terminal: the
# stations are simulated on the Linux side, the command (a Windows program)
# sees the port's name in MBRTU_TEST_COM.
# Usage: mbsim_com.sh MBSIM n [mbsim options...] -- command...
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the test prefix}"
. "$(dirname "$0")/pty_owner.sh"
mbsim=$1
n=$2
shift 2
sim_args=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  sim_args+=("$1")
  shift
done
shift
[ -x "$mbsim" ] || { echo "no mbsim at $mbsim: build the i386 preset first"; exit 1; }
dir=$(mktemp -d)
link="$WINEPREFIX/dosdevices/com$n"
"$mbsim" --link "$link" "${sim_args[@]}" >"$dir/out" 2>"$dir/err" &
sim_pid=$!
cleanup() {
  end_pty_owner "$sim_pid"
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 50); do
  grep -q '^mbsim: pty ' "$dir/out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^mbsim: pty ' "$dir/out" || { echo "mbsim did not start:"; cat "$dir/err"; exit 1; }
MBRTU_TEST_COM="COM$n" "$@"
