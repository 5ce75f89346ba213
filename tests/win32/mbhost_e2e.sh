#!/usr/bin/env bash
# The Windows mbhost under Wine against Linux mbsim, with mbrtu.dll found
# beside the program: mbhost_e2e.sh CASE MBSIM WINE MBHOST_EXE
#   serial: run through mbsim_com.sh (station 1 with 0x1234 0xABCD at holding
#           register 100) so that COM<n> is mbsim's pty: the real Win32 serial
#           calls against a real tty.
#   tcp:    two mbsim listeners on loopback, one polled by the driver's own
#           connect ("ModBus RTU Slave(ETH)"), one by the host's; then the
#           driver's connect to the stopped one is refused at once.
# Each case is one Wine start (they are slow): commands joined with `+`.
set -uo pipefail
: "${WINEPREFIX:?WINEPREFIX names the test prefix}"
case_name=$1
mbsim_bin=$2
shift 2
mbhost=("$@") # the emulator and the program

work=$(mktemp -d)
sim_pids=()
cleanup() {
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# host ARGS...: runs mbhost under Wine, bounded; stdout (CRLF made LF) in
# $out, stderr in $err, status in $rc.
host() {
  timeout 60 "${mbhost[@]}" "$@" >"$work/out" 2>"$work/err"
  rc=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}

expect_rc() { [ "$rc" = "$1" ] || fail "expected exit $1, got $rc (stdout: $out, stderr: $err)"; }
expect_line() { grep -qxF -- "$1" <<<"$out" || fail "expected the line '$1' in: $out (stderr: $err)"; }
expect_err() { [[ "$err" == *"$1"* ]] || fail "expected stderr with '$1', got: $err"; }

# Reads, writes and reads back over the COM port; a station off the bus fails
# after the port's read timeout and lights its lamp; a missing port is refused.
case_serial() {
  : "${MBRTU_TEST_COM:?run through mbsim_com.sh}"
  host --serial "$MBRTU_TEST_COM" --baud 19200 --retries 1 --timeout 200 --trace \
       read 4:100 2 + write 4:200 7 0x8000 -1 + read 4:200 3 + read 9@4:0 + status 9 1
  expect_rc 1
  expect_line "4:100 = 4660 43981"
  expect_line "4:200 <- 7 32768 65535: ok"
  expect_line "4:200 = 7 32768 65535"
  expect_line "9@4:0: read failed: no answer within 200 ms (NoEcho +1, EchoReadFail +1)"
  expect_line "9        LIT   1"
  expect_line "1        -     0"
  expect_err " tx 01 10 00 C8 00 03 06 00 07 80 00 FF FF FF E6"
  # Behind the station byte: four bytes first (an exception's length), then the rest.
  expect_err " rx 03 06 00 07"$'\n'
  expect_err " rx 80 00 FF FF BC C5"
  expect_err " tx 09 03 00 00 00 01 85 42"
  expect_err " rx --  (0 of 1)"

  host --serial '\\.\COM99' read 4:0
  expect_rc 2
  expect_err "mbhost: cannot open serial device '\\\\.\\COM99'"
}

# Starts an mbsim TCP listener with the given options; its HOST:PORT in $addr.
start_tcp_sim() {
  local n=${#sim_pids[@]}
  "$mbsim_bin" --tcp-listen 0 "$@" >"$work/sim$n.out" 2>"$work/sim$n.err" &
  sim_pids+=($!)
  for _ in $(seq 100); do
    [ -s "$work/sim$n.out" ] && break
    sleep 0.05
  done
  read -r _ kind addr <"$work/sim$n.out" || fail "mbsim did not start: $(cat "$work/sim$n.err")"
  [ "$kind" = tcp ] || fail "unexpected mbsim line: $kind $addr"
}

case_tcp() {
  start_tcp_sim --station 1 --set 1:hr:5=55
  local eth=$addr
  start_tcp_sim --station 2 --set 2:hr:7=77,78
  local plain=$addr
  cat >"$work/p.toml" <<TOML
[[link]]
name = "eth"
protocol = "ModBus RTU Slave(ETH)"
tcp = "$eth"
[[link.tag]]
tag = "1@4:5"

[[link]]
name = "plain"
tcp = "$plain"
[[link.set]]
tag = "2@4:9"
values = [99]
[[link.tag]]
tag = "2@4:7"
count = 3
TOML
  host --json --cycles 1 --timeout 500 --report "Z:$work/r.html" poll "Z:$work/p.toml"
  expect_rc 0
  # The page mbhost.exe wrote, checked in the browser as the Linux one is.
  printf '%s\n' "$out" >"$work/r.jsonl"
  "$(dirname "$0")/../mbhost/check_report.py" "$work/r.html" "$work/r.jsonl" || fail "the report in a browser"
  [[ "$out" == *'{"type":"read","time":"'*'","link":"eth","name":"1@4:5","tag":"1@4:5","station":1,"ok":true,"values":[55],'* ]] ||
    fail "the driver's connection: $out (stderr: $err)"
  [[ "$out" == *'{"type":"read","time":"'*'","link":"plain","name":"2@4:7","tag":"2@4:7","station":2,"ok":true,"values":[77,78,99],'* ]] ||
    fail "the host's connection: $out (stderr: $err)"

  # Nobody listens any more: Winsock refuses the connect, and the driver sees
  # it at once (the exception set), long before the connect timeout.
  kill "${sim_pids[0]}"; wait "${sim_pids[0]}" 2>/dev/null
  host --protocol "ModBus RTU Slave(ETH)" --tcp "$eth" --connect-timeout 30000 read 1@4:5
  expect_rc 2
  # The driver's connect line goes to stderr, beside mbhost's own, never among the results.
  expect_err "[136] [TCP_OneConnect_NoBlock] the getsockopt FALSE  error is 10061"
  [[ "$out" != *TCP_OneConnect_NoBlock* ]] || fail "a connect line among the results: $out"
  expect_err "cannot connect to $eth"

  # Which builds run: mbhost.exe's and mbrtu.dll's link times; a scan behind
  # a device server, with local time and its offset in JSON.
  host --version
  expect_rc 0
  [[ "$out" =~ ^mbhost\ [0-9.]+\ \(linked\ [0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9:]{8}\ UTC\)$'\n'driver\ .*mbrtu\.dll\ \(linked\ [0-9-]{10}\ [0-9:]{8}\ UTC\)$ ]] ||
    fail "version: $out (stderr: $err)"
  host --json scan --tcp "$plain" --stations 1-3
  expect_rc 0
  [[ "$out" =~ ^\{\"type\":\"scan\",\"schema\":1,\"time\":\"[0-9-]{10}T[0-9:]{8}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}\",\"tcp\":\"$plain\",\"station\":2,\"answer\":\"data\"\}$'\n'\{\"type\":\"summary\", ]] ||
    fail "scan: $out (stderr: $err)"

  # The driver's connect lines become JSON events: standard output stays JSON.
  host --json --protocol "ModBus RTU Slave(ETH)" --tcp 127.0.0.1:1 --connect-timeout 200 read 4:0
  expect_rc 2
  [[ "$out" == '{"type":"event","schema":1,"time":"'*'","link":"link","event":"driver output","text":"['* ]] ||
    fail "connect lines as events: $out (stderr: $err)"
  local l
  while IFS= read -r l; do
    l=${l%$'\r'}
    [[ "$l" == "{"*"}" ]] || fail "not JSON: '$l' in $out"
  done <<<"$out"

  # The line's echo stripped and checked on a Winsock socket; values as floats.
  start_tcp_sim --station 3 --echo corrupt:2 --set 3:hr:3=0x4148,0
  host --tcp "$addr" --echo --format float read 3@4:3 + read 3@4:3 + status 3
  expect_rc 0
  [ "$(grep -cxF "3@4:3 = 12.5" <<<"$out")" = 2 ] || fail "two float reads: $out (stderr: $err)"
  expect_line "EchoFrames    2"
  expect_line "Collisions    1"

  # The peer of a watched link goes away: reported, and tried again.
  timeout 60 "${mbhost[@]}" --tcp "$plain" --cycles 25 --interval 100 watch 2@4:7 \
    >"$work/w.out" 2>"$work/w.err" &
  local watch_pid=$!
  for _ in $(seq 400); do
    grep -q "^cycle 2" "$work/w.out" 2>/dev/null && break
    sleep 0.05
  done
  kill "${sim_pids[1]}"; wait "${sim_pids[1]}" 2>/dev/null
  wait "$watch_pid"; rc=$?
  out=$(tr -d '\r' <"$work/w.out"); err=$(tr -d '\r' <"$work/w.err")
  expect_rc 1
  expect_err "link 'link': the peer closed the connection"
  expect_err "connecting to $plain again: not connected"
}

# A bus scan over the COM port: mbsim answers only at 19200 8O1 (--strict-line,
# through mbsim_com.sh), which Wine's SetCommState sets on the pty.
case_scan() {
  : "${MBRTU_TEST_COM:?run through mbsim_com.sh}"
  host scan --serial "$MBRTU_TEST_COM" --stations 1-3 --baud 9600,19200 --parity N,O
  expect_rc 0
  expect_line "scan $MBRTU_TEST_COM: stations 1-3 at 9600 8N1, 9600 8O1, 19200 8N1, 19200 8O1"
  expect_line "19200 8O1: station 2 answers"
  expect_line "9600 8N1: no station answered (of 3); bytes that do not decode came back to 2: there may be stations at another baud rate or parity"
  expect_line "found 2 at 19200 8O1"
  [ -z "$err" ] || fail "stderr is no console: nothing there, got: $err"
}

"case_$case_name"
echo "win32 mbhost $case_name: passed"
