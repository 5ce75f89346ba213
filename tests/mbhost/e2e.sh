#!/usr/bin/env bash
# mbhost against mbsim with the real driver: e2e.sh MBHOST MBSIM LIBRARY CASE
# Each case starts its own bus, runs mbhost and compares what it prints.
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

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts mbsim with the given options; sets $line to what the master opens.
start_sim() {
  # Empty before the launch: the loop below must not read the last mbsim's line.
  : >"$work/sim.out"
  "$mbsim_bin" "$@" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  # Until its first line is whole; the bound only ends a wait that failed.
  for _ in $(seq 500); do
    [ "$(wc -l <"$work/sim.out")" -ge 1 ] && break
    sleep 0.02
  done
  read -r _ kind line <"$work/sim.out" || fail "mbsim did not start: $(cat "$work/sim.err")"
  [ "$kind" = "pty" ] || [ "$kind" = "tcp" ] || fail "unexpected mbsim line: $kind $line"
}

# host ARGS...: runs mbhost on the bus; stdout in $out, stderr in $err, status in $rc.
host() {
  local transport=(--serial "$line")
  [ "$kind" = "tcp" ] && transport=(--tcp "$line")
  out=$("$mbhost_bin" --lib "$library" "${transport[@]}" --timeout 50 --retry-delay 0 "$@" \
        2>"$work/host.err")
  rc=$?
  err=$(cat "$work/host.err")
}

# host_bg ARGS...: mbhost in the background (stdout, stderr and status in files);
# host_wait collects them into $out, $err and $rc.
host_bg() {
  local transport=(--serial "$line")
  [ "$kind" = "tcp" ] && transport=(--tcp "$line")
  # Emptied before the launch: wait_cycle must not find the last mbhost's cycles.
  : >"$work/bg.out"; : >"$work/bg.err"; rm -f "$work/bg.rc"
  ( "$mbhost_bin" --lib "$library" "${transport[@]}" --timeout 50 --retry-delay 0 "$@" \
      >"$work/bg.out" 2>"$work/bg.err"; echo $? >"$work/bg.rc" ) &
  bg_pid=$!
}
host_wait() {
  wait "$bg_pid"
  out=$(cat "$work/bg.out"); err=$(cat "$work/bg.err"); rc=$(cat "$work/bg.rc")
}
stop_sim() { kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=; }
# Waits until the background mbhost has printed cycle N (text or JSON); the
# bound only ends a wait that failed.
wait_cycle() {
  for _ in $(seq 2000); do
    grep -q -e "^cycle $1\$" -e "^{\"cycle\":$1," "$work/bg.out" 2>/dev/null && return
    sleep 0.01
  done
  fail "no cycle $1 from mbhost: $(cat "$work/bg.err")"
}
# The cycles in $out whose tags all failed.
failed_cycles() { grep -c -e '      (failed' -e '^{"cycle":.*"ok":false' <<<"$out"; }
count() { grep -c -- "$1" <<<"$2"; }

expect_out() { [ "$out" = "$1" ] || fail "expected '$1', got '$out' (rc $rc, stderr: $err)"; }
expect_rc() { [ "$rc" = "$1" ] || fail "expected exit $1, got $rc (stdout: $out, stderr: $err)"; }
expect_err() { [[ "$err" == *"$1"* ]] || fail "expected stderr with '$1', got '$err'"; }
expect_wire() { [[ "$err" == *" tx $1"* ]] || fail "expected a request '$1' on the wire, got: $err"; }

# Reads: functions 01 to 04, each area's default data type.
case_read_functions() {
  start_sim --station 1 --set 1:coil:16=1,0,1 --set 1:di:5=1,1 --set 1:ir:7=300 \
            --set 1:hr:100=11,22
  host --trace read 0:16 3;   expect_rc 0; expect_out "0:16 = 1 0 1";   expect_wire "01 01 00 10 00 03"
  host --trace read 1:5 2;    expect_rc 0; expect_out "1:5 = 1 1";      expect_wire "01 02 00 05 00 02"
  host --trace read 3:7;      expect_rc 0; expect_out "3:7 = 300";      expect_wire "01 04 00 07 00 01"
  host --trace read 4:100 2;  expect_rc 0; expect_out "4:100 = 11 22";  expect_wire "01 03 00 64 00 02"
  host read 4:100.0 2;        expect_rc 0; expect_out "4:100.0 = 1 0"   # bit 0 of 11 and of 22
}

# Writes: functions 05, 06, 15, 16, then the read-back.
case_write_functions() {
  start_sim --station 1
  host --trace write 0:3 1;     expect_rc 0; expect_out "0:3 <- 1: ok";  expect_wire "01 05 00 03 FF 00"
  host --trace write 4:10 1234; expect_rc 0; expect_wire "01 06 00 0A 04 D2"
  host --trace write 0:20 1 0 1; expect_rc 0; expect_wire "01 0F 00 14 00 03 01 05"
  host --trace write W16:30 7;  expect_rc 0; expect_wire "01 10 00 1E 00 01 02 00 07"
  host --trace write 4:40 1 -2; expect_rc 0; expect_wire "01 10 00 28 00 02 04 00 01 FF FE"
  host read 0:3;     expect_out "0:3 = 1"
  host read 4:10;    expect_out "4:10 = 1234"
  host read 0:20 3;  expect_out "0:20 = 1 0 1"
  host read 4:30;    expect_out "4:30 = 7"
  host read 4:40 2;  expect_out "4:40 = 1 65534"
  host --json write 4:50.3 1; expect_rc 0
  host read 4:50;    expect_out "4:50 = 8"
}

