#!/usr/bin/env bash
# The soak: mbhost with the real driver polls a table over one record while
# mbsim's stations fail now and then, each in its own way; then every failure
# must show in the driver's counters, and the host's memory must not grow.
#   soak.sh MBHOST MBSIM LIBRARY TRANSACTIONS [memcheck|counts]
# With "memcheck" the host runs under valgrind's memcheck, which must report
# no error and no leak; "counts" checks the counters alone (for sanitizer
# builds, whose allocator keeps freed memory for a while). Both leave out the
# memory check.
set -uo pipefail

mbhost_bin=$1
mbsim_bin=$2
library=$3
transactions=$4
mode=${5:-}

work=$(mktemp -d)
sim_pid=
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: soak: $*" >&2; exit 1; }

# Station 6 always answers well. Each faulty request costs exactly one count:
# a bad CRC or function one BadAnswer (and one good resend), a truncated or
# exception answer one ShortAnswer (and one good resend), silence one NoEcho
# and one EchoReadFail; noise before the answer costs nothing.
"$mbsim_bin" --station 1-6 --stats \
  --set 1:hr:0=1,2,3 --set 2:hr:0=4 --set 4:ir:0=5 --set 6:coil:0=1,1,0,1 \
  --fault 1:bad-crc@29 --fault 2:truncate:2@23 --fault 3:silent@31 \
  --fault 4:wrong-function@19 --fault 5:exception:4@17 --fault 6:garbage:3@7 \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
  [ -s "$work/sim.out" ] && break
  sleep 0.02
done
read -r _ kind line <"$work/sim.out" || fail "mbsim did not start: $(cat "$work/sim.err")"

cat >"$work/soak.toml" <<TOML
[[link]]
name = "bus"
serial = "$line"
timeout = 100
retries = 3
retry_delay = 0
  [[link.tag]]
  tag = "1@4:0"
  count = 3
  [[link.tag]]
  tag = "2@4:0"
  count = 120
  [[link.tag]]
  tag = "3@0:0"
  count = 64
  [[link.tag]]
  tag = "4@3:0"
  count = 4
  [[link.tag]]
  tag = "5@4:10"
  count = 2
  [[link.tag]]
  tag = "6@0:0"
  count = 2000
TOML
cycles=$(( (transactions + 5) / 6 ))

runner=()
[ "$mode" = memcheck ] && runner=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
                                  --errors-for-leak-kinds=definite,indirect -q)
"${runner[@]}" "$mbhost_bin" --lib "$library" --json --cycles "$cycles" --interval 0 poll "$work/soak.toml" \
  >"$work/host.out" 2>"$work/host.err" &
host_pid=$!

# Resident memory of the host, sampled while it polls.
: >"$work/rss"
while kill -0 "$host_pid" 2>/dev/null; do
  awk '/^VmRSS:/ { print $2 }' "/proc/$host_pid/status" 2>/dev/null >>"$work/rss"
  sleep 0.1
done
wait "$host_pid"
rc=$?
host_pid=
[ "$rc" = 0 ] || fail "mbhost ended with $rc: $(grep -v 'ReadRegs error' "$work/host.err" | head -20)"

kill -INT "$sim_pid"
wait "$sim_pid" 2>/dev/null
sim_pid=

# mbsim's view: frames on the bus and faulty answers per station.
frames=$(sed -nE 's/^bus: frames ([0-9]+),.*/\1/p' "$work/sim.out")
faulted() { awk -v s="$1" '$1 == s && NF == 7 { print $5 }' "$work/sim.out"; }
[ -n "$frames" ] || fail "no statistics from mbsim: $(cat "$work/sim.out")"
mod() { echo $(( $1 % 65536 )); }

last=$(tail -n 1 "$work/host.out")
counter() { sed -nE "s/.*\"$1\":([0-9]+).*/\1/p" <<<"$last"; }
check() { [ "$(counter "$1")" = "$(mod "$2")" ] || fail "$1 is $(counter "$1"), expected $(mod "$2") ($3)"; }
[ "$(faulted 1)" -gt 0 ] && [ "$(faulted 3)" -gt 0 ] || fail "too short a run to fault: $(cat "$work/sim.out")"
check TxCount "$frames" "frames on the bus"
check WriteFail 0 "the line takes every frame"
check NoAnswer 0 "no station falls silent behind its station byte"
check BadAnswer $(( $(faulted 1) + $(faulted 4) )) "bad CRC and wrong function"
check ShortAnswer $(( $(faulted 2) + $(faulted 5) )) "truncated and exception answers"
check NoEcho "$(faulted 3)" "silent requests"
check EchoReadFail "$(faulted 3)" "silent requests"
[ "$(faulted 6)" -gt 0 ] || fail "no noise before answers"

if [ -z "$mode" ]; then
  # Past the first quarter of the run the host's memory stays where it was.
  samples=$(wc -l <"$work/rss")
  [ "$samples" -ge 8 ] || fail "too few memory samples ($samples): a longer run is needed"
  settled=$(sed -n "$(( samples / 4 ))p" "$work/rss")
  peak=$(tail -n +"$(( samples / 4 ))" "$work/rss" | sort -n | tail -1)
  [ $(( peak - settled )) -le 64 ] || fail "memory grew from ${settled} kB to ${peak} kB"
fi
echo "ok: soak of $frames transactions${mode:+ under $mode}"
