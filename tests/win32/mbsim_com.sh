#!/usr/bin/env bash
# Runs a command with the Wine COM port COM<n> on mbsim's pseudo-terminal: the
# stations are simulated on the Linux side, the command (a Windows program)
# sees the port's name in MBRTU_TEST_COM.
# Usage: mbsim_com.sh MBSIM n [mbsim options...] -- command...
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the test prefix}"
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
  # Wine's server holds the tty as its terminal: it must be gone before the
  # pty hangs up, or it takes the hang-up signal.
  wineserver --wait || true
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 50); do
  grep -q '^mbsim: pty ' "$dir/out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^mbsim: pty ' "$dir/out" || { echo "mbsim did not start:"; cat "$dir/err"; exit 1; }
MBRTU_TEST_COM="COM$n" "$@"
