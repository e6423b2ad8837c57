#!/usr/bin/env bash
# Shows that what we ship works on its own. From a built tree it makes the Debian package (CPack),
# checks that its Depends name the Debian packages the bridge needs, unpacks it into a scratch root
# (dpkg -x: no root rights, nothing touches the system), and runs the unpacked `quillon` from a
# folder of its own, without any library path from the build, against the unpacked simulator: the
# bridge must connect, and a signal from flat must put the bracket's end-of-day exit on the wire
# with its time condition (15:59 New York today). Then the same after `cmake --install` into a
# scratch prefix. Every wait is bounded; the simulators and bridges it starts end with it.
# Usage: scripts/check-package.sh [build tree]   (default: build/release, as .ci/run builds it)
# cpack first brings the whole tree up to date (tests and benchmarks too), so give it a built one.
# Prints one line per check and exits non-zero at the first failure. Needs cpack, dpkg-shlibdeps
# (dpkg-dev) and file (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
[ -x "$build/quillon" ] && [ -f "$build/CPackConfig.cmake" ] ||
  { echo "no built tree at $build (build the release preset first)" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
pass() { printf 'PASS  %s\n' "$*"; }
fail() {
  printf 'FAIL  %s\n' "$*" >&2
  exit 1
}
# Waits at most $1 seconds for the command after it to succeed.
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# The end-of-day exit's condition for a 15:59 New York close today, and a simulator clock frozen
# at 10:00 New York today so that the exit stays pending whatever the time of day.
ny_day=$(TZ=America/New_York date +%Y-%m-%d)
close_utc=$(date -u -d "TZ=\"America/New_York\" $ny_day 15:59:00" +%Y%m%d-%H:%M:%S)
sim_clock=$(date -u -d "TZ=\"America/New_York\" $ny_day 10:00:00" +%Y%m%d-%H:%M:%S)

# run_session LABEL BINDIR: the simulator and the bridge from BINDIR, in a fresh empty folder.
run_session() {
  local label=$1 bindir=$2 run="$work/$1-run" port="" status=""
  mkdir "$run"
  (cd "$run" && exec env -u LD_LIBRARY_PATH "$bindir/quillon-gateway-sim" --port 0 --ticks manual \
    --first-id 1 --clock "$sim_clock" --exit-after-disconnect >sim.out 2>sim.err) &
  pids+=($!)
  local sim_pid=$!
  within 10 grep -q '^listening on' "$run/sim.out" || fail "$label: the simulator did not start"
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$run/sim.out")

  mkfifo "$run/in"
  (cd "$run" && exec env -u LD_LIBRARY_PATH IB_HOST=127.0.0.1 IB_PORT="$port" \
    "$bindir/quillon" <in >out 2>err) &
  pids+=($!)
  local bridge_pid=$!
  exec {to_bridge}>"$run/in"
  within 20 grep -q '"status": "running"' "$run/out" ||
    fail "$label: the bridge did not report running: $(cat "$run/err")"
  echo '{"contract": "MNQ", "position": 1, "price": 21050.25, "strategy": "p114"}' >&"$to_bridge"
  within 20 grep -q "placeOrder .* MKT DAY .* when time >= $close_utc transmit=1" "$run/sim.err" ||
    fail "$label: no end-of-day exit with 'time >= $close_utc' reached the simulator:
$(cat "$run/sim.err")
$(cat "$run/err")"
  pass "$label: quillon from $bindir, run in an empty folder, sent its end-of-day exit: $(
    grep -o "placeOrder .* when time >= $close_utc" "$run/sim.err" | head -1)"
  echo '{"type": "shutdown"}' >&"$to_bridge"
  exec {to_bridge}>&-
  within 10 bash -c "! kill -0 $bridge_pid 2>/dev/null" || fail "$label: the bridge did not exit"
  wait "$bridge_pid" || status=$?
  [ -z "$status" ] || fail "$label: the bridge exited with status $status"
  within 10 bash -c "! kill -0 $sim_pid 2>/dev/null" || fail "$label: the simulator did not end"
  pass "$label: shutdown, exit status 0"
}

# --- the Debian package ------------------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/package/*.deb)
pass "built $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
names=" $(sed -E 's/ \([^)]*\)//g; s/,//g' <<<"$depends") "
for needed in libc6 libstdc++6 libdate-tz3 libsqlite3-0 libcurl4 tzdata; do
  [[ $names == *" $needed "* ]] || fail "Depends lacks $needed: $depends"
done
pass "Depends: $depends"
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/quillon ./usr/bin/quillon-gateway-sim ./usr/share/doc/quillon/README.md \
  ./usr/share/doc/quillon/performance.md; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
dpkg -x "$deb" "$work/root"
version=$("$work/root/usr/bin/quillon" --version)
[ "$version" = "quillon $(dpkg-deb -f "$deb" Version)" ] || fail "--version says '$version'"
pass "unpacked into a scratch root; $version"
run_session package "$work/root/usr/bin"

# --- cmake --install ---------------------------------------------------------------------
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
  fail "cmake --install: $(cat "$work/install.log")"
[ -f "$work/prefix/share/doc/quillon/README.md" ] || fail "cmake --install put no README"
pass "installed under a scratch prefix"
run_session install "$work/prefix/bin"
