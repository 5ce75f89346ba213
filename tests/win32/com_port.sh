#!/usr/bin/env bash
# Runs a command with the Wine COM port COM<n> mapped to a pseudo-terminal
# (Wine finds COMn in the prefix's dosdevices folder). The command sees the
# port's name in MBRTU_TEST_COM and the pty's other end, a Linux path, in
# MBRTU_TEST_PEER. Usage: com_port.sh n command...
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the test prefix}"
n=$1
shift
dir=$(mktemp -d)
socat PTY,link="$dir/com",raw,echo=0 PTY,link="$dir/peer",raw,echo=0 &
socat_pid=$!
link="$WINEPREFIX/dosdevices/com$n"
cleanup() {
  rm -f "$link"
  # Wine's server holds the tty as its terminal: it must be gone before the
  # pty hangs up, or it takes the hang-up signal.
  wineserver --wait || true
  kill "$socat_pid" 2>/dev/null || true
  wait "$socat_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 50); do
  [ -e "$dir/com" ] && [ -e "$dir/peer" ] && break
  sleep 0.1
done
[ -e "$dir/com" ] || { echo "socat made no pty"; exit 1; }
ln -sfn "$dir/com" "$link"
MBRTU_TEST_COM="COM$n" MBRTU_TEST_PEER="$dir/peer" "$@"