# Each address vocabulary reaches the register its map names.
case_variants() {
  start_sim --station 1-5 --set 1:hr:0=42 --set 2:hr:512=5 --set 3:di:8=1 --set 4:hr:2=0x0800 \
            --set 5:hr:3=33 --set 1:hr:72=7
  host --protocol "ModBus RTU Slave(All Fuction OneBaseAddress)" read 1@4:1; expect_out "1@4:1 = 42"
  host --protocol Haiwell read 2@V:0;                  expect_out "2@V:0 = 5"
  host --protocol MIKOM read 3@X:10 2;                 expect_out "3@X:10 = 1 0"
  host --protocol Modicon read 4@MX:5.3;               expect_out "4@MX:5.3 = 1"
  host --protocol Modicon read 4@MX:5.3#MW 2;          expect_out "4@MX:5.3#MW = 1 0"
  host --protocol Modicon write 4@MX:5.4#MW 1;         expect_rc 0
  host read 4@4:2;                                     expect_out "4@4:2 = 6144"
  host --protocol Modicon read 5@MW:3;                 expect_out "5@MW:3 = 33"
  host --protocol TianHong read 4:100;                 expect_out "4:100 = 7" # register 2n - 128
  host --protocol Haiwell read HAIWELL:0;              expect_rc 2; expect_err "invalid address"
}

# The user-defined command and the internal registers.
case_user_command() {
  start_sim --station 1,2 --udc 2:48454C4C4F
  host udc 2 1 2 3;          expect_rc 0; expect_out "udc station 2: answer 48 45 4C 4C 4F"
  host --json udc 1 1;       expect_rc 1
  expect_out '{"station":1,"ok":false,"answer":null,"failure":"exception","reason":"exception 01 (illegal function)"}'
  host udc 1 1;              expect_rc 1; expect_out "udc station 1: failed: exception 01 (illegal function)"
  host write 3@ReadLen:0 300; expect_rc 0
  host read ReadLen:0;       expect_out "ReadLen:0 = 127"
}

# A silent station: its reads fail and its lamp and fault bit are lit, while
# the live station beside it goes on.
case_dead_station() {
  start_sim --station 1 --fault 1:silent --station 2 --set 2:hr:0=9
  host --json --retries 1 read 4:0; expect_rc 1
  expect_out '{"link":"link","name":"4:0","tag":"4:0","station":1,"ok":false,"values":null,"failure":"no_answer","reason":"no answer within 50 ms","counters_moved":{"NoEcho":1,"EchoReadFail":1},"lamp":1,"fault":1}'
  cat >"$work/p.toml" <<TOML
[[link]]
name = "bus"
retries = 1
[[link.tag]]
name = "dead"
tag = "1@4:0"
[[link.tag]]
name = "live"
tag = "2@4:0"
TOML
  host --retries 1 read 4:0 + status 1 2; expect_rc 1 # one link: status sees the read
  [[ "$out" == *$'\n1        LIT   1\n2        -     0\n'* ]] || fail "status lamps: $out"
  [[ "$out" == *$'TxCount       1\n'*$'NoEcho        1\n'* ]] || fail "status counters: $out"
  host --cycles 2 --interval 0 poll "$work/p.toml"; expect_rc 1 # a tag failed in the last cycle
  [[ "$out" == *"dead  1@4:0  1    LIT   1      (failed: no answer within 50 ms)"* ]] ||
    fail "dead: $out"
  [[ "$out" == *"live  2@4:0  2    -     0      9"* ]] || fail "live: $out"
  [[ "$out" == *"NoEcho 2"* ]] || fail "counters: $out" # nothing came back: the hunt gave up
}

