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
  for _ in $(seq 100); do
    [ -s "$work/sim.out" ] && break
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
  host --json udc 1 1;       expect_rc 1; expect_out '{"station":1,"ok":false,"answer":null}'
  host write 3@ReadLen:0 300; expect_rc 0
  host read ReadLen:0;       expect_out "ReadLen:0 = 127"
}

# A silent station: its reads fail and its lamp and fault bit are lit, while
# the live station beside it goes on.
case_dead_station() {
  start_sim --station 1 --fault 1:silent --station 2 --set 2:hr:0=9
  host --json --retries 1 read 4:0; expect_rc 1
  expect_out '{"link":"link","name":"4:0","tag":"4:0","station":1,"ok":false,"values":null,"lamp":1,"fault":1}'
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
  host --cycles 2 --interval 0 poll "$work/p.toml"; expect_rc 0
  [[ "$out" == *"dead  1@4:0  1    LIT   1      (failed)"* ]] || fail "dead: $out"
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
  host --json --cycles 3 --interval 0 poll "$work/p.toml"; expect_rc 0
  local last=${out##*$'\n'}
  [[ "$last" == *'"lamp":1,"fault":1'* ]] || fail "lamp: $last"
  [[ "$last" == *'"TxCount":1,'*'"NoAnswer":1,'* ]] || fail "one exchange only: $last"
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
    host --json --cycles 1 poll "$work/p.toml"
    expect_rc 0
    [[ "$out" == *'"ok":false'*'"lamp":1,"fault":1'* ]] || fail "$fault: $out"
    [[ "$out" == *"\"$counter\":"[1-9]* ]] || fail "$fault should count $counter: $out"
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  done
}

# Two tags of the same shape polled in turn while answers 6 and 9 come 1.2
# and 2 port timeouts late: the reads that lost their answer fail, and no read
# shows the other tag's values. On a pty and over TCP.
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
      --fault 1:delay:60@6 --fault 1:delay:100@9 "${listen[@]}"
    host --json --cycles 7 --interval 0 poll "$work/p.toml"; expect_rc 0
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
# short answer, well within the port timeout.
case_exception_at_once() {
  start_sim --station 1 --fault 1:exception:2
  host --json --retries 3 --timeout 300 read 4:0 + status; expect_rc 1
  [[ "$out" == *'"ok":false'* ]] || fail "exception: $out"
  [[ "$out" == *'"TxCount":1,'*'"ShortAnswer":1,'* ]] || fail "one request, one short answer: $out"
  local ms=${out##*\"LastAnswerMs\":}
  ms=${ms%%[^0-9]*}
  [ "$ms" -lt 100 ] || fail "the exception took $ms ms: $out"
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
}

"case_$case_name"
echo "ok: $case_name"
