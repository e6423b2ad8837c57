#!/usr/bin/env bash
# One command on a fresh Debian 12 machine: installs what the demo needs (scripts/setup.sh --demo: no
# test toolchain), builds the two programs (preset demo: release flags, no tests), starts
# the gateway simulator on a loopback port and the real `quillon` bridge against it, plays a short
# host session and shows what the host sees. Ends by itself (about half a minute after the build).
#
#   host -> bridge    a line the host writes to the bridge's stdin
#   bridge -> host    a JSON line the bridge writes to its stdout (what the host reads)
#   bridge (stderr)   a diagnostic line (the host shows these to people, never parses them)
#   gateway           what the simulated IB Gateway received and did
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${QUILLON_DEMO_PRESET:-demo}
# The newest server version the simulator speaks (QUILLON_DEMO_SERVER_VERSION=213: protobuf, and
# the bridge is asked to offer it with IB_PROTOCOL=protobuf; a bridge without that setting is
# served text); the bridge gets the lower of it and its own maximum.
server_version=${QUILLON_DEMO_SERVER_VERSION:-193}
protocol=auto
[ "$server_version" -ge 201 ] && protocol=protobuf
if [ "$preset" = demo ]; then scripts/setup.sh --demo; else scripts/setup.sh; fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target quillon quillon-gateway-sim
BIN=build/$preset

work=$(mktemp -d)
sim_pid=""
bridge_pid=""
cleanup() {
  [ -n "$bridge_pid" ] && kill "$bridge_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf '\n== %s\n' "$*"; }

# The simulator's clock is frozen at 14:30 New York time today, so the bracket's end-of-day exit
# (15:59 New York) stays pending for the whole demo, whatever the time of day the demo runs.
ny_day=$(TZ=America/New_York date +%Y-%m-%d)
sim_clock=$(date -u -d "TZ=\"America/New_York\" $ny_day 14:30:00" +%Y%m%d-%H:%M:%S)

say "Starting the gateway simulator (paper account DU1234567 without live CME data, so delayed prices; NLV 1,100,000 USD, MNQ walking from 21050.25)"
mkfifo "$work/sim.err" "$work/bridge.err"
sed -u 's/^\[sim\] /  gateway           /' <"$work/sim.err" &
"$BIN/quillon-gateway-sim" --port 0 --ticks walk --tick-ms 400 --seed 7 --first-id 1001 \
  --clock "$sim_clock" --server-version "$server_version" --exit-after-disconnect \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the simulator did not start" >&2; exit 1; }
echo "  (listening on 127.0.0.1:$port)"

say "Starting quillon: IB_HOST=127.0.0.1 IB_PORT=$port IB_CLIENT_ID=7 CONTRACTS=MNQ RISK_PCT=0.01"
sed -u 's/^/  bridge (stderr)   /' <"$work/bridge.err" &
# The demo's journal lives and dies with the demo, apart from the user's own.
coproc BRIDGE { exec env IB_HOST=127.0.0.1 IB_PORT="$port" IB_CLIENT_ID=7 CONTRACTS=MNQ \
  RISK_PCT=0.01 IB_PROTOCOL="$protocol" QUILLON_JOURNAL="$work/journal.sqlite" "$BIN/quillon" \
  2>"$work/bridge.err"; }
bridge_pid=$BRIDGE_PID
exec {to_bridge}>&"${BRIDGE[1]}" {from_bridge}<&"${BRIDGE[0]}"

# Shows the bridge's stdout lines for at most $2 seconds; succeeds as soon as one matches $1
# (an extended regular expression; empty: just show lines for $2 seconds). Status 2 at end of output.
# A read that times out mid-line keeps what it got in `partial`, so the next read (of this call or
# the next) completes the line instead of showing it in two halves.
partial=""
pump() {
  local pattern=$1 deadline=$((SECONDS + $2)) line rc
  while ((SECONDS < deadline)); do
    if IFS= read -r -t 1 line <&"$from_bridge"; then
      line=$partial$line
      partial=""
      printf '  bridge -> host    %s\n' "$line"
      if [ -n "$pattern" ] && [[ $line =~ $pattern ]]; then return 0; fi
    else
      rc=$?
      partial+=$line
      if ((rc <= 128)); then
        [ -n "$partial" ] && printf '  bridge -> host    %s\n' "$partial"
        partial=""
        return 2
      fi
    fi
  done
  [ -z "$pattern" ]
}
send() {
  printf '  host -> bridge    %s\n' "$1"
  printf '%s\n' "$1" >&"$to_bridge"
}
step_failed() {
  echo
  echo "demo stopped: $1" >&2
  exit 1
}

say "1. The bridge connects, reads the account and starts streaming last prices"
pump '"status": "running"' 20 || step_failed "the bridge did not report status running"
pump '"type": "tick"' 10 || step_failed "no tick reached the host"

say "2. Entry signal from flat: a bracket (market entry, stop, end-of-day exit in one OCA group)"
send '{"contract": "MNQ", "position": 1, "price": 21050.25, "strategy": "p114"}'
pump '"type": "fill".*"side": "BUY"' 20 || step_failed "the entry did not fill"
say "   The entry filled; the stop works and the end-of-day exit waits for 15:59 New York"
pump "" 3 || true

say "3. Reversal to short: the bracket's exits are cancelled, one market order sells the difference"
send '{"contract": "MNQ", "position": -1, "price": 21050.25, "strategy": "p114"}'
pump '"type": "fill".*"side": "SELL"' 20 || step_failed "the reversal did not fill"
pump "" 2 || true

say "4. Close: back to flat"
send '{"contract": "MNQ", "position": 0, "strategy": "p114"}'
pump '"type": "fill".*"side": "BUY"' 20 || step_failed "the close did not fill"
pump "" 2 || true

say "5. Shutdown"
send '{"type": "shutdown"}'
exec {to_bridge}>&-
pump "" 10 || true
status=0
wait "$bridge_pid" 2>/dev/null || status=$?
bridge_pid=""
for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
say "The bridge exited with status $status; the demo is over."
[ "$status" -eq 0 ]
