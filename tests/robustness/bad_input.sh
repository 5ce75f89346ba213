#!/usr/bin/env bash
# The bad inputs a master must survive, end to end: the real driver in mbhost
# against an mbsim station that misbehaves on its third request only.
#   bad_input.sh MBHOST MBSIM LIBRARY CASE
# Each case reads twice (good), then makes the faulty request, then reads a
# different run (which must succeed), then reads the station's lamp, fault bit
# and the counters. The expected outcome follows from the transaction rules:
# what is resent, what is counted, what lights the lamp.
set -uo pipefail

mbhost_bin=$1
mbsim_bin=$2
library=$3
case_name=$4

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $case_name: $*" >&2; exit 1; }

# Rows: fault on the third request | third command | its outcome | counters
# after the run (TxCount WriteFail NoEcho NoAnswer ShortAnswer BadAnswer EchoReadFail).
# "resent" marks a third request whose single resend (the fourth request) is good.
row() {
  case $case_name in
    noise_before_station)  echo "garbage:3|read|ok|4 0 0 0 0 0 0" ;;
    garbage_after_frame)   echo "trailing:3|read|ok|4 0 0 0 0 0 0" ;;
    bad_crc)               echo "bad-crc|read|ok|5 0 0 0 0 1 0" ;;            # resent once
    swapped_crc)           echo "swap-crc|read|ok|5 0 0 0 0 1 0" ;;           # resent once
    other_station)         echo "wrong-station|read|failed|4 0 1 0 0 0 1" ;;  # 02 03 04 00 0B 00 16 39 3F: no 01 to hunt
    late_answer)           echo "late|read|failed|5 0 1 0 0 1 1" ;;           # then taken for the next one: bad
    byte_count_disagrees)  echo "bad-count|read|ok|4 0 0 0 0 0 0" ;;          # the length follows the quantity
    truncated)             echo "truncate:1|read|ok|5 0 0 0 1 0 0" ;;         # short: resent
    exception_*)           echo "exception:${case_name#exception_}|read|ok|5 0 0 0 1 0 0" ;; # short: resent
    wrong_function)        echo "wrong-function|read|ok|5 0 0 0 0 1 0" ;;
    write_echo_differs)    echo "bad-echo|write|failed-unlit|4 0 0 0 0 0 0" ;; # the exchange itself was good
    silent_station)        echo "silent|read|failed|4 0 1 0 0 0 1" ;;
    slow_station)          echo "delay:30|read|ok|4 0 0 0 0 0 0" ;;           # within the port's timeout
    inter_byte_gaps)       echo "gap:3|read|ok|4 0 0 0 0 0 0" ;;
    station_byte_only)     echo "station-only|read|failed|5 0 0 1 0 0 0" ;;   # resent, but the call fails
    *) fail "unknown case" ;;
  esac
}

IFS='|' read -r fault third outcome counters <<<"$(row)"

"$mbsim_bin" --station 1 --set 1:hr:0=11,22,33 --fault "1:$fault@3" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
  [ -s "$work/sim.out" ] && break
  sleep 0.02
done
read -r _ kind line <"$work/sim.out" || fail "mbsim did not start: $(cat "$work/sim.err")"
[ "$kind" = pty ] || fail "unexpected mbsim line: $kind $line"

faulty=(read 4:0 2)
first=11
if [ "$third" = write ]; then
  faulty=(write 4:0 7)
  first=7 # the station carried the write out; only its echo was wrong
fi
out=$("$mbhost_bin" --lib "$library" --serial "$line" --timeout 100 --retries 3 --retry-delay 0 --json \
      read 4:0 2 + read 4:0 2 + "${faulty[@]}" + read 4:0 3 + status 1 2>"$work/host.err")
mapfile -t lines <<<"$out"
[ ${#lines[@]} = 5 ] || fail "expected five lines, got: $out $(cat "$work/host.err")"

good2='{"link":"link","name":"4:0","tag":"4:0","station":1,"ok":true,"values":[11,22],"lamp":0,"fault":0}'
[ "${lines[0]}" = "$good2" ] && [ "${lines[1]}" = "$good2" ] || fail "the good reads: $out"

case $outcome in
  ok)           [[ "${lines[2]}" == *'"ok":true'* && "${lines[2]}" != *'"lamp":1'* ]] ;;
  failed)       [[ "${lines[2]}" == *'"ok":false,"values":null,"lamp":1,"fault":1}' ]] ;;
  failed-unlit) [[ "${lines[2]}" == *'"ok":false'* ]] ;;
esac || fail "the faulty request should be $outcome: ${lines[2]}"
[ "$outcome" != ok ] || [ "$third" != read ] || [[ "${lines[2]}" == *'"values":[11,22],'* ]] ||
  fail "the faulty request's values: ${lines[2]}"

# The next request succeeds and the station's lamp and fault bit are dark again.
[ "${lines[3]}" = "{\"link\":\"link\",\"name\":\"4:0\",\"tag\":\"4:0\",\"station\":1,\"ok\":true,\"values\":[$first,22,33],\"lamp\":0,\"fault\":0}" ] ||
  fail "the next read: ${lines[3]}"

read -r tx wf ne na sa ba erf <<<"$counters"
expected="{\"link\":\"link\",\"stations\":[{\"station\":1,\"ok\":true,\"lamp\":0,\"fault\":0}],\"counters\":{\"TxCount\":$tx,\"WriteFail\":$wf,\"NoEcho\":$ne,\"NoAnswer\":$na,\"ShortAnswer\":$sa,\"BadAnswer\":$ba,\"LastAnswerMs\":N,\"EchoReadFail\":$erf}}"
got=$(sed -E 's/"LastAnswerMs":[0-9]+/"LastAnswerMs":N/' <<<"${lines[4]}")
[ "$got" = "$expected" ] || fail "counters: expected $expected, got ${lines[4]}"
echo "ok: $case_name"
