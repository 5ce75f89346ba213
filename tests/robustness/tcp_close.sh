#!/usr/bin/env bash
# A TCP peer that closes in the middle of an answer, end to end: the Ethernet
# variant connects, the peer (socat) sends the first five bytes of the answer
# and hangs up. The short answer is resent once into the closed stream, which
# stays silent: one ShortAnswer, one NoEcho with one EchoReadFail, the lamp
# and the fault bit lit. A new link to a good peer then reads normally.
#   tcp_close.sh MBHOST MBSIM LIBRARY
set -uo pipefail

mbhost_bin=$1
mbsim_bin=$2
library=$3

work=$(mktemp -d)
peer_pid=
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: tcp_close: $*" >&2; exit 1; }

cat >"$work/half.sh" <<'SH'
#!/bin/sh
head -c 8 >/dev/null
printf '\001\003\004\000\013'
SH
chmod +x "$work/half.sh"

# A free port: try a few until socat can listen.
for _ in $(seq 20); do
  port=$(( 20000 + RANDOM % 20000 ))
  socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "EXEC:$work/half.sh" 2>/dev/null &
  peer_pid=$!
  sleep 0.2
  kill -0 "$peer_pid" 2>/dev/null && break
  peer_pid=
done
[ -n "$peer_pid" ] || fail "socat could not listen"

host() {
  "$mbhost_bin" --lib "$library" --tcp "$1" --protocol "ModBus RTU Slave(ETH)" --timeout 100 --retries 3 \
    --retry-delay 0 --json read 4:0 2 + status 1 2>"$work/host.err"
}
out=$(host "127.0.0.1:$port")
mapfile -t lines <<<"$out"
[ "${lines[0]:-}" = '{"link":"link","name":"4:0","tag":"4:0","station":1,"ok":false,"values":null,"lamp":1,"fault":1}' ] ||
  fail "the cut answer: $out $(cat "$work/host.err")"
got=$(sed -E 's/"LastAnswerMs":[0-9]+/"LastAnswerMs":N/' <<<"${lines[1]:-}")
expected='{"link":"link","stations":[{"station":1,"ok":true,"lamp":1,"fault":1}],"counters":{"TxCount":2,"WriteFail":0,"NoEcho":1,"NoAnswer":0,"ShortAnswer":1,"BadAnswer":0,"LastAnswerMs":N,"EchoReadFail":1}}'
[ "$got" = "$expected" ] || fail "counters: expected $expected, got ${lines[1]:-}"
wait "$peer_pid" 2>/dev/null
peer_pid=

"$mbsim_bin" --station 1 --set 1:hr:0=11,22 --tcp-listen 0 >"$work/sim.out" 2>"$work/sim.err" &
peer_pid=$!
for _ in $(seq 100); do
  [ -s "$work/sim.out" ] && break
  sleep 0.02
done
read -r _ kind line <"$work/sim.out" || fail "mbsim did not start: $(cat "$work/sim.err")"
out=$(host "$line")
[ "${out%%$'\n'*}" = '{"link":"link","name":"4:0","tag":"4:0","station":1,"ok":true,"values":[11,22],"lamp":0,"fault":0}' ] ||
  fail "a new link: $out"
echo "ok: tcp_close"