# A station that answers only its station byte goes offline; with "RsIt" set
# at start the driver leaves it alone while the back-off runs.
case_backoff() {
  start_sim --station 1 --fault 1:station-only
  cat >"$work/p.toml" <<TOML
[[link]]
name = "bus"
retries = 1
[[link.set]]
tag = "1@RsIt:0"
values = [30]
[[link.tag]]
tag = "4:0"
TOML
  host --json --cycles 3 --interval 0 poll "$work/p.toml"; expect_rc 1 # no value in the last cycle
  local last=${out##*$'\n'}
  [[ "$last" == *'"ok":false,"values":null,"skipped":"back-off","lamp":1,"fault":1'* ]] ||
    fail "skipped: $last"
  [[ "$last" == *'"TxCount":1,'*'"NoAnswer":1,'* ]] || fail "one exchange only: $last"
  host --fail-exit never --cycles 2 --interval 0 poll "$work/p.toml"; expect_rc 0
  [[ "$out" == *"4:0   4:0  1    LIT   1      (skipped: back-off)"* ]] || fail "table: $out"
}

# A read or write the driver skips without an exchange shows no value: why it
# was skipped, exit 1. A poll shows the last good value only marked stale.
case_skipped() {
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1,2 --set 1:hr:0=42 --fault 2:station-only@2
    # One station-only answer puts the station offline (retry count 1).
    host --retries 1 write 2@RsIt:0 30 + read 2@4:0 + read 2@4:0 + read 2@4:0 + write 2@4:0 5
    expect_rc 1
    [[ "$out" == *$'\n2@4:0 (skipped: back-off)\n2@4:0 <- 5 (skipped: back-off, nothing sent)' ]] ||
      fail "$transport back-off: $out"
    host --json --retries 1 write 2@RsIt:0 30 + read 2@4:0 + read 2@4:0 + read 2@4:0; expect_rc 1
    [[ "${out##*$'\n'}" == *'"station":2,"ok":false,"values":null,"skipped":"back-off","lamp":1'* ]] ||
      fail "$transport back-off json: $out"
    host write 1@Ctrl:0 1 + read 1@4:0; expect_rc 1
    [[ "$out" == *$'\n1@4:0 (skipped: station off)' ]] || fail "$transport station off: $out"
    host --json write 1@Ctrl:0 1 + read 1@4:0; expect_rc 1
    [[ "$out" == *'"skipped":"station off"'* ]] || fail "$transport station off json: $out"
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  done
  # Station 2 answers its first request, then only its station byte, then is left alone.
  start_sim --station 2 --set 2:hr:0=42 --fault 2:station-only@2
  cat >"$work/p.toml" <<TOML
[[link]]
name = "bus"
retries = 1
[[link.set]]
tag = "2@RsIt:0"
values = [30]
[[link.tag]]
tag = "2@4:0"
TOML
  host --cycles 3 --interval 0 poll "$work/p.toml"; expect_rc 1 # a stale value is none
  [[ "$out" == *"2@4:0  2    LIT   1      42 (stale "[0-9.]*" s, skipped: back-off)"* ]] ||
    fail "stale: $out"
  host --json --cycles 3 --interval 0 poll "$work/p.toml"; expect_rc 1
  [[ "${out##*$'\n'}" == *'"skipped":"back-off","stale":{"values":[42],"age_ms":'* ]] ||
    fail "stale json: $out"
}

# After a failed read or write, why: from what the port saw, with the counter
# that moved, in text and JSON; a tag the driver refuses sends nothing (exit 2).
case_reasons() {
  local row fault text
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    while IFS='|' read -r fault text; do
      start_sim "${listen[@]}" --station 1 --fault "1:$fault"
      # A timeout with room for a loaded machine: mbsim's answers come well within it.
      host --timeout 200 --retries 0 read 4:0 10; expect_rc 1
      expect_out "4:0: read failed: $text"
      host --timeout 200 --json --retries 0 read 4:0 10; expect_rc 1
      [[ "$out" == *"\"reason\":\"${text% (*}"* ]] || fail "$transport $fault json: $out"
      kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
    done <<'ROWS'
exception:2|exception 02 (illegal data address) (ShortAnswer +1)
silent|no answer within 200 ms (NoEcho +1, EchoReadFail +1)
bad-crc|CRC error, 2 sends (BadAnswer +2)
truncate:20|short answer (5 of 25 bytes) (ShortAnswer +1)
wrong-function|answer with function 02 to a request 03, 2 sends (BadAnswer +2)
station-only|short answer (1 of 25 bytes) (NoAnswer +1)
wrong-station|no answer from station 1 (got 02 03 14 00 00 00 00 00 ...) (NoEcho +1)
ROWS
  done
  start_sim --station 1
  host --retries 0 write 0:3 1 + write 1:3 1; expect_rc 2
  expect_out $'0:3 <- 1: ok\n1:3 <- 1: write failed: refused by the driver, nothing sent'
  host --json read 3:0/X; expect_rc 2
  [[ "$out" == *'"failure":"refused","reason":"refused by the driver, nothing sent"'* ]] ||
    fail "refused json: $out"
  # A strict station refuses the driver's default chunk of 127 registers.
  host --retries 0 read 4:0 127; expect_rc 1
  [[ "$out" == *"exception 03 (illegal data value)"*"hint: "*"set ReadLen to 125"* ]] ||
    fail "ReadLen hint: $out"
  host --json --retries 0 read 4:0 127; expect_rc 1
  [[ "$out" == *'"hint":"the station takes at most 125 registers per request: set ReadLen to 125'* ]] ||
    fail "ReadLen hint json: $out"
}

# The example bus with a dead station (examples/dead_station.*): with "RsCnt"
# set, two transactions without an answer put it offline, and for the rest of
# its "RsIt" neither the driver nor mbsim sees another request for it; the live
# stations are read in every cycle. The same with the CLI's "write". Pty and TCP.
case_silent_backoff() {
  local examples transport stats
  examples=$(cd "$(dirname "$0")/../../examples" && pwd)
  for transport in pty tcp; do
    local tcp=()
    [ "$transport" = tcp ] && tcp=(--tcp-listen 0)
    start_sim --scenario "$examples/dead_station.scenario" "${tcp[@]}" --stats
    host --json --cycles 6 --interval 0 poll "$examples/dead_station.toml"
    expect_rc 1 # the dead station has no value in the last cycle
    local last=${out##*$'\n'}
    [[ "$last" == *'"name":"live","tag":"1@4:0","station":1,"ok":true,"values":[106,200]'* ]] ||
      fail "$transport: live station: $last"
    local skipped='"name":"dead","tag":"3@4:0","station":3,"ok":false,"values":null,"skipped":"back-off"'
    [[ "$last" == *"$skipped,\"lamp\":1,\"fault\":1"* ]] || fail "$transport: dead station skipped, lamp lit: $last"
    [[ "$last" == *'"name":"unplugged","tag":"4@4:0","station":4,"ok":true,"values":[406]'* ]] ||
      fail "$transport: station 4 is not unplugged yet: $last"
    [[ "$last" == *'"TxCount":14,'*'"NoEcho":2,'* ]] || fail "$transport: 12 live and 2 dead sends: $last"
    host --retries 1 write 3@RsCnt:0 2 + write 3@RsIt:0 30 + read 3@4:0 + read 3@4:0 + read 3@4:0 \
      + read 3@RsCnt:0 + status 3
    expect_rc 1 # the first two reads failed
    [[ "$out" == *"3@RsCnt:0 = 2"* ]] || fail "$transport: RsCnt reads back: $out"
    [[ "$out" == *$'TxCount       2\n'*$'NoEcho        2\n'* ]] || fail "$transport: two sends: $out"
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
    stats=$(grep -E '^ +3 ' "$work/sim.out")
    [[ "$stats" =~ ^\ +3\ +4\  ]] || fail "$transport: mbsim should have heard station 3 four times: $stats"
  done
}

# What mbsim makes of a bus, as mbhost meets it, on a pty and over TCP:
# addresses that do not exist answer exception 02 per address, one station
# animated while its neighbour holds still, a station off for a window of
# time, two masters at once on one TCP listener, and the values left at exit.
case_simulated_bus() {
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1-2 --map 1:hr:0-9 --unmapped 2:hr:5-6 --set 1:hr:0=7,8
    host read 4:0 2;                    expect_rc 0; expect_out "4:0 = 7 8"
    host --retries 0 read 4:8 4;        expect_rc 1
    expect_out "4:8: read failed: exception 02 (illegal data address) (ShortAnswer +1)"
    host --json --retries 0 read 2@4:4 3; expect_rc 1
    [[ "$out" == *'"ok":false,"values":null,"failure":"exception","reason":"exception 02 (illegal data address)"'* ]] ||
      fail "$transport unmapped json: $out"
    host read 2@4:7;                    expect_rc 0; expect_out "2@4:7 = 0"
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=

    start_sim "${listen[@]}" --station 1-2 --animate 2:poll --set 1:hr:0=5 --set 2:hr:0=5
    host read 1@4:0 + read 1@4:0 + read 2@4:0 + read 2@4:0; expect_rc 0
    local lines; mapfile -t lines <<<"$out"
    [ "${lines[0]}" = "1@4:0 = 5" ] && [ "${lines[1]}" = "1@4:0 = 5" ] || fail "$transport still station: $out"
    [ "${lines[2]}" != "${lines[3]}" ] || fail "$transport animated station: $out"
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=

    start_sim "${listen[@]}" --station 1 --set 1:hr:0=9 --fault 1:off:0s-2s
    host --retries 0 read 4:0;          expect_rc 1
    expect_out "4:0: read failed: no answer within 50 ms (NoEcho +1, EchoReadFail +1)"
    sleep 2.2
    host --retries 0 read 4:0;          expect_rc 0; expect_out "4:0 = 9"
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  done

  start_sim --station 1-2 --set 1:hr:0=11 --set 2:hr:0=22 --tcp-listen 0
  local reads=(read 1@4:0 + read 2@4:0 + read 1@4:0 + read 2@4:0 + read 1@4:0 + read 2@4:0)
  "$mbhost_bin" --lib "$library" --tcp "$line" "${reads[@]}" >"$work/a.out" 2>&1 & local a=$!
  "$mbhost_bin" --lib "$library" --tcp "$line" "${reads[@]}" >"$work/b.out" 2>&1 & local b=$!
  wait $a || fail "first master: $(cat "$work/a.out")"
  wait $b || fail "second master: $(cat "$work/b.out")"
  local both=$'1@4:0 = 11\n2@4:0 = 22\n1@4:0 = 11\n2@4:0 = 22\n1@4:0 = 11\n2@4:0 = 22'
  [ "$(cat "$work/a.out")" = "$both" ] && [ "$(cat "$work/b.out")" = "$both" ] ||
    fail "two masters: $(cat "$work/a.out") / $(cat "$work/b.out")"
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=

  start_sim --station 1 --dump "$work/bus.dump"
  host write 4:7 42 + write 0:3 1; expect_rc 0
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  grep -qx 'set 1:hr:7=42' "$work/bus.dump" && grep -qx 'set 1:coil:3=1' "$work/bus.dump" ||
    fail "dump: $(cat "$work/bus.dump")"
}

# Faults the driver must notice, with the counter each leaves.
case_faults() {
  cat >"$work/p.toml" <<TOML
[[link]]
name = "bus"
[[link.tag]]
tag = "4:0"
TOML
  local fault counter
  for row in bad-crc:BadAnswer wrong-function:BadAnswer wrong-station:NoEcho \
             truncate:ShortAnswer exception:ShortAnswer station-only:NoAnswer \
             bad-count:BadAnswer long:BadAnswer; do
    fault=${row%%:*}
    counter=${row#*:}
    start_sim --station 1 --fault "1:$fault"
    # A timeout with room for a loaded machine: mbsim's answers come well within it.
    host --timeout 200 --json --cycles 1 poll "$work/p.toml"
    expect_rc 1
    [[ "$out" == *'"ok":false'*'"lamp":1,"fault":1'* ]] || fail "$fault: $out"
    [[ "$out" == *"\"$counter\":"[1-9]* ]] || fail "$fault should count $counter: $out"
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  done
}

# Two tags of the same shape polled in turn while answers 6 and 9 come 1.2
# and 2 port timeouts late: the reads that lost their answer fail, and no read
# shows the other tag's values. On a pty and over TCP. A timeout of 200 ms
# leaves a loaded machine room both ways: 200 ms for an answer in time, 40 ms
# between the timeout and the first late answer.
case_late_answers() {
  cat >"$work/p.toml" <<TOML
[[link]]
name = "bus"
[[link.tag]]
name = "a"
tag = "1@4:0"
count = 2
[[link.tag]]
name = "b"
tag = "1@4:100"
count = 2
TOML
  local transport
  for transport in pty tcp; do
    local listen=()
    [ "$transport" = tcp ] && listen=(--tcp-listen 0)
    start_sim --station 1 --set 1:hr:0=0x1111,0x2222 --set 1:hr:100=0xAAAA,0xBBBB \
      --fault 1:delay:240@6 --fault 1:delay:400@9 "${listen[@]}"
    host --timeout 200 --json --cycles 7 --interval 0 poll "$work/p.toml"; expect_rc 0
    [[ "$out" != *'"tag":"1@4:0","station":1,"ok":true,"values":[43690,48059]'* ]] || fail "$transport: a took b's: $out"
    [[ "$out" != *'"tag":"1@4:100","station":1,"ok":true,"values":[4369,8738]'* ]] || fail "$transport: b took a's: $out"
    local failed
    failed=$(grep -o '"ok":false' <<<"$out" | wc -l)
    [ "$failed" = 3 ] || fail "$transport: $failed failed reads, 3 expected: $out"
    local last=${out##*$'\n'}
    [[ "$last" == *'"values":[4369,8738]'*'"values":[43690,48059]'* ]] || fail "$transport: not recovered: $last"
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  done
}

# An exception answer ends the read at once: one request, counted once as a
# short answer, well within the port timeout (long enough that a loaded
# machine's delays cannot pass for a wait of it).
case_exception_at_once() {
  start_sim --station 1 --fault 1:exception:2
  host --json --retries 3 --timeout 1000 read 4:0 + status; expect_rc 1
  [[ "$out" == *'"ok":false'* ]] || fail "exception: $out"
  [[ "$out" == *'"TxCount":1,'*'"ShortAnswer":1,'* ]] || fail "one request, one short answer: $out"
  local ms=${out##*\"LastAnswerMs\":}
  ms=${ms%%[^0-9]*}
  [ "$ms" -lt 500 ] || fail "the exception took $ms ms: $out"
}

# RTU over TCP: mbhost's own connection, and the driver's in PLC_Open.
case_tcp() {
  start_sim --station 1 --tcp-listen 0 --set 1:hr:5=55
  host read 4:5;  expect_rc 0; expect_out "4:5 = 55"
  host --protocol "ModBus RTU Slave(ETH)" read 4:5; expect_rc 0; expect_out "4:5 = 55"
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  host --protocol "ModBus RTU Slave(ETH)" --connect-timeout 200 read 4:5
  expect_rc 2; expect_err "cannot connect to $line"
  host read 4:5; expect_rc 2; expect_err "cannot connect to $line"
}

# Bad input: a clear message and exit 2.
case_bad_input() {
  start_sim --station 1
  host read 4100;            expect_rc 2; expect_err "bad tag '4100'"
  host read lamp:0/Q;        expect_rc 2; expect_err "type must be"
  host --lib /nonexistent.so read 4:0; expect_rc 2; expect_err "cannot load driver library"
  out=$("$mbhost_bin" --lib "$library" --serial /nonexistent/tty read 4:0 2>&1); rc=$?
  [ $rc = 2 ] && [[ "$out" == *"cannot open serial device"* ]] || fail "missing device: $out"
  host frobnicate;           expect_rc 2; expect_err "unknown command"
  # Tags that would land elsewhere than written.
  local row
  while IFS='|' read -r row text; do
    host $row; expect_rc 2; expect_err "$text"
  done <<'ROWS'
read 4:70000|addresses 70000 on the wire, beyond 65535 (the 16-bit field would carry 4464)
read 4:65535 2|with count 2 runs past address 65535
read 4:1.16|bit must be 0 to 15
read 4:1.200|bit must be 0 to 15
write 0:5 2|values are 0 or 1, not 2
write 4:1.3 5|values are 0 or 1, not 5
ROWS
  host --protocol "ModBus RTU Slave(All Fuction OneBaseAddress)" read 4:0; expect_rc 2
  expect_err "numbers count from 1"
  host --protocol Haiwel read V:0; expect_rc 2
  expect_err "unknown protocol 'Haiwel': did you mean 'Haiwell'?"
  host --protocol "Modbus RTU slave" read 4:0; expect_rc 0 # letters A to Z fold, as the driver's
  host --protocol "Modicon M340" read MW:0; expect_rc 0
  out=$("$mbhost_bin" --list-protocols); rc=$?
  expect_rc 0
  expect_out $'ModBus RTU Slave\nModBus RTU Slave(All Fuction OneBaseAddress)\nVelto ModBus RTU Slave(All Fuction OneBaseAddress)\nHaiwell\nTianHong\nModicon\nMIKOM\nModBus RTU Slave(ETH)'
  local toml
  for toml in 'tag = "4:0.20"|bit must be 0 to 15' 'tag = "4:70000"|beyond 65535'; do
    printf '[[link]]\n[[link.tag]]\n%s\n' "${toml%|*}" >"$work/p.toml"
    host --cycles 1 poll "$work/p.toml"; expect_rc 2; expect_err "${toml#*|}"
  done
  printf '[[link]]\nname = "a"\n[[link]]\nname = "a"\n' >"$work/p.toml"
  host --cycles 1 poll "$work/p.toml"; expect_rc 2; expect_err "link 2: name 'a' is already link 1's"
  printf '[[link]]\nprotocol = "Mikom2"\n[[link.tag]]\ntag = "X:0"\n' >"$work/p.toml"
  host --cycles 1 poll "$work/p.toml"; expect_rc 0 # "MIKOM" with a model
  printf '[[link]]\nprotocol = "Modbus RTU"\n[[link.tag]]\ntag = "4:0"\n' >"$work/p.toml"
  host --cycles 1 poll "$work/p.toml"; expect_rc 2; expect_err "did you mean 'ModBus RTU Slave'?"
}

# An Ethernet link whose peer went away: its reads say so, not "refused".
case_not_connected() {
  start_sim --station 1 --tcp-listen 0
  printf '[[link]]\nname = "eth"\nprotocol = "ModBus RTU Slave(ETH)"\n[[link.tag]]\ntag = "4:0"\n' \
    >"$work/p.toml"
  "$mbhost_bin" --lib "$library" --tcp "$line" --timeout 100 --connect-timeout 100 --json \
    --cycles 6 --interval 300 poll "$work/p.toml" >"$work/poll.out" 2>"$work/poll.err" &
  local poller=$!
  local tries=0
  until grep -q '"cycle":1' "$work/poll.out" || [ $((tries += 1)) -ge 100 ]; do sleep 0.02; done
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  wait "$poller"; rc=$?
  out=$(cat "$work/poll.out"); err=$(cat "$work/poll.err")
  expect_rc 1 # the last cycles had no value
  [[ "$out" == *'"failure":"not_connected","reason":"not connected, nothing sent"'* ]] ||
    fail "not connected: $out"
  [[ "$out" != *'"refused"'* ]] || fail "a link down is no refused tag: $out"
}

# Writes the driver maps elsewhere keep working, with a warning once.
case_input_register_write() {
  start_sim --station 1
  host --json write 3:7 5; expect_rc 0
  expect_out '{"link":"link","tag":"3:7","station":1,"ok":true,"values":[5]}'
  expect_err "warning: 3:7 names input registers"
  host --trace write 3:7 5 + write 3:8 6; expect_rc 0
  expect_out $'3:7 <- 5: ok\n3:8 <- 6: ok'
  expect_wire "01 06 00 07 00 05"
  [[ "$err" == *"warning: 3:7 names input registers, which cannot be written: the driver sent function 06 to holding register 7 instead"* ]] ||
    fail "warning: $err"
  [ "$(grep -c warning <<<"$err")" = 1 ] || fail "one warning: $err"
  host read 4:7 2; expect_out "4:7 = 5 6"
}

# Two mbhost on one serial device: the second is refused and told who holds it.
case_lock() {
  start_sim --station 1 --fault 1:delay:600
  "$mbhost_bin" --lib "$library" --serial "$line" --timeout 1000 read 4:0 >/dev/null 2>&1 &
  local first=$!
  local inode tries=0 # until the first one holds the lock, by the kernel's list
  inode=$(stat -L -c %i "$line")
  while ! grep -q " FLOCK .*:$inode " /proc/locks && [ $((tries += 1)) -lt 100 ]; do sleep 0.02; done
  host read 4:0; expect_rc 2
  expect_err "serial device $line is in use by process $first (mbhost)"
  wait "$first" || fail "the first mbhost failed"
  host --timeout 1000 read 4:0; expect_rc 0 # free again
  # The links of one project share the bus.
  printf '[[link]]\nname = "a"\n[[link.tag]]\ntag = "4:0"\n[[link]]\nname = "b"\n[[link.tag]]\ntag = "4:1"\n' \
    >"$work/p.toml"
  host --timeout 1000 --cycles 1 poll "$work/p.toml"; expect_rc 0
  [[ "$out" == *$'\na     4:0   4:0  1    -     0      0\nb     4:1   4:1  1    -     0      0\n'* ]] ||
    fail "two links on one device: $out"
}

# Standard output and error stay clean: the driver's debugger line is one
# line of its own, and --json keeps stdout pure JSON around the Ethernet connect.
case_streams() {
  start_sim --station 1 --fault 1:silent --tcp-listen 0
  host --retries 0 read 4:0 + read 4:0
  [ "$err" = $'ReadRegs error\nReadRegs error' ] || fail "debugger lines: '$err'"
  host --json --protocol "ModBus RTU Slave(ETH)" --retries 0 read 4:0
  local l
  while IFS= read -r l; do
    [[ "$l" == "{"*"}" ]] || fail "not JSON: '$l' in $out"
  done <<<"$out"
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  host --json --protocol "ModBus RTU Slave(ETH)" --connect-timeout 100 read 4:0; expect_rc 2
  [[ "$out" == '{"link":"link","event":"driver output","text":"['* ]] || fail "connect lines: $out"
  while IFS= read -r l; do
    [[ "$l" == "{"*"}" ]] || fail "not JSON: '$l' in $out"
  done <<<"$out"
  # --trace with poll: plain lines; the host's own fault-bit reads leave no empty blocks.
  start_sim --station 1
  printf '[[link]]\n[[link.tag]]\ntag = "4:0"\n' >"$work/p.toml"
  host --trace --cycles 1 poll "$work/p.toml"; expect_rc 0
  [[ "$out" != *$'\e'* ]] || fail "escape sequences with --trace: $out"
  [ "$(grep -c 'exchange' <<<"$err")" = 1 ] || fail "one exchange in the trace: $err"
  host --trace read 1@\\xFF:0; expect_rc 0
  expect_err "] done, nothing sent"
  # Both spellings of parity.
  host --parity even read 4:0; expect_rc 0
  host --parity odd+ read 4:0; expect_rc 2; expect_err "--parity must be N, E or O (or none, even, odd)"
}

# Display formats: each word order of a 32-bit value, hex, signed, float,
# for reads and writes, in text and JSON.
case_formats() {
  start_sim --station 1 --set 1:hr:100=0x1122,0x3344 --set 1:hr:110=0xFFFF,0xFFFE \
            --set 1:hr:120=0x4148,0x0000 --set 1:hr:130=0x0000,0xBFA0
  local row order value
  for row in ABCD:287454020 CDAB:860098850 BADC:571556915 DCBA:1144201745; do
    order=${row%%:*}; value=${row#*:}
    host --format u32 --word-order "$order" read 4:100; expect_rc 0; expect_out "4:100 = $value"
  done
  host --format s32 read 4:110;         expect_out "4:110 = -2"
  host --format u32 read 4:110;         expect_out "4:110 = 4294967294"
  host --format signed read 4:110 2;    expect_out "4:110 = -1 -2"
  host --format hex read 4:100 2;       expect_out "4:100 = 0x1122 0x3344"
  host --format float read 4:120;       expect_out "4:120 = 12.5"
  host --format float --word-order CDAB read 4:130; expect_out "4:130 = -1.25"
  host --format float read 4:120 2;     expect_out "4:120 = 12.5 0" # a count counts values
  host --json --format hex read 4:100 2; expect_rc 0
  expect_out '{"link":"link","name":"4:100","tag":"4:100","station":1,"ok":true,"values":["0x1122","0x3344"],"lamp":0,"fault":0}'
  host --json --format float read 4:120; expect_out '{"link":"link","name":"4:120","tag":"4:120","station":1,"ok":true,"values":[12.5],"lamp":0,"fault":0}'
  host --trace --format float write 4:10 21.5; expect_rc 0; expect_out "4:10 <- 21.5: ok"
  expect_wire "01 10 00 0A 00 02 04 41 AC 00 00"
  host read 4:10 2;                      expect_out "4:10 = 16812 0"
  host --trace --format s32 --word-order CDAB write 4:20 -2 7; expect_rc 0
  expect_wire "01 10 00 14 00 04 08 FF FE FF FF 00 07 00 00"
  host --json --format s32 --word-order CDAB read 4:20 2
  expect_out '{"link":"link","name":"4:20","tag":"4:20","station":1,"ok":true,"values":[-2,7],"lamp":0,"fault":0}'
  host --format u32 read 0:0;           expect_rc 2; expect_err "is bit data"
  host --format u32 read 4:0.1;         expect_rc 2; expect_err "is bit data"
  host --format float write 4:10 warm;  expect_rc 2; expect_err "bad value 'warm' (a decimal number"
  host --format s32 write 4:10 3000000000; expect_rc 2; expect_err "bad value"
  host --format double read 4:0;        expect_rc 2; expect_err "--format must be"
  host --word-order ADBC read 4:0;      expect_rc 2; expect_err "--word-order must be"
}

# Long reads: each value beside its register number, by width or --columns.
case_columns() {
  start_sim --station 1 --set 1:hr:8=1,2,3,4,5
  host --columns 2 read 4:8 5; expect_rc 0
  expect_out $'4:8 =\n   8: 1   9: 2\n  10: 3  11: 4\n  12: 5'
  host --columns 2 --format u32 read 4:8 2
  expect_out $'4:8 =\n   8: 65538   10: 196612'
  host --format hex read 4:0 20; expect_rc 0 # 20 values of 6 characters pass 80
  [[ "$out" == $'4:0 =\n  '* ]] || fail "numbered rows: $out"
  [[ "$out" == *$'\n  18: 0x0000  19: 0x0000' ]] || fail "last row: $out"
  [ "$(wc -l <<<"$out")" -gt 2 ] || fail "rows: $out"
  host read 4:0 20; expect_out "4:0 = 0 0 0 0 0 0 0 0 1 2 3 4 5 0 0 0 0 0 0 0" # fits one line
  host --json --columns 2 read 4:8 3
  expect_out '{"link":"link","name":"4:8","tag":"4:8","station":1,"ok":true,"values":[1,2,3],"lamp":0,"fault":0}'
  host --columns 0 read 4:8; expect_rc 2; expect_err "--columns must be"
}

# watch and a repeated read poll tags typed on the command line; options
# after the command count as before it.
case_watch() {
  start_sim --station 1,2 --set 1:hr:100=11,22 --set 2:ir:7=300
  host watch 4:100 2 2@3:7 --cycles 2 --interval 0; expect_rc 0
  [ "$(count "^cycle " "$out")" = 2 ] || fail "two cycles: $out"
  [[ "$out" == *"link  4:100  4:100  1    -     0      11 22"* ]] || fail "first tag: $out"
  [[ "$out" == *"link  2@3:7  2@3:7  2    -     0      300"* ]] || fail "second tag: $out"
  host read 4:100 --json --cycles 2 --interval 0; expect_rc 0
  [ "$(count '^{"cycle":' "$out")" = 2 ] || fail "two JSON cycles: $out"
  [[ "${out##*$'\n'}" == '{"cycle":2,"tags":[{"link":"link","name":"4:100","tag":"4:100","station":1,"ok":true,"values":[11],"lamp":0,"fault":0}]'* ]] || fail "cycle 2: $out"
  host read 4:100 2 --format hex;   expect_rc 0; expect_out "4:100 = 0x000B 0x0016"
  host write 4:30 -- -5;            expect_rc 0; expect_out "4:30 <- 65531: ok" # -- ends the options
  host watch 4:100 2 3;             expect_rc 2; expect_err "usage: watch"
  host watch;                       expect_rc 2; expect_err "usage: watch"
  host read 4:100 --frob;           expect_rc 2; expect_err "unknown option"
}

# poll and watch exit 1 when tags failed in the last cycle; --fail-exit
# chooses the last cycle, any cycle, or never.
# Requests 2, 4, ... get answers cut short (a failed read the station did
# answer, so the next cycle asks again at once): cycles 1 and 3 succeed.
case_fail_exit() {
  start_sim --station 1 --fault 1:truncate:2@2
  local row mode cycles want
  for row in last:3:0 any:3:1 never:2:0 last:2:1; do
    IFS=: read -r mode cycles want <<<"$row"
    stop_sim; start_sim --station 1 --fault 1:truncate:2@2
    host --retries 1 --fail-exit "$mode" --cycles "$cycles" --interval 0 watch 4:0
    expect_rc "$want"
    stop_sim; start_sim --station 1 --fault 1:truncate:2@2
    host --json --retries 1 --fail-exit "$mode" --cycles "$cycles" --interval 0 read 4:0
    expect_rc "$want"
    [[ "$out" == *'"ok":false'* ]] || fail "$mode: a failed cycle: $out"
  done
  host --fail-exit sometimes watch 4:0; expect_rc 2; expect_err "--fail-exit must be"
}

# A device that vanishes under a poll is reported and opened again. mbhost
# opens the pty by a symlink of this case's own, which mbsim removes as it
# stops: the freed /dev/pts number may soon be another test's line, and the
# attempts to open it again must not reach that.
case_lost_device() {
  local json
  for json in "" --json; do
    start_sim --station 1 --link "$work/tty"
    line=$work/tty
    host_bg $json --cycles 12 --interval 100 watch 4:0
    wait_cycle 2; stop_sim
    host_wait; expect_rc 1
    expect_err "link 'link': the device is gone"
    expect_err "opening $line again: not opened (cannot open serial device"
    expect_err "; next try in 1 s"
    # At once, then after a second: far fewer attempts than failed cycles.
    local attempts failed
    attempts=$(count "again:" "$err"); failed=$(failed_cycles)
    [ "$attempts" -ge 1 ] && [ "$attempts" -le 2 ] && [ "$failed" -ge 5 ] ||
      fail "$attempts attempts in $failed failed cycles: $out $err"
    if [ -n "$json" ]; then
      [[ "$out" == *$'\n{"link":"link","event":"lost","reason":"the device is gone'*$'}\n{"link":"link","event":"reconnect","ok":false,"next_try_s":1}\n{"cycle":'* ]] || fail "$out"
    fi
  done
}

# A TCP peer that closes is reported and connected to again, by mbhost or by
# the driver (the Ethernet variant); a peer that stays away is tried on a
# growing back-off.
case_tcp_reconnect() {
  start_sim --station 1 --tcp-listen 0 --set 1:hr:5=55
  local sim_port=${line##*:} protocol
  "$(dirname "$0")/drop_proxy.py" "$sim_port" "$work/drop" >"$work/proxy.out" &
  local proxy_pid=$!
  for _ in $(seq 100); do [ -s "$work/proxy.out" ] && break; sleep 0.02; done
  local sim_line=$line
  line=127.0.0.1:$(awk '{print $2}' "$work/proxy.out")
  for protocol in "ModBus RTU Slave" "ModBus RTU Slave(ETH)"; do
    host_bg --protocol "$protocol" --json --cycles 10 --interval 100 watch 4:5
    wait_cycle 2; touch "$work/drop"
    host_wait; expect_rc 0 # the last cycles read again
    expect_err "link 'link': the peer closed the connection"
    [[ "$err" == *"again: connected"* ]] || fail "$protocol: reconnected: $err"
    [[ "$out" == *'"event":"lost"'*'"event":"reconnect","ok":true,"next_try_s":null}'* ]] ||
      fail "$protocol: events: $out"
    [[ "${out##*$'\n'}" == *'"values":[55]'* ]] || fail "$protocol: last cycle: $out"
  done
  kill "$proxy_pid"; wait "$proxy_pid" 2>/dev/null
  line=$sim_line
  host_bg --cycles 16 --interval 100 watch 4:5
  wait_cycle 2; stop_sim
  host_wait; expect_rc 1
  expect_err "link 'link': the peer closed the connection"
  expect_err "connecting to $line again: not connected (cannot connect to $line"
  expect_err "; next try in 1 s"
  expect_err "; next try in 2 s"
  local attempts failed
  attempts=$(count "again:" "$err"); failed=$(failed_cycles)
  [ "$attempts" -ge 2 ] && [ "$attempts" -lt "$failed" ] ||
    fail "$attempts attempts in $failed failed cycles: $out $err"
}

# RS-485 mode: a port without it (a pty) is refused with the reason.
case_rs485() {
  start_sim --station 1
  host --rs485 read 4:0; expect_rc 2
  expect_err "cannot put '$line' in RS-485 mode (TIOCSRS485)"
  host --json --rs485 --rts-delay 2,1 read 4:0; expect_rc 2; expect_err "RS-485 mode"
  cat >"$work/p.toml" <<TOML
[[link]]
rs485 = true
rts_delay = [1, 2]
[[link.tag]]
tag = "4:0"
TOML
  host --cycles 1 poll "$work/p.toml"; expect_rc 2; expect_err "in RS-485 mode"
  host --rs485 --rts-delay 5,x read 4:0; expect_rc 2; expect_err "--rts-delay must be"
}

# A line that echoes the master's requests: mbhost strips and checks the echo
# and counts collisions, on a pty and on TCP, under both kinds of TCP link.
case_echo() {
  local transport args
  for transport in pty tcp tcp-eth; do
    args=()
    [ "$transport" = pty ] || args=(--tcp-listen 0)
    start_sim --station 1 --set 1:hr:3=33 --echo "${args[@]}"
    local proto=()
    [ "$transport" = tcp-eth ] && proto=(--protocol "ModBus RTU Slave(ETH)")
    host "${proto[@]}" --echo --trace read 4:3 + status; expect_rc 0
    [[ "$out" == "4:3 = 33"$'\n'* ]] || fail "$transport: read: $out"
    [[ "$out" == *$'EchoFrames    1\nCollisions    0\nEchoMissing   0' ]] || fail "$transport: $out"
    [[ "$err" == *" echo 01 03 00 03 00 01"* ]] || fail "$transport: echo in the trace: $err"
    stop_sim
    start_sim --station 1 --set 1:hr:3=33 --echo corrupt:2 "${args[@]}"
    host "${proto[@]}" --echo --json read 4:3 + read 4:3 + read 4:3 + status; expect_rc 0
    [[ "${out##*$'\n'}" == *'"echo":{"frames":3,"collisions":1,"missing":0}}' ]] ||
      fail "$transport: collisions: $out"
    host "${proto[@]}" --echo --json --cycles 2 --interval 0 watch 4:3; expect_rc 0
    [[ "${out##*$'\n'}" == *'"echo":{"link":{"frames":2,"collisions":1,"missing":0}}}' ]] ||
      fail "$transport: poll: $out"
    stop_sim
  done
  start_sim --station 1 # no echo on this line: each one goes missing
  host --echo --retries 1 read 4:3 + status
  [[ "$out" == *$'EchoMissing   1'* ]] || fail "missing echo: $out"
}

# --version, and the reference part of --help.
case_help() {
  out=$("$mbhost_bin" --version); rc=$?
  expect_rc 0; [[ "$out" == "mbhost "[0-9]*.[0-9]*.[0-9]* ]] || fail "version: $out"
  out=$("$mbhost_bin" read 4:0 --help); rc=$?
  expect_rc 0
  local want
  for want in "0:N  coils" "1:N  discrete inputs" "3:N  input registers" "4:N  holding registers" \
              "Haiwell:" "MIKOM:" "Modicon:" "/W /D /B" "RTU over TCP" "not Modbus/TCP" \
              "--retries N" "watch TAG"; do
    [[ "$out" == *"$want"* ]] || fail "--help lacks '$want'"
  done
}

"case_$case_name"
echo "ok: $case_name"
