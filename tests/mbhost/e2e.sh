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
# Every process a case starts (mbsim, socat, ser2net, proxies, mbhost in the
# background) is noted here by its id and start time, and ended on every way
# out: a failed check, a signal, and a SIGKILL of this script too (ctest's
# timeout), which the watcher below outlives. A number the system has given
# to another process since is left alone.
started_at() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1; set -- ${stat##*) }; echo "${20}"; }
note_started() { echo "$1 $(started_at "$1")" >>"$work/started"; }
end_started() {
  local pid at left
  [ -f "$work/started" ] || return 0
  while read -r pid at; do
    [ "$(started_at "$pid")" = "$at" ] && kill "$pid" 2>/dev/null
  done <"$work/started"
  while read -r pid at; do
    # A process that ignores SIGTERM (one spinning on a dead line) gets SIGKILL.
    for left in $(seq 100); do [ "$(started_at "$pid")" = "$at" ] || break; sleep 0.02; done
    [ "$(started_at "$pid")" = "$at" ] && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done <"$work/started"
  return 0
}
coproc WATCHER { read -r _; end_started; rm -rf "$work"; } >/dev/null 2>&1
cleanup() { end_started; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() { echo "FAIL: $*" >&2; exit 1; }

here=$(cd "$(dirname "$0")" && pwd)
schema=$here/../../tools/mbhost/json-schema.json
# Every JSON line mbhost prints, against the schema, with a real validator.
validate_json() { "$here/validate_json.py" "$schema" "$@" || fail "JSON lines the schema refuses"; }
# JSON lines without what differs from run to run (the time, the response
# time, the first line's schema number), so that the rest compares whole.
json_norm() { sed -E 's/"schema":1,//; s/"time":"[^"]*",//g; s/"response_ms":(null|[0-9.]+),//g'; }
# Each argument that asks for JSON output.
wants_json() { local a; for a in "$@"; do [ "$a" = --json ] && return 0; [ "$a" = -- ] && return 1; done; return 1; }
# $raw is what mbhost printed; $out the same, normalised when it is JSON.
take_out() {
  raw=$out
  was_json=0; wants_json "$@" && was_json=1
  if [ $was_json = 1 ] && [ -n "$raw" ]; then
    validate_json <<<"$raw"
    out=$(json_norm <<<"$raw")
  fi
}
# The last cycle's line of a JSON poll in $out.
last_cycle() { grep '^{"type":"cycle"' <<<"$out" | tail -n 1; }

# Starts mbsim with the given options; sets $line to what the master opens.
start_sim() {
  # Empty before the launch: the loop below must not read the last mbsim's line.
  : >"$work/sim.out"
  "$mbsim_bin" "$@" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  note_started "$sim_pid"
  # Until its first line is whole; the bound only ends a wait that failed.
  for _ in $(seq 500); do
    [ "$(wc -l <"$work/sim.out")" -ge 1 ] && break
    sleep 0.02
  done
  read -r _ kind line <"$work/sim.out" || fail "mbsim did not start: $(cat "$work/sim.err")"
  [ "$kind" = "pty" ] || [ "$kind" = "tcp" ] || [ "$kind" = "serial" ] || fail "unexpected mbsim line: $kind $line"
}

# ctl COMMAND: one command to the running mbsim's control socket ($work/ctl);
# its answer must end in "ok".
ctl() {
  local answer
  answer=$(socat - UNIX-CONNECT:"$work/ctl" <<<"$1") || fail "control socket: $1"
  [[ "$answer" == ok || "$answer" == *$'\nok' ]] || fail "mbsim refused '$1': $answer"
}

# host ARGS...: runs mbhost on the bus; stdout in $out, stderr in $err, status in $rc.
host() {
  local transport=(--serial "$line")
  [ "$kind" = "tcp" ] && transport=(--tcp "$line")
  out=$("$mbhost_bin" --lib "$library" "${transport[@]}" --timeout 50 --retry-delay 0 "$@" \
        2>"$work/host.err")
  rc=$?
  err=$(cat "$work/host.err")
  take_out "$@"
}

# host_bg ARGS...: mbhost in the background (stdout, stderr and status in files);
# host_wait collects them into $out, $err and $rc.
host_bg() {
  local transport=(--serial "$line")
  [ "$kind" = "tcp" ] && transport=(--tcp "$line")
  # Emptied before the launch: wait_cycle must not find the last mbhost's cycles.
  : >"$work/bg.out"; : >"$work/bg.err"
  bg_args=("$@")
  "$mbhost_bin" --lib "$library" "${transport[@]}" --timeout 50 --retry-delay 0 "$@" \
    >"$work/bg.out" 2>"$work/bg.err" &
  bg_pid=$!
  note_started "$bg_pid"
}
host_wait() {
  wait "$bg_pid"; rc=$?
  out=$(cat "$work/bg.out"); err=$(cat "$work/bg.err")
  take_out "${bg_args[@]}"
}
stop_sim() { kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=; }
# Waits until the background mbhost has printed cycle N (text or JSON); the
# bound only ends a wait that failed.
wait_cycle() {
  for _ in $(seq 2000); do
    grep -q -e "^cycle $1\$" -e "^{\"type\":\"cycle\",.*\"cycle\":$1,\"tags\"" "$work/bg.out" 2>/dev/null && return
    sleep 0.01
  done
  fail "no cycle $1 from mbhost: $(cat "$work/bg.err")"
}
# The cycles in $out whose tags all failed.
failed_cycles() { grep -c -e '      (failed' -e '^{"type":"cycle",.*"ok":false' <<<"$out"; }
count() { if [ $# -gt 2 ]; then grep -c "${@:1:$#-1}" <<<"${!#}"; else grep -c -- "$1" <<<"$2"; fi; }

expect_out() { [ "$out" = "$1" ] || fail "expected '$1', got '$out' (rc $rc, stderr: $err)"; }
expect_rc() { [ "$rc" = "$1" ] || fail "expected exit $1, got $rc (stdout: $out, stderr: $err)"; }
# Bad input: exit 2 and no result; with --json only the error line.
expect_no_result() {
  expect_rc 2
  if [ "$was_json" = 1 ]; then
    [[ "$out" == '{"type":"error","message":"'*'","exit":2}' && "$out" != *$'\n'* ]] ||
      fail "expected one error line, got '$out' (stderr: $err)"
  else
    expect_out ""
  fi
}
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
  expect_out '{"type":"udc","station":1,"ok":false,"answer":null,"failure":"exception","reason":"exception 01 (illegal function)"}'
  host udc 1 1;              expect_rc 1; expect_out "udc station 1: failed: exception 01 (illegal function)"
  host write 3@ReadLen:0 300; expect_rc 0
  host read ReadLen:0;       expect_out "ReadLen:0 = 127"
}

# A silent station: its reads fail and its lamp and fault bit are lit, while
# the live station beside it goes on.
case_dead_station() {
  start_sim --station 1 --fault 1:silent --station 2 --set 2:hr:0=9
  host --json --retries 1 read 4:0; expect_rc 1
  expect_out '{"type":"read","link":"link","name":"4:0","tag":"4:0","station":1,"ok":false,"values":null,"failure":"no_answer","reason":"no answer within 50 ms","counters_moved":{"NoEcho":1,"EchoReadFail":1},"lamp":1,"fault":1}'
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
  local last; last=$(last_cycle)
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
  [[ "$(last_cycle)" == *'"skipped":"back-off","stale":{"values":[42],"age_ms":'* ]] ||
    fail "stale json: $out"
}

# After a failed read or write, why: from what the port saw, with the counter
# that moved, in text and JSON; a tag the driver refuses sends nothing (exit 2).
case_reasons() {
  local row fault text
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    # One bus for all the rows: its control socket switches the fault.
    start_sim "${listen[@]}" --station 1 --control "$work/ctl"
    while IFS='|' read -r fault text; do
      ctl "clear 1"; ctl "fault 1:$fault"
      # A timeout with room for a loaded machine: mbsim's answers come well within it.
      host --timeout 200 --retries 0 read 4:0 10; expect_rc 1
      expect_out "4:0: read failed: $text"
      host --timeout 200 --json --retries 0 read 4:0 10; expect_rc 1
      [[ "$out" == *"\"reason\":\"${text% (*}"* ]] || fail "$transport $fault json: $out"
    done <<'ROWS'
exception:2|exception 02 (illegal data address) (ShortAnswer +1)
silent|no answer within 200 ms (NoEcho +1, EchoReadFail +1)
bad-crc|CRC error, 2 sends (BadAnswer +2)
truncate:20|short answer (5 of 25 bytes) (ShortAnswer +1)
wrong-function|answer with function 02 to a request 03, 2 sends (BadAnswer +2)
station-only|short answer (1 of 25 bytes) (NoAnswer +1)
wrong-station|station 2 answered a request to station 1 (NoEcho +1)
ROWS
    stop_sim
    # A line that hears the request (a two-wire adapter) while --echo is off.
    start_sim "${listen[@]}" --station 1 --echo
    host --timeout 200 --retries 0 read 4:0 10; expect_rc 1
    expect_out "4:0: read failed: the line echoes the request: give --echo (a two-wire adapter that hears itself), 2 sends (BadAnswer +2)"
    host --timeout 200 --json --retries 0 read 4:0 10; expect_rc 1
    [[ "$out" == *'"failure":"echo","reason":"the line echoes the request: give --echo'* ]] || fail "$transport echo json: $out"
    # The commonest first reads, whose answers are shorter than their requests:
    # the driver reads only the echo's first bytes. One remedy is named, mbhost's.
    for tag in 4:0 0:0; do
      host --trace --timeout 200 --retries 0 read "$tag"; expect_rc 1
      [[ "$out" == "$tag: read failed: the line echoes the request: give --echo (a two-wire adapter that hears itself)"* ]] ||
        fail "$transport $tag echo: $out"
      expect_err "The line echoes every request: give --echo"
      [[ "$err" != *'"Echo"'* ]] || fail "$transport $tag: a second remedy: $err"
    done
    stop_sim
  done
  start_sim --station 1
  # What the driver would refuse is refused before anything of the chain goes out.
  host --trace --retries 0 write 0:3 1 + write 1:3 1; expect_no_result
  expect_err "tag '1:3' names discrete inputs, which cannot be written"
  [[ "$err" != *" tx "* ]] || fail "sent before the chain was checked: $err"
  host --json read 3:0/X; expect_no_result
  expect_err "tag '3:0/X' names input registers, which the driver reads as words, not bits"
  # The driver's default chunk of 127 registers is more than a Modbus read
  # carries: refused before sending, with the remedy, which works.
  host --trace --retries 0 read 4:0 127; expect_no_result; nothing_sent
  expect_err "the driver would send station 1 a request of 127 registers, and a Modbus read of registers (03, 04) carries at most 125"
  expect_err "set ReadLen to 125 first (write 1@ReadLen:0 125 + ...)"
  host --json --retries 0 read 4:0 127; expect_no_result
  [[ "$out" == *'set ReadLen to 125 first'* ]] || fail "ReadLen remedy json: $out"
  host --trace --retries 0 write 1@ReadLen:0 125 + read 4:0 127; expect_rc 0
  expect_wire "01 03 00 00 00 7D"; expect_wire "01 03 00 7D 00 02"
  # Sent as the driver makes it, the request is refused by the strict station.
  host --retries 0 read 4:0 127 --send-oversized; expect_rc 1
  [[ "$out" == *"exception 03 (illegal data value)"*"hint: "*"set ReadLen to 125"* ]] ||
    fail "ReadLen hint: $out"
  host --json --retries 0 read 4:0 127 --send-oversized; expect_rc 1
  [[ "$out" == *'"hint":"the station takes at most 125 registers per request: set ReadLen to 125'* ]] ||
    fail "ReadLen hint json: $out"
}

# What a frame cannot carry is refused before anything of the chain is sent
# (mbpoll does the same); one less goes, and the strict station takes it.
case_limits() {
  local transport values
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1
    for json in "" --json; do
      host $json --trace write 4:0 1 + read 4:0 126; expect_no_result; nothing_sent
      expect_err "a request of 126 registers, and a Modbus read of registers (03, 04) carries at most 125"
      host $json --trace read 0:0 2001; expect_no_result; nothing_sent
      expect_err "a request of 2001 bits, and a Modbus read of bits (01, 02) carries at most 2000: refused before sending (mbhost does not split a tag)"
      # shellcheck disable=SC2046 # 124 values
      host $json --trace write 4:0 $(seq 124); expect_no_result; nothing_sent
      expect_err "a Modbus write of registers (16) carries at most 123"
    done
    host --trace read 4:0 125; expect_rc 0; expect_wire "01 03 00 00 00 7D"
    host --trace read 0:0 2000; expect_rc 0; expect_wire "01 01 00 00 07 D0"
    # shellcheck disable=SC2046
    host --trace write 4:0 $(seq 123); expect_rc 0; expect_wire "01 10 00 00 00 7B F6 00 01 00 02"
    host read 4:121 2; expect_out "4:121 = 122 123"
    # A ReadLen of 125 set first: the driver asks in requests a frame carries.
    host --trace write 1@ReadLen:0 125 + read 4:0 300; expect_rc 0
    expect_wire "01 03 00 00 00 7D"; expect_wire "01 03 00 7D 00 7D"; expect_wire "01 03 00 FA 00 32"
    stop_sim
  done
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
    local last; last=$(last_cycle)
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

# Bits inside a register while the station's own program sets bit 8 of it
# right after its first request (mbsim --flip): read-back and write ("BitWr"
# 0) writes that bit back to 0; function 22 ("BitWr" 1, or 2) leaves it set.
# Under 2 a station without 22 (exception 01) falls back to read-back and
# write for good; under 1 the write fails. On a pty and over TCP.
case_bit_write() {
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1-5 --flip 1-4:5.8 --refuse 4-5:22
    host --trace write 1@4:5.0 1 + read 1@4:5; expect_rc 0
    [[ "$out" == *"1@4:5 = 1" ]] || fail "$transport: read-back and write keep the bit of the program: $out"
    expect_wire "01 03 00 05 00 01"; expect_wire "01 06 00 05 00 01"
    host --trace write 2@BitWr:0 1 + write 2@4:5.0 1 + read 2@4:5; expect_rc 0
    [[ "$out" == *"2@4:5 = 257" ]] || fail "$transport: 22 lost the bit of the program: $out"
    expect_wire "02 16 00 05 FF FE 00 01"
    [ "$(count ' tx ' "$err")" = 2 ] || fail "$transport: 22 needs no read-back: $err"
    host --trace write 3@BitWr:0 2 + write 3@4:5.0 1 + read 3@4:5; expect_rc 0
    [[ "$out" == *"3@4:5 = 257" ]] || fail "$transport: 22 under BitWr 2: $out"
    # Bits 14 to 17: one request per register, the masks of each.
    host --trace write 2@BitWr:0 1 + write 2@4:10.14 1 1 0 1 + read 2@4:10 2; expect_rc 0
    [[ "$out" == *"2@4:10 = 49152 2" ]] || fail "$transport: bits across two registers: $out"
    expect_wire "02 16 00 0A 3F FF C0 00"; expect_wire "02 16 00 0B FF FC 00 02"
    # Station 4 answers 22 with exception 01: the write still goes through,
    # by read-back and write, and so does the next one at once.
    host --trace write 4@BitWr:0 2 + write 4@4:5.0 1 + write 4@4:6.0 1 + read 4@BitWr:0 + read 4@4:5 2 + status 4
    expect_rc 0
    [[ "$out" == *$'4@BitWr:0 = 3\n4@4:5 = 257 1\n'* ]] || fail "$transport: fallback: $out"
    expect_wire "04 16 00 05 FF FE 00 01"; expect_wire "04 03 00 05 00 01"; expect_wire "04 06 00 06 00 01"
    [[ "$err" != *" tx 04 16 00 06"* ]] || fail "$transport: 22 again after the fallback: $err"
    [[ "$out" == *$'\n4        6      1      '[0-9]*$' 3 (fell back)\n'* ]] || fail "$transport: fallback status: $out"
    host --json write 5@BitWr:0 1 + write 5@4:5.0 1; expect_rc 1
    [[ "$out" == *'"tag":"5@4:5.0","station":5,"ok":false,'*'"reason":"exception 01 (illegal function)"'* ]] ||
      fail "$transport: 22 refused under BitWr 1: $out"
    stop_sim
  done
}

# The stations' own counters ("StTx", "StFail", "StLastMs") as mbhost's
# status shows them, on a bus with one silent station and one that spoils
# every third answer; a write of 0 resets one. On a pty and over TCP.
case_station_stats() {
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1,2 --fault 1:bad-crc@3 --fault 2:silent
    host --retries 1 read 1@4:0 + read 1@4:0 + read 1@4:0 + read 2@4:0 + read 2@4:0 + status 1 2
    expect_rc 1 # station 2 gave no value
    # Station 1: three reads, the third resent after its bad CRC; station 2: two silent calls.
    [[ "$out" == *$'STATION  StTx   StFail StLastMs BitWr\n1        4      0      '[0-9]*$' 0\n2        2      2      '[0-9]*$' 0\n'* ]] ||
      fail "$transport: station counters: $out"
    [[ "$out" == *$'TxCount       6\n'* ]] || fail "$transport: the link counts both: $out"
    host --json --retries 1 read 2@4:0 + write 2@StFail:0 0 + write 1@StTx:0 5 + status 1 2; expect_rc 1
    local last=${out##*$'\n'}
    [[ "$last" == *'{"station":1,"ok":true,"lamp":0,"fault":0,"StTx":0,"StFail":0,"StLastMs":0,"BitWr":0}'* ]] ||
      fail "$transport: a fresh link counts from 0, a nonzero write leaves it: $last"
    [[ "$last" == *'{"station":2,"ok":true,"lamp":1,"fault":1,"StTx":1,"StFail":0,"StLastMs":'[0-9]*',"BitWr":0}'* ]] ||
      fail "$transport: StFail reset by a write of 0: $last"
    stop_sim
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

    # The window is wide so that the first read falls inside it on a slow
    # machine; its end is waited for by reading until the station answers.
    start_sim "${listen[@]}" --station 1 --set 1:hr:0=9 --fault 1:off:0s-4s
    host --retries 0 read 4:0;          expect_rc 1
    expect_out "4:0: read failed: no answer within 50 ms (NoEcho +1, EchoReadFail +1)"
    local tries=0
    until host --retries 0 read 4:0; [ "$rc" = 0 ]; do
      expect_out "4:0: read failed: no answer within 50 ms (NoEcho +1, EchoReadFail +1)"
      [ $((tries += 1)) -lt 400 ] || fail "$transport: the station stayed off past its window"
      sleep 0.05
    done
    expect_out "4:0 = 9"
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  done

  start_sim --station 1-2 --set 1:hr:0=11 --set 2:hr:0=22 --tcp-listen 0
  local reads=(read 1@4:0 + read 2@4:0 + read 1@4:0 + read 2@4:0 + read 1@4:0 + read 2@4:0)
  "$mbhost_bin" --lib "$library" --tcp "$line" "${reads[@]}" >"$work/a.out" 2>&1 & local a=$!
  note_started "$a"
  "$mbhost_bin" --lib "$library" --tcp "$line" "${reads[@]}" >"$work/b.out" 2>&1 & local b=$!
  note_started "$b"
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
  # One bus: its control socket puts each fault on station 1 in turn.
  start_sim --station 1 --control "$work/ctl"
  for row in bad-crc:BadAnswer wrong-function:BadAnswer wrong-station:NoEcho \
             truncate:ShortAnswer exception:ShortAnswer station-only:NoAnswer \
             bad-count:BadAnswer long:BadAnswer; do
    fault=${row%%:*}
    counter=${row#*:}
    ctl "clear 1"; ctl "fault 1:$fault"
    # A timeout with room for a loaded machine: mbsim's answers come well within it.
    host --timeout 200 --json --cycles 1 poll "$work/p.toml"
    expect_rc 1
    [[ "$out" == *'"ok":false'*'"lamp":1,"fault":1'* ]] || fail "$fault: $out"
    [[ "$out" == *"\"$counter\":"[1-9]* ]] || fail "$fault should count $counter: $out"
  done
  ctl "clear 1" # and without the fault the station answers again
  host --timeout 200 --json --cycles 1 poll "$work/p.toml"; expect_rc 0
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
    local last; last=$(last_cycle)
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
read 0:1.3|tag '0:1.3' names coils, which are bits already: .3 names a bit inside a register, and the driver would ignore it
read 400001|400001 in Modicon numbering is 4:0 (4:1 under a one-based protocol name)
read 2@30005|30005 in Modicon numbering is 2@3:4
read 0@4:0|station 0@ is the link's default station to the driver, not a station of its own
write 255@4:0 1|station 255@ is the link's default station to the driver
ROWS
  host --protocol "ModBus RTU Slave(All Fuction OneBaseAddress)" read 4:0; expect_rc 2
  expect_err "numbers count from 1"
  host --protocol Haiwel read V:0; expect_rc 2
  expect_err "unknown protocol 'Haiwel': did you mean 'Haiwell'?"
  host --protocol "Modbus RTU slave" read 4:0; expect_rc 0 # letters A to Z fold, as the driver's
  host --protocol "Modicon M340" read MW:0; expect_rc 0
  out=$("$mbhost_bin" --list-protocols); rc=$?
  expect_rc 0
  # Each name the driver knows, and the short name a site may type for it.
  expect_out "$(printf '%-50s  %s\n' 'ModBus RTU Slave' plain 'ModBus RTU Slave(All Fuction OneBaseAddress)' onebased \
    'Velto ModBus RTU Slave(All Fuction OneBaseAddress)' velto Haiwell haiwell TianHong tianhong Modicon modicon \
    MIKOM mikom 'ModBus RTU Slave(ETH)' eth)"
  host --protocol onebased read 4:0; expect_rc 2; expect_err "under protocol 'ModBus RTU Slave(All Fuction OneBaseAddress)': numbers count from 1"
  host --protocol ONEBASED read 4:1; expect_rc 0
  local toml
  for toml in 'tag = "4:0.20"|bit must be 0 to 15' 'tag = "4:70000"|beyond 65535'; do
    printf '[[link]]\n[[link.tag]]\n%s\n' "${toml%|*}" >"$work/p.toml"
    host --cycles 1 poll "$work/p.toml"; expect_rc 2; expect_err "${toml#*|}"
  done
  printf '[[link]]\nname = "a"\n[[link]]\nname = "a"\n' >"$work/p.toml"
  host --cycles 1 poll "$work/p.toml"; expect_rc 2; expect_err "link 2: name 'a' is already link 1's"
  # A link without tags would poll nothing for ever.
  printf '[[link]]\nname = "a"\n[[link.tag]]\ntag = "4:0"\n[[link]]\nname = "b"\n' >"$work/p.toml"
  host --trace poll "$work/p.toml"; expect_no_result
  expect_err "$work/p.toml: link 'b' has no tags: a poll of it would read nothing"; nothing_sent
  # A NUL of a TOML string shows in the message, which goes on past it.
  printf '[[link]]\n[[link.tag]]\ntag = "4:0\\u0000x"\n' >"$work/p.toml"
  host --trace poll "$work/p.toml"; expect_no_result
  expect_err "bad tag '4:0\\x00x': number must be decimal"; nothing_sent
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
  note_started "$poller"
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
  expect_out '{"type":"write","link":"link","tag":"3:7","station":1,"ok":true,"values":[5]}'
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
  note_started "$first"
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
  [[ "$out" == *$'  a     4:0   4:0  1    -     0      0\n'*$'  b     4:1   4:1  1    -     0      0\n'* ]] ||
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
  [[ "$out" == '{"type":"event","link":"link","event":"driver output","text":"['* ]] || fail "connect lines: $out"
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
  expect_out '{"type":"read","link":"link","name":"4:100","tag":"4:100","station":1,"ok":true,"format":"hex","values":[4386,13124],"text":["0x1122","0x3344"],"lamp":0,"fault":0}'
  host --json --format float read 4:120; expect_out '{"type":"read","link":"link","name":"4:120","tag":"4:120","station":1,"ok":true,"format":"float","values":[12.5],"lamp":0,"fault":0}'
  host --trace --format float write 4:10 21.5; expect_rc 0; expect_out "4:10 <- 21.5: ok"
  expect_wire "01 10 00 0A 00 02 04 41 AC 00 00"
  host read 4:10 2;                      expect_out "4:10 = 16812 0"
  host --trace --format s32 --word-order CDAB write 4:20 -2 7; expect_rc 0
  expect_wire "01 10 00 14 00 04 08 FF FE FF FF 00 07 00 00"
  host --json --format s32 --word-order CDAB read 4:20 2
  expect_out '{"type":"read","link":"link","name":"4:20","tag":"4:20","station":1,"ok":true,"format":"s32","values":[-2,7],"lamp":0,"fault":0}'
  host --format u32 read 0:0;           expect_rc 2; expect_err "is bit data"
  host --format u32 read 4:0.1;         expect_rc 2; expect_err "is bit data"
  host --format float write 4:10 warm;  expect_rc 2; expect_err "bad value 'warm' (a decimal number"
  host --format s32 write 4:10 3000000000; expect_rc 2; expect_err "bad value"
  host --format quad read 4:0;          expect_rc 2; expect_err "--format must be one of unsigned, hex"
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
  expect_out '{"type":"read","link":"link","name":"4:8","tag":"4:8","station":1,"ok":true,"values":[1,2,3],"lamp":0,"fault":0}'
  host --columns 0 read 4:8; expect_rc 2; expect_err "--columns must be"
}

# watch and a repeated read poll tags typed on the command line; options
# after the only command of a line are its own, the run's among them.
case_watch() {
  start_sim --station 1,2 --set 1:hr:100=11,22 --set 2:ir:7=300
  host watch 4:100 2 2@3:7 --cycles 2 --interval 0; expect_rc 0
  [ "$(count "^cycle " "$out")" = 2 ] || fail "two cycles: $out"
  [[ "$out" == *"link  4:100  4:100  1    -     0      11 22"* ]] || fail "first tag: $out"
  [[ "$out" == *"link  2@3:7  2@3:7  2    -     0      300"* ]] || fail "second tag: $out"
  host read 4:100 --json --cycles 2 --interval 0; expect_rc 0
  [ "$(count '^{"type":"cycle",' "$out")" = 2 ] || fail "two JSON cycles: $out"
  [[ "$(last_cycle)" == '{"type":"cycle","cycle":2,"tags":[{"type":"read","link":"link","name":"4:100","tag":"4:100","station":1,"ok":true,"values":[11],"lamp":0,"fault":0}]'* ]] || fail "cycle 2: $out"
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
  start_sim --station 1 --fault 1:truncate:2:only=2
  local row mode cycles want
  for row in last:3:0 any:3:1 never:2:0 last:2:1; do
    IFS=: read -r mode cycles want <<<"$row"
    stop_sim; start_sim --station 1 --fault 1:truncate:2:only=2
    host --retries 1 --fail-exit "$mode" --cycles "$cycles" --interval 0 watch 4:0
    expect_rc "$want"
    stop_sim; start_sim --station 1 --fault 1:truncate:2:only=2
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
    # What the port never sent is no request and no frame on the wire.
    if [ -z "$json" ]; then
      [[ "$out" == *"(failed: the device is not open, nothing sent)"* ]] || fail "not open: $out"
      local row requests answered failures unsent sent
      row=$(grep -E '^link  1 ' <<<"$out")
      read -r _ _ requests answered failures _ _ _ unsent sent _ <<<"$row"
      [ "$requests" = "$answered" ] && [ "$failures" = 0 ] && [ "$sent" = "$requests" ] && [ "$unsent" -ge 5 ] ||
        fail "counts: $row"
      [[ "$row" == *"not sent: not_connected "[0-9]* ]] || fail "reasons: $row"
    fi
    if [ -n "$json" ]; then
      [[ "$out" == *$'\n{"type":"event","link":"link","event":"lost","reason":"the device is gone'*$'}\n{"type":"event","link":"link","event":"reconnect","ok":false,"next_try_s":1}\n{"type":"cycle",'* ]] || fail "$out"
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
  note_started "$proxy_pid"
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
    [[ "$(last_cycle)" == *'"values":[55]'* ]] || fail "$protocol: last cycle: $out"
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
  # The driver's connect lines of the attempts: on stderr, never in the
  # table on stdout; with --quiet nowhere.
  local quiet
  for quiet in "" --quiet; do
    start_sim --station 1 --tcp-listen 0 --set 1:hr:5=55
    host_bg $quiet --protocol eth --connect-timeout 100 --cycles 8 --interval 100 watch 4:5
    wait_cycle 2; stop_sim
    host_wait; expect_rc 1
    expect_err "closed and opened again: not connected"
    [[ "$out" != *"TCP_OneConnect_NoBlock"* ]] || fail "connect lines in the table: $out"
    if [ -n "$quiet" ]; then
      [[ "$err" != *"TCP_OneConnect_NoBlock"* ]] || fail "--quiet: $err"
    else
      expect_err "] [TCP_OneConnect_NoBlock] "
    fi
  done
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
    [[ "$(last_cycle)" == *'"echo":{"link":{"frames":2,"collisions":1,"missing":0}}}' ]] ||
      fail "$transport: poll: $out"
    stop_sim
  done
  start_sim --station 1 # no echo on this line: each one goes missing
  host --echo --retries 1 read 4:3 + status
  [[ "$out" == *$'EchoMissing   1'* ]] || fail "missing echo: $out"
}

# Typed tags: each project tag's own format and word order, so that floats,
# strings, coils and counters poll together; combinations that cannot be are
# refused by file, link and tag before anything is sent. Pty and TCP.
case_typed() {
  local examples transport
  examples=$(cd "$here/../../examples" && pwd)
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim --scenario "$examples/typed.scenario" "${listen[@]}" --set 1:hr:60=0x7FC0,0,0xFF80,0
    host --cycles 1 poll "$examples/typed.toml"; expect_rc 1 # the dead station
    local row
    for row in "temperature   4:0    1    -     0      21.5" "pump          4:10   1    -     0      \"PUMP-07\"" \
               "valves        0:0    1    -     0      1 0 1 1" "hours         4:20   1    -     0      1234" \
               "pulses        4:30   1    -     0      123456" "status        4:40   1    -     0      1000_0000_0010_1010" \
               "pi            4:50   1    -     0      3.141592653589793"; do
      [[ "$out" == *"  plc   $row"$'\n'* ]] || fail "$transport: '$row' in $out"
    done
    host --json --cycles 1 poll "$examples/typed.toml"; expect_rc 1
    local last; last=$(last_cycle)
    for row in '"format":"float","values":[21.5]' '"format":"string","values":["PUMP-07"]' \
               '"name":"valves","tag":"0:0","station":1,"ok":true,"values":[1,0,1,1]' \
               '"format":"binary","values":[32810],"text":["1000_0000_0010_1010"]' \
               '"format":"bcd","values":[1234]' '"format":"double","values":[3.141592653589793]'; do
      [[ "$last" == *"$row"* ]] || fail "$transport: '$row' in $last"
    done
    # The command line's format is for tags without their own.
    host --format hex --cycles 1 poll "$examples/typed.toml"
    [[ "$out" == *"valves        0:0    1    -     0      0x0001 0x0000 0x0001 0x0001"* ]] || fail "hex valves: $out"
    [[ "$out" == *"hours         4:20   1    -     0      1234"* ]] || fail "own format: $out"
    # Not a number, spelled out in JSON.
    host --json --format float read 4:60 2; expect_rc 0
    [[ "$out" == *'"values":["NaN","-Infinity"]'* ]] || fail "$transport: NaN: $out"
    host --format float read 4:60 2; expect_out "4:60 = nan -inf"
    host --trace --format string write 4:70 AB; expect_rc 0; expect_wire "01 06 00 46 41 42"
    host --format string read 4:70 2; expect_out '4:70 = "AB"'
    host --trace --format double --word-order CDAB write 4:80 1.5; expect_rc 0
    expect_wire "01 10 00 50 00 04 08 00 00 00 00 00 00 3F F8"
    host --format double --word-order CDAB read 4:80; expect_out "4:80 = 1.5"
    stop_sim
  done
  # Impossible combinations: named by file, link and tag, exit 2, nothing sent.
  start_sim --station 1
  local toml why
  while IFS='|' read -r toml why; do
    printf '[[link]]\nname = "bus"\n[[link.set]]\ntag = "4:9"\nvalues = [5]\n[[link.tag]]\nname = "ok"\ntag = "4:0"\n[[link.tag]]\n%b\n' \
      "$toml" >"$work/p.toml"
    host --trace --cycles 1 poll "$work/p.toml"; expect_rc 2; expect_err "$work/p.toml: $why"
    [[ "$err" != *" tx "* ]] || fail "sent before the project was checked: $err"
    host --json --cycles 1 poll "$work/p.toml"; expect_rc 2
    [[ "$out" == '{"type":"error","message":"'"$work/p.toml: $why"* ]] || fail "error line: $out"
  done <<'ROWS'
name = "valves"\ntag = "0:0"\nformat = "float"|link 'bus' tag 'valves' (0:0): format float needs registers; '0:0' is bit data
tag = "4:3.1"\nformat = "string"|link 'bus' tag 2 (4:3.1): format string needs registers
tag = "1:0"\ncount = 2\nformat = "bcd"|link 'bus' tag 2 (1:0): format bcd needs registers
tag = "4:0"\nformat = "real"|link 1 tag 2: 'format' must be one of
tag = "4:0"\nword_order = "CDAB"|link 1 tag 2: 'word_order' needs a format
ROWS
}

# Every poll line has its time and the tag's response time; --log writes a
# row per tag per cycle, flushed each cycle, never a value that was not read;
# the run ends with a summary per link and station. Pty and TCP.
case_log() {
  local transport
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1,2 --set 1:hr:0=7 --fault 2:silent
    host --retries 0 --cycles 5 --interval 20 --log "$work/run.csv" watch 1@4:0 2@4:0; expect_rc 1
    local clock='[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}'
    [ "$(grep -cE "^$clock  [0-9]+\.[0-9] +link  1@4:0  1@4:0  1    -     0      7\$" <<<"$out")" = 5 ] ||
      fail "$transport: timed rows: $out"
    [ "$(grep -cE "^$clock  [0-9]+\.[0-9] +link  2@4:0  2@4:0  2    LIT   1      \(failed: no answer" <<<"$out")" = 5 ] ||
      fail "$transport: timed failed rows: $out"
    [[ "$out" == *$'\nsummary: 5 cycles, '* ]] || fail "$transport: summary: $out"
    grep -qE '^link  1        5         5         0       0\.0 %    0        0         5       [0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+$' <<<"$out" ||
      fail "$transport: summary of station 1: $out"
    # The driver sent station 2 one frame a read: its request, then its settling reads.
    grep -qE '^link  2        5         0         5       100\.0 %  0        0         5       -       -          -       -       no_answer 5$' <<<"$out" ||
      fail "$transport: summary of station 2: $out"
    local log; log=$(cat "$work/run.csv")
    [ "$(head -n 1 <<<"$log")" = "time,cycle,link,name,tag,station,value,ok,reason,response_ms" ] || fail "header: $log"
    local iso='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}'
    [ "$(grep -cE "^$iso,[1-5],link,1@4:0,1@4:0,1,7,true,,[0-9]+\.[0-9]\$" <<<"$log")" = 5 ] ||
      fail "$transport: rows of station 1: $log"
    [ "$(grep -cE "^$iso,[1-5],link,2@4:0,2@4:0,2,,false,no answer within 50 ms,[0-9]+\.[0-9]\$" <<<"$log")" = 5 ] ||
      fail "$transport: rows of station 2: $log"
    [ "$(wc -l <<<"$log")" = 11 ] || fail "$transport: one header and ten rows: $log"
    # JSON lines, appended by a second run; each against the schema.
    host --json --retries 0 --cycles 3 --interval 0 --log "$work/run.jsonl" watch 1@4:0 2@4:0; expect_rc 1
    [[ "$raw" == *'"type":"read","time":"'*'"response_ms":'* ]] || fail "$transport: times in JSON: $raw"
    [[ "${out##*$'\n'}" == '{"type":"summary","started":'*'"cycles":3,"stations":[{"link":"link","station":1,"requests":3,"answered":3,"failed":{},"skipped":{},"not_sent":{},"sent":3,"lost_percent":0.0,"response_ms":{"min":'*'"driver":{"StTx":3,'*'{"link":"link","station":2,"requests":3,"answered":0,"failed":{"no_answer":3},"skipped":{},"not_sent":{},"sent":3,"lost_percent":100.0,'*'"driver":{"StTx":3,"StFail":3,"StLastMs":'*'}}]}' ]] ||
      fail "$transport: JSON summary: $out"
    validate_json "$work/run.jsonl"
    [ "$(grep -c '^{"type":"read",.*"cycle":[1-3]}$' "$work/run.jsonl")" = 6 ] || fail "$transport: $(cat "$work/run.jsonl")"
    grep -q '"tag":"2@4:0","station":2,"ok":false,"values":null,' "$work/run.jsonl" || fail "no value of a failed read"
    rm -f "$work/run.csv" "$work/run.jsonl"
    stop_sim
  done
  # Ctrl-C, SIGTERM and SIGHUP (a login that drops) end a poll with its summary.
  start_sim --station 1 --set 1:hr:0=7
  local signal
  for signal in INT TERM HUP; do
    : >"$work/sig.out"
    "$mbhost_bin" --lib "$library" --serial "$line" --timeout 50 --json --interval 20 watch 4:0 \
      >"$work/sig.out" 2>"$work/sig.err" &
    local pid=$!
    note_started "$pid"
    for _ in $(seq 500); do grep -q '"cycle":3,' "$work/sig.out" && break; sleep 0.02; done
    kill -"$signal" "$pid"; wait "$pid"; rc=$?
    out=$(cat "$work/sig.out"); err=$(cat "$work/sig.err")
    expect_rc 0
    validate_json "$work/sig.out"
    [[ "$(tail -n 1 "$work/sig.out")" == '{"type":"summary",'*'"station":1,'*'"failed":{}'* ]] || fail "$signal: $out"
  done
  # The log is checked before anything is sent.
  host --trace --log "$work/none/run.csv" read 4:0; expect_rc 2
  expect_err "cannot open log file '$work/none/run.csv'"
  [[ "$err" != *" tx "* ]] || fail "sent before the log opened: $err"
  host --log "$work/run.txt" read 4:0; expect_rc 2; expect_err "name it .csv or .jsonl"
  host --log-format xml read 4:0; expect_rc 2; expect_err "--log-format must be csv or jsonl"
}

# --quiet keeps the driver's debugger lines off the terminal; with --json
# they stay, as events. Bad input in --json mode is a JSON error line too.
case_quiet() {
  local transport
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1 --fault 1:silent
    host --retries 0 read 4:0; expect_rc 1; expect_err "ReadRegs error"
    host --quiet --retries 0 read 4:0; expect_rc 1
    [ -z "$err" ] || fail "$transport: quiet: $err"
    expect_out "4:0: read failed: no answer within 50 ms (NoEcho +1, EchoReadFail +1)"
    host --quiet --json --retries 0 read 4:0; expect_rc 1
    [ -z "$err" ] || fail "$transport: quiet JSON: $err"
    [[ "$out" == '{"type":"event","link":"link","event":"driver debug","text":"ReadRegs error"}'$'\n''{"type":"read",'* ]] ||
      fail "$transport: debugger line as an event: $out"
    stop_sim
  done
  start_sim --station 1
  local row
  while IFS='|' read -r row text; do
    # shellcheck disable=SC2086
    host --json $row; expect_rc 2
    [[ "$out" == *'{"type":"error","message":"'"$text"*'","exit":2}' ]] || fail "$row: $out"
    [ "$(grep -c '"type":"error"' <<<"$out")" = 1 ] || fail "$row: one error line: $out"
  done <<'ROWS'
read 4100|bad tag '4100'
--frob read 4:0|unknown option '--frob'
frobnicate|unknown command 'frobnicate'
read 3:0/X|tag '3:0/X' names input registers, which the driver reads as words
--lib /nonexistent.so read 4:0|cannot load driver library
ROWS
}

# The example of typed tags as tools/mbhost/README.md shows it, with its log.
case_readme() {
  local examples
  examples=$(cd "$here/../../examples" && pwd)
  start_sim --scenario "$examples/typed.scenario"
  ( cd "$work" && "$mbhost_bin" --lib "$library" --serial "$line" --quiet --cycles 2 --interval 500 \
      --log run.csv poll "$examples/typed.toml" >typed.out 2>typed.err )
  rc=$?; out=$(cat "$work/typed.out"); err=$(cat "$work/typed.err")
  expect_rc 1 # the dead station
  [ -z "$err" ] || fail "--quiet: $err"
  "$here/readme_output.py" "$here/../../tools/mbhost/README.md" "typed poll" "$work/typed.out" || fail "typed poll"
  head -n 5 "$work/run.csv" >"$work/head.csv"
  "$here/readme_output.py" "$here/../../tools/mbhost/README.md" "typed log" "$work/head.csv" || fail "typed log"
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
              "--retries N" "watch TAG" "NoEcho        calls whose answering station byte never came" \
              "EchoReadFail  waits for the station byte that got nothing within --timeout" \
              "an option after a command applies to" "that command only"; do
    [[ "$out" == *"$want"* ]] || fail "--help lacks '$want'"
  done
}

# nothing_sent: the port wrote nothing (from --trace on stderr).
nothing_sent() { [[ "$err" != *" tx "* ]] || fail "sent before the command was checked: $err"; }

# A chain is checked whole before its first frame: a bad tag, bit, format or
# value in a later command sends nothing. An option after a command is that
# command's alone. Text and JSON, on a pty and over TCP.
case_chain_checked() {
  local transport json row chain why
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1
    for json in "" --json; do
      while IFS='|' read -r chain why; do
        # shellcheck disable=SC2086 # the chain's words
        host $json --trace $chain; expect_no_result; expect_err "$why"; nothing_sent
      done <<'ROWS'
write 4:80 1 + read 4:1.16|mbhost: bad tag '4:1.16': bit must be 0 to 15 (form:
write 4:50 777 + read 0:200 --format float|'0:200' is bit data
write 4:50 777 + write 4:51 warm --format float|bad value 'warm'
write 4:50 777 + read ä:0|tag 'ä:0' names no area the protocol defines
write 4:50 777 + write 1:3 1|tag '1:3' names discrete inputs, which cannot be written
write 4:50 777 + read 4:0 --format float --columns 0|--columns must be
write 4:50 777 + read 4:0 + frobnicate|unknown command 'frobnicate'
write 4:50 777 + watch 4:0 + read 4:0 --serial /dev/null|--serial concerns the whole run (the link and output every command of the chain shares): give it before the first command
ROWS
    done
    host --trace write 4:50 777 + read 4:200 --format float; expect_rc 0
    expect_out $'4:50 <- 777: ok\n4:200 = 0'; expect_wire "01 06 00 32 03 09" # one register, as typed
    host --json write 4:52 0x4148 0 --format hex + read 4:52 --format float + read 4:52 2
    expect_rc 0
    [[ "$out" == *'"values":[12.5],'*'"values":[16712,0],'* ]] || fail "$transport: scoped formats: $out"
    stop_sim
  done
}

# Station 0 is the broadcast, one meaning wherever it is given: a write goes
# out and every station takes it, though none answers; a read, a write that
# reads first and the user-defined command wait for an answer and are
# refused before anything is sent. In a tag, 0@ is the driver's default
# station, so it is refused. On a pty and over TCP.
case_broadcast() {
  local transport
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1-3
    host --trace --station 0 write 4:0 77; expect_rc 0
    expect_out "4:0 <- 77: sent to station 0, the broadcast; no station answers one"
    expect_wire "00 06 00 00 00 4D 48 2E"
    [ "$(count ' tx ' "$err")" = 1 ] || fail "$transport: one frame: $err"
    host read 1@4:0 + read 2@4:0 + read 3@4:0; expect_rc 0
    expect_out $'1@4:0 = 77\n2@4:0 = 77\n3@4:0 = 77'
    host --json --station 0 write 4:1 5 6; expect_rc 0
    expect_out '{"type":"write","link":"link","tag":"4:1","station":0,"ok":true,"values":[5,6],"broadcast":true}'
    local row chain why
    while IFS='|' read -r chain why; do
      # shellcheck disable=SC2086 # the chain's words
      host --trace $chain; expect_no_result; expect_err "$why"; nothing_sent
    done <<'ROWS'
--station 0 write 4:0 1 + read 4:0|tag '4:0' would read station 0 (the link's station 0), the broadcast address, which no station answers: nothing is sent (name a station: 1@4:0)
--station 0 write 4:2.3 1|tag '4:2.3' would be written to station 0 by reading its registers first
--station 0 watch 4:0|would read station 0
write 4:0 1 + read 0@4:0|station 0@ is the link's default station to the driver, not a station of its own
udc 0 1 2|udc 0: the user-defined command waits for its answer, and station 0 is the broadcast address
ROWS
    # A project's link of station 0: its settings are broadcast, its tags would read it.
    printf '[[link]]\nname = "all"\nstation = 0\n[[link.set]]\ntag = "4:9"\nvalues = [9]\n[[link.tag]]\ntag = "4:0"\n' >"$work/p.toml"
    host --trace --cycles 1 poll "$work/p.toml"; expect_no_result; nothing_sent
    expect_err "link 'all' tag 1 (4:0): tag '4:0' would read station 0 (the link's station 0)"
    # The driver's own registers of station 0 go on no wire.
    host --station 0 status; expect_rc 0
    [[ "$out" == "STATION  LAMP  FAULT"$'\n'"0 "* ]] || fail "$transport: status of station 0: $out"
    stop_sim
  done
}

# A chain of 30 writes stopped by a signal, or by a reader that went away,
# ends after the write under way, says how many commands did not run and
# exits 128 + the signal (141 for the reader gone); what ran is on the wire,
# the rest is not. The second request goes unanswered, so that the chain is
# in it (or before it) when the signal comes after the first result.
case_interrupted() {
  local chain=() i row signal code name lines left
  for i in $(seq 0 29); do chain+=(write "4:$i" "$((i + 1))" +); done
  unset 'chain[-1]'
  local run=("$mbhost_bin" --lib "$library" --timeout 5000 --retries 0 --trace)
  for row in "TERM|143|SIGTERM" "INT|130|Ctrl-C (SIGINT)" "HUP|129|SIGHUP (the terminal hung up)"; do
    IFS='|' read -r signal code name <<<"$row"
    start_sim --station 1 --fault 1:silent:only=2
    : >"$work/int.out"
    "${run[@]}" --serial "$line" "${chain[@]}" >"$work/int.out" 2>"$work/int.err" &
    local pid=$!
    note_started "$pid"
    for _ in $(seq 500); do [ -s "$work/int.out" ] && break; sleep 0.02; done
    kill -s "$signal" "$pid"; wait "$pid"; rc=$?
    out=$(cat "$work/int.out"); err=$(cat "$work/int.err")
    expect_rc "$code"
    lines=$(wc -l <<<"$out"); left=$((30 - lines))
    [[ "$out" == "4:0 <- 1: ok"* ]] && [ "$lines" -le 2 ] || fail "$signal: results: $out"
    expect_err "mbhost: $name: $left of 30 commands did not run"
    [ "$(count ' tx ' "$err")" = "$lines" ] || fail "$signal: $lines commands ran: $err"
    host read 4:0 30; expect_out "4:0 = 1$(printf ' 0%.0s' $(seq 29))" # the unanswered one was not carried out
    stop_sim
  done
  # With --json the JSON reader is told as well.
  start_sim --station 1 --fault 1:silent:only=2
  "${run[@]}" --serial "$line" --json "${chain[@]}" >"$work/int.out" 2>"$work/int.err" &
  local pid=$!
  note_started "$pid"
  for _ in $(seq 500); do [ -s "$work/int.out" ] && break; sleep 0.02; done
  kill -s TERM "$pid"; wait "$pid"; rc=$?
  expect_rc 143
  validate_json "$work/int.out"
  [[ "$(tail -n 1 "$work/int.out")" == '{"type":"error",'*'"message":"SIGTERM: 2'[89]' of 30 commands did not run","exit":143}' ]] ||
    fail "JSON: $(cat "$work/int.out")"
  stop_sim
  # A pipe into head: its reader is gone when the second result comes.
  start_sim --station 1 --fault 1:silent:only=2
  "${run[@]}" --serial "$line" "${chain[@]}" 2>"$work/head.err" | head -n 1 >"$work/head.out"
  rc=${PIPESTATUS[0]}; err=$(cat "$work/head.err"); out=$(cat "$work/head.out")
  expect_rc 141
  expect_out "4:0 <- 1: ok"
  expect_err "mbhost: the reader of standard output went away: 28 of 30 commands did not run"
  [ "$(count ' tx ' "$err")" = 2 ] || fail "two commands ran: $err"
  stop_sim
}

# Results that cannot be written fail the run (exit 3): a full disk, a closed
# standard output, a log that cannot be written; what did not run is told,
# and a closed output sends nothing at all.
case_failed_output() {
  start_sim --station 1
  local run=("$mbhost_bin" --lib "$library" --serial "$line" --timeout 50 --retry-delay 0 --trace)
  "${run[@]}" write 4:0 1 + write 4:1 2 + write 4:2 3 >/dev/full 2>"$work/err"; rc=$?; err=$(cat "$work/err")
  expect_rc 3
  expect_err "mbhost: cannot write to standard output: No space left on device: 2 of 3 commands did not run"
  [ "$(count ' tx ' "$err")" = 1 ] || fail "one command ran: $err"
  "${run[@]}" --json read 4:0 >/dev/full 2>"$work/err"; rc=$?; err=$(cat "$work/err")
  expect_rc 3; expect_err "mbhost: cannot write to standard output: No space left on device"
  "${run[@]}" --cycles 5 --interval 0 watch 4:0 >/dev/full 2>"$work/err"; rc=$?; err=$(cat "$work/err")
  expect_rc 3
  [ "$(count ' tx ' "$err")" = 1 ] || fail "a poll ends with its first cycle that cannot be shown: $err"
  "${run[@]}" read 4:0 >&- 2>"$work/err"; rc=$?; err=$(cat "$work/err")
  expect_rc 3; expect_err "mbhost: standard output is closed: the results would be lost (nothing was sent)"; nothing_sent
  out=$("$mbhost_bin" --list-protocols 2>&1 >/dev/full); rc=$?
  expect_rc 3; [ "$out" = "mbhost: cannot write to standard output: No space left on device" ] || fail "list: $out"
  # A log that cannot be written is told once and ends the poll after that cycle.
  host --log /dev/full --log-format jsonl --cycles 5 --interval 0 --trace watch 4:0; expect_rc 3
  [ "$(count "cannot write log file '/dev/full': No space left on device" "$err")" = 1 ] || fail "told once: $err"
  expect_err "mbhost: the log could not be written"
  [ "$(count ' tx ' "$err")" = 1 ] && [ "$(count '^cycle ' "$out")" = 1 ] || fail "one cycle: $out $err"
  [[ "$out" == *$'\nsummary: 1 cycle, '* ]] || fail "the summary: $out"
  host --log /dev/full --trace read 4:0 --log-format csv; expect_no_result; nothing_sent
  expect_err "cannot write log file '/dev/full'"
  # A log onto the project file would turn it into a log.
  printf '[[link]]\n[[link.tag]]\ntag = "4:0"\n' >"$work/p.toml"
  cp "$work/p.toml" "$work/p.before"
  host --trace --log "$work/p.toml" --log-format csv --cycles 1 poll "$work/p.toml"; expect_no_result; nothing_sent
  expect_err "--log '$work/p.toml' names the project file '$work/p.toml': the log would be appended to it"
  ln -s p.toml "$work/link.toml"
  host --log "$work/link.toml" --log-format csv --cycles 1 poll "$work/p.toml"; expect_no_result
  cmp -s "$work/p.toml" "$work/p.before" || fail "the project changed: $(cat "$work/p.toml")"
}

# What a write says is what it sent, and what a read prints a write takes:
# one text under a string format and every register of it echoed; the
# binary form a read prints; each format's own range in a bad value's
# message; a 64-bit value's digits beside its JSON number; a lone -- that
# ends at the next +; a CSV log with a string's characters and a register
# that is not BCD apart from the values. On a pty and over TCP.
case_words() {
  local transport
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1 --set 1:hr:90=u64:18446744073709551615 --set 1:hr:94=s64/CDAB:-2 \
      --set 1:hr:100=string:a\"b,c --set 1:hr:110=0x1234,0x12AB
    local row chain why
    while IFS='|' read -r chain why; do
      # shellcheck disable=SC2086 # the chain's words
      host --trace $chain; expect_no_result; expect_err "$why"; nothing_sent
    done <<'ROWS'
write 4:60 --format string HELLO WORLD|--format string writes one text, not 2 ('HELLO', 'WORLD'): quote a text with spaces ("HELLO WORLD"); a write takes no COUNT
write 4:0 2 --format string ABCDEFGH|--format string writes one text, not 2 ('2', 'ABCDEFGH')
write 4:0 10000 --format bcd|bad value '10000' (a decimal number from 0 to 9999)
write 4:0 -1 --format u64|bad value '-1' (an integer from 0 to 18446744073709551615, or 0x hex)
write 4:0 1e39 --format float|bad value '1e39' (a decimal number such as 21.5 or -1e3, at most 3.4028235e38 either way)
write 4:0 1000_0000_0010_10 --format binary|bad value '1000_0000_0010_10' (16 binary digits as a read shows them
ROWS
    host --trace --format string write 4:60 "HELLO WORLD"; expect_rc 0
    expect_out '4:60 <- "HELLO WORLD" (6 registers: 0x4845 0x4C4C 0x4F20 0x574F 0x524C 0x4400): ok'
    expect_wire "01 10 00 3C 00 06 0C 48 45 4C 4C 4F 20 57 4F 52 4C 44 00"
    host --json --format string write 4:70 AB; expect_rc 0
    [[ "$out" == *'"format":"string","values":["AB"],"registers":[16706]}' ]] || fail "$transport: string json: $out"
    host --trace --format binary write 4:80 1000_0000_0010_1010 + read 4:80 --format binary; expect_rc 0
    expect_wire "01 06 00 50 80 2A"
    expect_out $'4:80 <- 1000_0000_0010_1010: ok\n4:80 = 1000_0000_0010_1010'
    host --json --format u64 read 4:90 + read 4:94 --format s64 --word-order CDAB; expect_rc 0
    [[ "$out" == *'"format":"u64","values":[18446744073709551615],"text":["18446744073709551615"]'* ]] ||
      fail "$transport: u64 json: $out"
    [[ "$out" == *'"format":"s64","values":[-2],"text":["-2"]'* ]] || fail "$transport: s64 json: $out"
    host write 4:30 -- -5 + read 4:30 --format hex; expect_rc 0; expect_out $'4:30 <- 65531: ok\n4:30 = 0xFFFB'
    printf '[[link]]\nname = "plc"\n[[link.tag]]\nname = "text"\ntag = "4:100"\ncount = 3\nformat = "string"\n[[link.tag]]\nname = "bcd"\ntag = "4:110"\ncount = 2\nformat = "bcd"\n' >"$work/p.toml"
    host --cycles 1 --log "$work/run.csv" poll "$work/p.toml"; expect_rc 0
    [[ "$out" == *'"a\"b,c"'* && "$out" == *'1234 0x12AB(not BCD)'* ]] || fail "$transport: the table: $out"
    local rows; rows=$(tail -n 2 "$work/run.csv" | cut -d, -f2-)
    [[ "$rows" == '1,plc,text,4:100,1,"a""b,c",true,,'*$'\n''1,plc,bcd,4:110,1,1234 0x12AB,true,0x12AB not BCD,'* ]] ||
      fail "$transport: CSV: $rows"
    rm -f "$work/run.csv"
    stop_sim
  done
}

# A device server that loses its power sends nothing more, not even TCP's
# acknowledgements: here lo is taken down in a network namespace of the
# case's own, which drops every packet on it. TCP keepalive and the bound on
# unacknowledged requests (11 s) end the connection, on mbhost's own socket
# and on the Ethernet variant's (the driver's), and the link is opened again
# once the line is back, instead of its stations looking dead for hours.
case_keepalive() {
  command -v unshare >/dev/null && command -v ip >/dev/null ||
    fail "this case needs unshare and ip (util-linux and iproute2: scripts/setup installs them)"
  unshare --user --map-root-user --net "$0" "$mbhost_bin" "$mbsim_bin" "$library" keepalive_in_namespace ||
    fail "in a network namespace of its own"
}
case_keepalive_in_namespace() {
  ip link set lo up || fail "no lo in the namespace"
  start_sim --station 1 --tcp-listen 0 --set 1:hr:5=55
  local protocol down lost
  for protocol in plain eth; do
    host_bg --protocol "$protocol" --json --timeout 200 --retries 0 --interval 100 watch 4:5
    wait_cycle 2
    local good; good=$(grep -c '"values":\[55\]' "$work/bg.out")
    ip link set lo down; down=$(date +%s)
    for _ in $(seq 4000); do grep -q '"event":"lost"' "$work/bg.out" && break; sleep 0.01; done
    lost=$(date +%s)
    grep -q '"event":"lost"' "$work/bg.out" || fail "$protocol: no loss in $((lost - down)) s: $(cat "$work/bg.err")"
    [ $((lost - down)) -le 20 ] || fail "$protocol: the loss took $((lost - down)) s"
    ip link set lo up
    # Until a read after the loss has its value again.
    for _ in $(seq 4000); do [ "$(grep -c '"values":\[55\]' "$work/bg.out")" -gt "$good" ] && break; sleep 0.01; done
    kill -s TERM "$bg_pid"
    host_wait; expect_rc 0 # read again in the last cycle
    expect_err "link 'link': the peer closed the connection or it broke"
    [[ "$out" == *'"event":"reconnect","ok":true'* ]] || fail "$protocol: connected again: $out"
    [[ "$(last_cycle)" == *'"values":[55]'* ]] || fail "$protocol: read again: $(last_cycle)"
  done
}

# A register name that reaches no area of the protocol (non-ASCII letters, a
# raw 0xC3 byte, a lower-case letter) is refused and nothing is sent; every
# register name of the driver's own still reads.
case_areas() {
  local transport json tag name
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1
    for json in "" --json; do
      for tag in 'ä:0' 'é:5' $'\xC3:0' '\xC3:0' 'lamp:0' '2:0' '\x92:0' '\xFE:0'; do
        host $json --trace read "$tag"; expect_no_result
        expect_err "names no area the protocol defines"; nothing_sent
      done
      host $json read 'ä:0'
      expect_err "mbhost: tag 'ä:0' names no area the protocol defines (area code 0xC3) under protocol 'ModBus RTU Slave'"
      host $json --protocol Haiwell --trace read 'é:5'; expect_rc 2; nothing_sent
    done
    local chain=()
    for name in Lamp ReLamp Ctrl RsIt ReadLen IoDelay UDC UDCD ErrCnt SCtrl RsCnt BitWr StTx StFail StLastMs \
                Echo LinkCnt '\xFF'; do
      chain+=(read "1@$name:0" +)
    done
    host "${chain[@]}" status; expect_rc 0
    [ "$(count ':0 = ' "$out")" = 18 ] || fail "$transport: the driver's own registers: $out"
    stop_sim
  done
}

# A reader that goes away (a pipe into head) ends mbhost quietly.
case_closed_output() {
  local transport json
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1
    local where=(--serial "$line"); [ $transport = tcp ] && where=(--tcp "$line")
    for json in "" --json; do
      timeout 60 "$mbhost_bin" --lib "$library" "${where[@]}" $json --interval 100 watch 4:0 2>"$work/head.err" |
        head -1 >"$work/head.out"
      rc=${PIPESTATUS[0]}
      [ "$rc" = 0 ] || fail "$transport $json: mbhost into head -1 ended with $rc: $(cat "$work/head.err")"
      [ ! -s "$work/head.err" ] || fail "$transport $json: not quiet: $(cat "$work/head.err")"
      [ -z "$json" ] || validate_json <"$work/head.out"
    done
    stop_sim
  done
}

# The pid of the mbhost that host_bg started.
bg_host_pid() { echo "$bg_pid"; }

# The serial line's settings are what mbhost found when it ends: after a run,
# after an error, after SIGTERM, Ctrl-C (SIGINT) and a hang-up (SIGHUP) in a poll.
case_line_restored() {
  start_sim --station 1 --link "$work/tty"
  line=$work/tty
  local before signal
  before=$(stty -F "$line" -g) || fail "stty"
  host read 4:0; expect_rc 0
  [ "$(stty -F "$line" -g)" = "$before" ] || fail "after a read: $(stty -F "$line" -g) for $before"
  host --baud 19200 --parity E read 'ä:0'; expect_rc 2
  [ "$(stty -F "$line" -g)" = "$before" ] || fail "after a refused tag: $(stty -F "$line" -g)"
  host --baud 19200 --rs485 read 4:0; expect_rc 2; expect_err "RS-485 mode"
  [ "$(stty -F "$line" -g)" = "$before" ] || fail "after a refused RS-485 mode: $(stty -F "$line" -g)"
  for signal in TERM INT HUP; do
    host_bg --baud 115200 --interval 50 watch 4:0
    wait_cycle 2
    kill -s "$signal" "$(bg_host_pid)"
    host_wait; expect_rc 0
    [ "$(stty -F "$line" -g)" = "$before" ] || fail "after SIG$signal: $(stty -F "$line" -g)"
  done
}

# mbsim on a serial line whose other end closes (a socat pty pair): it says
# so and exits 1, instead of spinning; SIGTERM stops it on a live line.
case_sim_hangup() {
  local socat_pid
  socat "pty,link=$work/a,raw,echo=0" "pty,link=$work/b,raw,echo=0" 2>"$work/socat.err" &
  socat_pid=$!
  note_started "$socat_pid"
  for _ in $(seq 500); do [ -e "$work/a" ] && [ -e "$work/b" ] && break; sleep 0.01; done
  start_sim --serial "$work/a" --station 1 --set 1:hr:0=42
  line=$work/b
  host read 4:0; expect_rc 0; expect_out "4:0 = 42"
  kill -s TERM "$sim_pid"
  local rc_sim=0
  wait "$sim_pid" || rc_sim=$?
  sim_pid=
  [ "$rc_sim" = 0 ] || fail "SIGTERM on a live line: exit $rc_sim"
  start_sim --serial "$work/a" --station 1
  kill "$socat_pid"; wait "$socat_pid" 2>/dev/null
  for _ in $(seq 3000); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.01; done
  if kill -0 "$sim_pid" 2>/dev/null; then
    kill -s KILL "$sim_pid" # a spinning mbsim takes no SIGTERM
    fail "mbsim is still running on a hung-up line"
  fi
  rc_sim=0
  wait "$sim_pid" || rc_sim=$?
  sim_pid=
  [ "$rc_sim" = 1 ] || fail "a hung-up line: exit $rc_sim"
  grep -q "the line hung up" "$work/sim.err" || fail "hang-up message: $(cat "$work/sim.err")"
}

# A directory given as a file, and options without the one they belong to,
# are refused by name.
case_lonely_options() {
  local examples json
  examples=$(cd "$(dirname "$0")/../../examples" && pwd)
  "$mbsim_bin" --scenario "$examples" --duration 5 >"$work/dir.out" 2>&1; rc=$?
  [ $rc = 2 ] && grep -q "is a directory" "$work/dir.out" || fail "mbsim --scenario DIR: $rc $(cat "$work/dir.out")"
  start_sim --station 1
  for json in "" --json; do
    host $json poll "$examples"; expect_rc 2; expect_err "'$examples' is a directory, not a project file"
    host $json --word-order CDAB read 4:0; expect_rc 2; expect_err "--word-order orders 32- and 64-bit values and strings"
    host $json read 4:0 --format hex --word-order CDAB; expect_rc 2; expect_err "--word-order after 'read'"
    host $json --rts-delay 2 read 4:0; expect_rc 2; expect_err "--rts-delay delays RTS"; expect_err "give --rs485"
  done
  host read 4:0 --format u32 --word-order CDAB; expect_rc 0
  printf '[[link]]\nrts_delay = [1, 2]\n[[link.tag]]\ntag = "4:0"\n' >"$work/p.toml"
  host --cycles 1 poll "$work/p.toml"; expect_rc 2; expect_err "rts_delay delays RTS"
}

# Every pairing of example files the READMEs show works as shown: each tag
# has its value but the ones the example makes fail on purpose. A paragraph
# of a README (or an example's comment) that names one scenario and one
# project pairs them, and every such pair is one of these.
case_example_pairings() {
  local root row scenario project failing shown
  root=$(cd "$(dirname "$0")/../.." && pwd)
  local pairings=(
    "demo.scenario|bench.toml|dead station"
    "dead_station.scenario|dead_station.toml|dead"
    "typed.scenario|typed.toml|dead station"
    "commissioning.scenario|commissioning.toml|refusing station,dead station"
  )
  shown=$(awk -v RS= '{
      delete s; delete p; ns = 0; np = 0; text = $0
      while (match(text, /examples\/[a-z_]+\.(scenario|toml)/)) {
        name = substr(text, RSTART + 9, RLENGTH - 9); text = substr(text, RSTART + RLENGTH)
        if (name ~ /scenario$/) { if (!(name in s)) { s[name]; ns++; sn = name } }
        else if (!(name in p)) { p[name]; np++; pn = name }
      }
      if (ns == 1 && np == 1) print sn "|" pn
    }' "$root/README.md" "$root"/tools/*/README.md "$root"/docs/*.md "$root"/tests/README.md "$root"/examples/* |
    sort -u)
  [ -n "$shown" ] || fail "no pairing found in the READMEs"
  while IFS= read -r row; do
    [[ " ${pairings[*]} " == *" $row|"* ]] || fail "a README pairs $row, which is not tested here"
  done <<<"$shown"
  for row in "${pairings[@]}"; do
    IFS='|' read -r scenario project failing <<<"$row"
    for transport in pty tcp; do
      local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
      start_sim --scenario "$root/examples/$scenario" "${listen[@]}"
      host --json --cycles 2 --interval 0 poll "$root/examples/$project"
      local last bad
      last=$(last_cycle)
      bad=$(grep -o '"name":"[^"]*","tag":"[^"]*","station":[0-9]*,"ok":false' <<<"$last" |
            sed 's/"name":"\([^"]*\)".*/\1/' | paste -sd, -)
      [ "$bad" = "$failing" ] || fail "$scenario with $project over $transport: failed '$bad', expected '$failing': $last"
      stop_sim
    done
  done
  "$mbsim_bin" --scenario "$root/examples/bus.scenario" --duration 1 >/dev/null 2>"$work/bus.err" ||
    fail "bus.scenario: $(cat "$work/bus.err")"
}

# A pty pair by socat at $work/NAME_a and $work/NAME_b.
pty_pair() {
  socat "pty,link=$work/$1_a,raw,echo=0" "pty,link=$work/$1_b,raw,echo=0" 2>>"$work/socat.err" &
  note_started $!
  for _ in $(seq 500); do [ -e "$work/$1_a" ] && [ -e "$work/$1_b" ] && return; sleep 0.01; done
  fail "socat made no pty pair: $(cat "$work/socat.err")"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# ser2net in raw mode on 127.0.0.1:PORT in front of DEVICE; sets $ser2net_pid.
start_ser2net() {
  ser2net -n -u -P "$work/ser2net.pid" -C "127.0.0.1,$1:raw:0:$2:9600 8DATABITS NONE 1STOPBIT" \
    >>"$work/ser2net.out" 2>&1 &
  ser2net_pid=$!
  note_started "$ser2net_pid"
  for _ in $(seq 500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return
    sleep 0.01
  done
  fail "ser2net does not listen on $1: $(cat "$work/ser2net.out")"
}
stop_ser2net() { kill "$ser2net_pid"; wait "$ser2net_pid" 2>/dev/null; }

# Behind a device server (ser2net, raw, on a pty pair with mbsim on its far
# end) a station that does not answer is no broken link: the connection is
# kept, under mbhost's own TCP port and the driver's Ethernet variant. A
# restarted ser2net is connected to again; one that cannot open its device
# says so in text, and mbhost shows it as text.
case_device_server() {
  command -v ser2net >/dev/null || fail "ser2net is not installed (scripts/setup installs it)"
  pty_pair line
  start_sim --serial "$work/line_a" --station 1,9 --fault 9:silent --set 1:hr:0=42
  local port protocol json
  port=$(free_port)
  start_ser2net "$port" "$work/line_b"
  kind=tcp line=127.0.0.1:$port
  for protocol in "ModBus RTU Slave" "ModBus RTU Slave(ETH)"; do
    for json in "" --json; do
      host --protocol "$protocol" $json --cycles 6 --interval 50 watch 9@4:0; expect_rc 1
      [[ "$err" != *"again"* && "$out" != *'"event"'* ]] || fail "$protocol $json: reconnected: $out $err"
      [ "$(count 'no answer within 50 ms' "$out")" = 6 ] || fail "$protocol $json: dead station: $out"
      host --protocol "$protocol" $json --cycles 6 --interval 50 watch 1@4:0 9@4:0; expect_rc 1
      [[ "$err" != *"again"* && "$out" != *'"event"'* ]] || fail "$protocol $json: reconnected: $out $err"
      [ "$(count -e '  42$' -e '"values":\[42\]' "$out")" = 6 ] || fail "$protocol $json: live station: $out"
    done
    host_bg --protocol "$protocol" --json --cycles 40 --interval 100 watch 1@4:0 9@4:0
    wait_cycle 2
    stop_ser2net
    # Restarted once mbhost has tried to connect while it was down.
    for _ in $(seq 1000); do grep -q "again: not connected" "$work/bg.err" && break; sleep 0.01; done
    start_ser2net "$port" "$work/line_b"
    host_wait; expect_rc 1 # the dead station has no value
    expect_err "link 'link': the peer closed the connection"
    expect_err "again: not connected"
    [[ "$err" == *"again: connected"* ]] || fail "$protocol: connected again: $err"
    [[ "$(last_cycle)" == *'"name":"1@4:0","tag":"1@4:0","station":1,"ok":true,"values":[42]'* ]] ||
      fail "$protocol: read again after the restart: $(last_cycle)"
    # What could not be sent while the server was down is counted apart:
    # the requests, and the share of them lost, are what went to the wire.
    python3 - "${out##*$'\n'}" <<'PY' || fail "$protocol: summary: ${out##*$'\n'}"
import json, sys
one = next(s for s in json.loads(sys.argv[1])["stations"] if s["station"] == 1)
failed = sum(one["failed"].values())
assert one["not_sent"].get("not_connected", 0) >= 1, one
assert one["requests"] == one["answered"] + failed, one
assert one["lost_percent"] == round(100 * failed / one["requests"], 1), one
assert one["sent"] >= one["requests"], one
PY
  done
  stop_ser2net
  # A server that cannot open its device says so in text, and closes. The
  # relay lets it speak after the request, so that the text is what the
  # driver reads, never what it drops as stale before it sends.
  start_ser2net "$port" "$work/no_such_device"
  "$here/hold_proxy.py" "$port" >"$work/hold.out" &
  note_started $!
  for _ in $(seq 500); do [ -s "$work/hold.out" ] && break; sleep 0.01; done
  line=127.0.0.1:$(awk '{print $2}' "$work/hold.out")
  for protocol in "ModBus RTU Slave" "ModBus RTU Slave(ETH)"; do
    host --protocol "$protocol" --retries 0 read 4:0; expect_rc 1
    expect_out '4:0: read failed: the line sent text, not an answer: "Device open failure: Value or file not found" (NoEcho +1)
  hint: a device server or a console speaks on the line: see that it can open its serial device, and its settings'
    host --protocol "$protocol" --json --retries 0 read 4:0; expect_rc 1
    [[ "$out" == *'"failure":"text","reason":"the line sent text, not an answer: \"Device open failure'* ]] ||
      fail "$protocol: banner json: $out"
  done
}

# A bus scan through the driver finds the stations where they answer: mbsim
# answers only at its own line settings (--strict-line) and sends bytes that
# do not decode at the others; an exception answer counts as present. The
# pty keeps no parity switch, so the bus runs at odd parity, which it keeps.
case_scan() {
  start_sim --station 3,7,9 --map 7:hr:100-199 --fault 9:silent --baud 19200 --parity O --strict-line
  local scan=("$mbhost_bin" --lib "$library")
  out=$("${scan[@]}" scan --serial "$line" --stations 1-8 --baud 9600,19200 --parity N,E,O 2>"$work/host.err")
  rc=$?; err=$(cat "$work/host.err")
  expect_rc 0
  local wrong=": no station answered (of 8); bytes that do not decode came back to 3 and 7: there may be stations at another baud rate or parity"
  expect_out "scan $line: stations 1-8 at 9600 8N1, 9600 8E1, 9600 8O1, 19200 8N1, 19200 8E1, 19200 8O1
9600 8N1$wrong
9600 8E1$wrong
9600 8O1$wrong
19200 8N1$wrong
19200 8E1$wrong
19200 8O1: station 3 answers
19200 8O1: station 7 answers with exception 02 (illegal data address)
19200 8O1: 2 of 8 stations answered: 3 and 7
found 3 and 7 at 19200 8O1"
  [ -z "$err" ] || fail "stderr is no terminal: no bar, and the driver's lines stay out: $err"

  # Its report, checked in a browser: the matrix of settings and stations is the JSON summary's.
  out=$("${scan[@]}" --json --report "$work/scan.html" scan --serial "$line" --stations 1-8 --baud 9600,19200 \
        --parity N,O 2>"$work/host.err"); rc=$?
  expect_rc 0
  validate_json <<<"$out"
  printf '%s\n' "$out" >"$work/scan.jsonl"
  "$here/check_report.py" "$work/scan.html" "$work/scan.jsonl" || fail "the scan's report in a browser"
  grep -q '"cells":\[\["data",0\],\["exception",2\]\]' "$work/scan.html" || fail "station 7's refusal in the matrix"

  out=$("${scan[@]}" --json scan --serial "$line" --stations 1-8 --baud 19200 --parity O,E 2>"$work/host.err")
  rc=$?
  expect_rc 0
  local time='"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}"'
  local lines; mapfile -t lines <<<"$out"
  [ ${#lines[@]} = 3 ] || fail "two findings and a summary: $out"
  [[ "${lines[0]}" =~ ^\{\"type\":\"scan\",\"schema\":1,$time,\"serial\":\"$line\",\"baud\":19200,\"parity\":\"O\",\"stop_bits\":1,\"station\":3,\"answer\":\"data\"\}$ ]] ||
    fail "data: ${lines[0]}"
  [[ "${lines[1]}" =~ ^\{\"type\":\"scan\",$time,.*\"station\":7,\"answer\":\"exception\",\"exception\":2\}$ ]] ||
    fail "exception: ${lines[1]}"
  [[ "${lines[2]}" =~ ^\{\"type\":\"summary\",$time,\"command\":\"scan\",\"serial\":\"$line\",\"stations\":8, ]] ||
    fail "summary: ${lines[2]}"
  [[ "${lines[2]}" == *'"parity":"O","stop_bits":1,"timeout_ms":112,"tried":8,"found":[3,7],"undecoded":[],"late":[],'* ]] ||
    fail "summary at 8O1: ${lines[2]}"
  [[ "${lines[2]}" == *'"parity":"E","stop_bits":1,"timeout_ms":112,"tried":8,"found":[],"undecoded":[3,7],"late":[],'* ]] ||
    fail "summary at 8E1: ${lines[2]}"
  [[ "${lines[2]}" == *'"found":[{"station":3,"baud":19200,"parity":"O","stop_bits":1},{"station":7,"baud":19200,"parity":"O","stop_bits":1}],"interrupted":false}' ]] ||
    fail "summary found: ${lines[2]}"
  validate_json <<<"$out"

  out=$("${scan[@]}" scan --serial "$line" --stations 1-4 --timeout 60 2>&1); rc=$?
  expect_rc 1 # none at 9600 8N1
  [[ "$out" == *$'\nfound no station' ]] || fail "none: $out"

  # A terminal on stderr gets the bar, redrawn in place; the findings stay plain.
  out=$(script -qec "$(printf '%q ' "${scan[@]}" scan --serial "$line" --stations 3 --baud 19200 --parity O)" \
        /dev/null </dev/null); rc=$?
  expect_rc 0
  [[ "$out" == *$'\r\e[K19200 8O1 [..............................] 0/1, 0 found\r\e[K19200 8O1: station 3 answers'* ]] ||
    fail "bar: $(od -c <<<"$out" | head -20)"

  # Ctrl-C ends a scan after the try under way, with what it found so far.
  "${scan[@]}" --json scan --serial "$line" --baud 19200 --parity O >"$work/int.out" 2>"$work/int.err" &
  local scanner=$!
  note_started "$scanner"
  for _ in $(seq 500); do grep -q '"station":3' "$work/int.out" && break; sleep 0.02; done
  kill -INT "$scanner"; wait "$scanner"; rc=$?
  out=$(cat "$work/int.out")
  expect_rc 0 # station 3 was found
  validate_json <<<"$out"
  [[ "${out##*$'\n'}" == '{"type":"summary",'*'"stations":247,'*'"found":[{"station":3,"baud":19200,"parity":"O","stop_bits":1}'*'],"interrupted":true}' ]] ||
    fail "interrupted: $out"
  [[ "${out##*$'\n'}" =~ \"tried\":([0-9]+), ]] && [ "${BASH_REMATCH[1]}" -ge 3 ] && [ "${BASH_REMATCH[1]}" -lt 247 ] ||
    fail "tried: $out"
  stop_sim

  # Two stop bits, the usual setting without parity: a list of --stop-bits tries each.
  start_sim --station 3 --stop-bits 2 --strict-line
  out=$("${scan[@]}" scan --serial "$line" --stations 2-4 --stop-bits 1,2 2>"$work/host.err"); rc=$?
  expect_rc 0
  expect_out "scan $line: stations 2-4 at 9600 8N1, 9600 8N2
9600 8N1: no station answered (of 3); bytes that do not decode came back to 3: there may be stations at another baud rate or parity
9600 8N2: station 3 answers
9600 8N2: 1 of 3 stations answered: 3
found 3 at 9600 8N2"
  out=$("${scan[@]}" --json scan --serial "$line" --stations 3 --stop-bits 2 2>"$work/host.err"); rc=$?
  expect_rc 0; validate_json <<<"$out"
  [[ "$out" == *'"parity":"N","stop_bits":2,"station":3,"answer":"data"}'* ]] || fail "stop bits json: $out"
  stop_sim

  # A station slower than its try: its answer comes in a later station's try
  # (the next four wait 100 ms each, the answer comes at 250), and is named.
  start_sim --station 5 --fault 5:delay:250
  out=$("${scan[@]}" scan --serial "$line" --stations 5-9 --timeout 100 2>&1); rc=$?
  expect_rc 1
  [[ "$out" == *$'\n9600 8N1: no station answered (of 5); station 5 answered after its try\'s 100 ms: give --timeout more\nfound no station' ]] ||
    fail "late: $out"
  out=$("${scan[@]}" --json --report "$work/late.html" scan --serial "$line" --stations 5-9 --timeout 100 2>&1); rc=$?
  expect_rc 1
  printf '%s\n' "$out" >"$work/late.jsonl"
  "$here/check_report.py" "$work/late.html" "$work/late.jsonl" || fail "the late scan's report in a browser"
  grep -q '"stations":\[5\],"silent":4,"settings":\[{"name":"9600 8N1","cells":\[\["late",0\]\]}\]' "$work/late.html" ||
    fail "the late station in the matrix: $(grep -o '"scans":.*' "$work/late.html" | head -c 300)"
  out=$("${scan[@]}" scan --serial "$line" --stations 5-9 --timeout 1000 2>&1); rc=$?
  expect_rc 0
  [[ "$out" == *$'\nfound 5 at 9600 8N1' ]] || fail "in time: $out"
  stop_sim

  start_sim --station 3,7 --map 7:hr:100-199 --tcp-listen 0
  out=$("${scan[@]}" scan --tcp "$line" --stations 1-8 2>"$work/host.err"); rc=$?
  expect_rc 0
  expect_out "scan $line: stations 1-8 (the device server sets the line)
$line: station 3 answers
$line: station 7 answers with exception 02 (illegal data address)
$line: 2 of 8 stations answered: 3 and 7
found 3 and 7 at $line"
  out=$("${scan[@]}" --json scan --tcp "$line" --stations 3 2>&1); rc=$?
  expect_rc 0
  [[ "$out" == '{"type":"scan","schema":1,"time":"'*'","tcp":"'"$line"'","station":3,"answer":"data"}'$'\n''{"type":"summary",'* ]] ||
    fail "tcp json: $out"
  validate_json <<<"$out"
  out=$("${scan[@]}" scan --serial /nonexistent/tty 2>&1); rc=$?
  expect_rc 2
  [ "$out" = "mbhost: scan at 9600 8N1: cannot open serial device '/nonexistent/tty': No such file or directory" ] ||
    fail "missing device: $out"
}

# --report: the run as one page, loaded in headless Chromium with its network
# off (check_report.py): its tables hold the figures of the run's own JSON
# summary, every plot drew its data, no error and no request; a string tag
# holding <script> shows as text. Written after a stop too; a page that cannot
# be written fails the run.
case_report() {
  local examples
  examples=$(cd "$here/../../examples" && pwd)
  check_page() { "$here/check_report.py" "$@" || fail "the report $1 in a browser"; }
  start_sim --scenario "$examples/commissioning.scenario" --set '1:hr:10=string:<script>'
  host --quiet --json --cycles 4 --interval 0 --report "$work/r.html" poll "$examples/commissioning.toml"
  expect_rc 1 # the dead and the refusing station
  printf '%s\n' "$raw" >"$work/r.jsonl"
  check_page "$work/r.html" "$work/r.jsonl" --text '"<script>"' --text "$line" --text "$examples/commissioning.toml"
  grep -q '&lt;script&gt;' "$work/r.html" || fail "the string tag escaped in the page"

  # A faulty page fails the check: a request to the network, an error of a
  # script, a figure the run's JSON does not have.
  local fault
  while IFS='|' read -r fault; do
    sed "$fault" "$work/r.html" >"$work/bad.html"
    ! "$here/check_report.py" "$work/bad.html" "$work/r.jsonl" 2>/dev/null || fail "a faulty page passed: $fault"
  done <<'ROWS'
s|<footer>|<img src="http://report.invalid/x.png"><footer>|
s|<footer>|<script>no_such_function();</script><footer>|
s|<td data-key="requests">\([0-9]*\)</td>|<td data-key="requests">\19</td>|
ROWS

  # SIGTERM ends a watch after its cycle: the summary, then the page.
  host_bg --quiet --json --interval 20 --report "$work/w.html" watch 1@4:0 1@4:4 9@4:0
  wait_cycle 3
  kill -TERM "$bg_pid"; host_wait
  expect_rc 1 # the dead station
  printf '%s\n' "$raw" >"$work/w.jsonl"
  check_page "$work/w.html" "$work/w.jsonl"

  # Cannot be written: told, and the run fails (exit 3); cannot be made: nothing is sent.
  host --cycles 1 --report /dev/full watch 4:0; expect_rc 3
  expect_err "mbhost: cannot write report file '/dev/full': No space left on device"
  expect_err "mbhost: the report could not be written"
  host --trace --cycles 1 --report "$work/none/r.html" watch 4:0; expect_rc 2
  expect_err "cannot open report file '$work/none/r.html'"
  [[ "$err" != *" tx "* ]] || fail "sent before the report opened: $err"
  host --report "$work/r2.html" read 4:0; expect_rc 2
  expect_err "--report '$work/r2.html' records poll, watch, a repeated read (--cycles, --interval) or scan: this run has none"
  cp "$examples/commissioning.toml" "$work/p.toml"
  host --cycles 1 --report "$work/p.toml" poll "$work/p.toml"; expect_rc 2
  expect_err "names the project file"
  cmp -s "$examples/commissioning.toml" "$work/p.toml" || fail "the project file was overwritten"
}

# The typed values, ramps and random values of mbsim as mbhost reads them,
# on a pty and over TCP.
case_sim_values() {
  for transport in pty tcp; do
    local listen=(); [ $transport = tcp ] && listen=(--tcp-listen 0)
    start_sim "${listen[@]}" --station 1-2 --set 1:hr:0=float:21.5 --set 1:hr:2=s32/CDAB:-2 \
      --set 1:hr:10=string:HELLO --ramp 2:hr:20:5@poll --random 1:hr:30-31:7@poll --ramp 1:hr:40@100ms \
      --set 1:hr:50=double/CDAB:1.5,-0.25 --set 1:hr:58=u64:0x0123456789ABCDEF --set 1:hr:62=int64/DCBA:-2
    host --format float read 4:0;                  expect_rc 0; expect_out "4:0 = 21.5"
    host --format s32 --word-order CDAB read 4:2;  expect_rc 0; expect_out "4:2 = -2"
    # mbsim's type names are mbhost's: each type reads back as it was set.
    host --format double --word-order CDAB read 4:50 2; expect_rc 0; expect_out "4:50 = 1.5 -0.25"
    host --format hex read 4:58 4;               expect_rc 0; expect_out "4:58 = 0x0123 0x4567 0x89AB 0xCDEF"
    host --format int64 --word-order DCBA read 4:62; expect_rc 0; expect_out "4:62 = -2"
    host --format hex read 4:10 3;                 expect_rc 0; expect_out "4:10 = 0x4845 0x4C4C 0x4F00"
    host read 2@4:20 + read 2@4:20;                expect_rc 0; expect_out $'2@4:20 = 5\n2@4:20 = 10'
    host read 4:30 2 + read 4:30 2;                expect_rc 0
    local first=${out%%$'\n'*} second=${out#*$'\n'}
    [ "$first" != "$second" ] || fail "$transport: random values drawn anew: $out"
    echo "$out" >"$work/random.$transport"
    host read 4:40; local before=${out#*= } after tries=0
    # The ramp steps every 100 ms: read until it has moved.
    while host read 4:40; after=${out#*= }; [ "$after" = "$before" ]; do
      [ $((tries += 1)) -lt 200 ] || fail "$transport: the timed ramp stayed at $before"
      sleep 0.05
    done
    [ "$after" -gt "$before" ] || fail "$transport: the timed ramp went from $before to $after"
    stop_sim
  done
  cmp -s "$work/random.pty" "$work/random.tcp" || fail "one seed, the same draws: $(cat "$work"/random.*)"
}

# mbsim's control socket as its README shows it: values and faults switched
# while mbhost reads, and the answers to each command.
case_control() {
  start_sim --station 1-2 --set 1:hr:0=7 --control "$work/ctl"
  local said
  said=$(socat - UNIX-CONNECT:"$work/ctl" <<<'set 1:hr:0=s32:-2')
  [ "$said" = ok ] || fail "set: $said"
  host read 4:0 --format s32;   expect_rc 0; expect_out "4:0 = -2"
  said=$(socat - UNIX-CONNECT:"$work/ctl" <<<'fault 1:exception:6')
  [ "$said" = ok ] || fail "fault: $said"
  host read 4:0 --retries 0;    expect_rc 1
  expect_out "4:0: read failed: exception 06 (server device busy) (ShortAnswer +1)"
  said=$(printf 'clear 1\noff 2\nget 1:hr:5\nframes\n' | socat - UNIX-CONNECT:"$work/ctl")
  [ "$said" = $'ok\nok\n1:hr:5 = 0\nok\nerror: unknown command \'frames\' (try help)' ] || fail "four commands: $said"
  host read 4:0 2;              expect_rc 0; expect_out "4:0 = 65535 65534"
  host --retries 0 read 2@4:0;  expect_rc 1; expect_out "2@4:0: read failed: no answer within 50 ms (NoEcho +1, EchoReadFail +1)"
  ctl "on 2"
  host read 2@4:0;              expect_rc 0; expect_out "2@4:0 = 0"
}

# Which builds run: mbhost's own and the driver's GNU build IDs as readelf
# reads them from the files, and mbsim's.
case_version() {
  local id
  id() { readelf -n "$1" | sed -n 's/.*Build ID: //p'; }
  out=$("$mbhost_bin" --lib "$library" --version); rc=$?
  expect_rc 0
  [[ "$out" == "mbhost "[0-9]*.[0-9]*.[0-9]*" (build-id $(id "$mbhost_bin"))"$'\n'"driver $library (build-id $(id "$library"))" ]] ||
    fail "mbhost --version: $out"
  out=$("$mbsim_bin" --version); rc=$?
  expect_rc 0
  [[ "$out" == "mbsim "[0-9]*.[0-9]*.[0-9]*" (build-id $(id "$mbsim_bin"))" ]] || fail "mbsim --version: $out"
  out=$("$mbhost_bin" --lib /nonexistent.so --version 2>&1); rc=$?
  expect_rc 2
  [[ "$out" == "mbhost "*$'\n'"mbhost: cannot load driver library '/nonexistent.so'"* ]] || fail "no driver: $out"
}

"case_$case_name"
echo "ok: $case_name"
