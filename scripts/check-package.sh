#!/usr/bin/env bash
# Shows that what we ship works on its own and is what Debian users expect. From a built tree it
# makes the Debian package (CPack), checks that its Depends name the Debian packages the bridge
# needs, that it holds the manual pages, the copyright and changelog and the user documents but not
# the developer ones, that its description has an extended part and its binaries are stripped, and
# that lintian finds no error in it (warnings are printed; README.md says why each stays). It
# renders both manual pages with `man -l`, unpacks the package into a scratch root
# (dpkg -x: no root rights, nothing touches the system), and runs the unpacked `quillon` from a
# folder of its own, without any library path from the build, against the unpacked simulator: the
# bridge must connect, and a signal from flat must put the bracket's end-of-day exit on the wire
# with its time condition (15:59 New York today). Then the same after `cmake --install` into a
# scratch prefix. Every wait is bounded; the simulators and bridges it starts end with it.
# Usage: scripts/check-package.sh [build tree]   (default: build/release, as .ci/run builds it)
# cpack first brings the whole tree up to date (tests and benchmarks too), so give it a built one.
# Prints one line per check and exits non-zero at the first failure. Needs cpack, dpkg-shlibdeps
# and dpkg-parsechangelog (dpkg-dev), file, man (man-db) and lintian (scripts/setup.sh installs
# them).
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
    QUILLON_JOURNAL="$run/journal.sqlite" "$bindir/quillon" <in >out 2>err) &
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
for needed in libc6 libstdc++6 libdate-tz3 libsqlite3-0 libprotobuf-lite32 libcurl4 tzdata; do
  [[ $names == *" $needed "* ]] || fail "Depends lacks $needed: $depends"
done
pass "Depends: $depends"
contents=$(dpkg-deb -c "$deb")
doc=./usr/share/doc/quillon
for file in ./usr/bin/quillon ./usr/bin/quillon-gateway-sim $doc/README.md $doc/host-protocol.md \
  $doc/host-protocol.schema.json \
  $doc/reliability.md $doc/soak-21-days-seed-1.svg $doc/copyright $doc/changelog.gz ./usr/share/man/man1/quillon.1.gz \
  ./usr/share/man/man1/quillon-gateway-sim.1.gz; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
for file in $doc/coding-guidelines.md $doc/performance.md; do
  ! grep -q " $file\$" <<<"$contents" || fail "the package holds the developer document $file"
done
pass "holds the programs, their manual pages, copyright, changelog.gz and the user documents"
description=$(dpkg-deb -f "$deb" Description)
(($(wc -l <<<"$description") > 2)) || fail "no extended description: $description"
pass "description: $(head -1 <<<"$description") (+$(($(wc -l <<<"$description") - 1)) lines)"
dpkg -x "$deb" "$work/root"
version=$("$work/root/usr/bin/quillon" --version)
[ "$version" = "quillon $(dpkg-deb -f "$deb" Version)" ] || fail "--version says '$version'"
pass "unpacked into a scratch root; $version"
for program in quillon quillon-gateway-sim; do
  kind=$(file -b "$work/root/usr/bin/$program")
  [[ $kind == *", stripped"* ]] || fail "$program is not stripped: $kind"
done
pass "both programs are stripped"
zcat "$work/root/usr/share/doc/quillon/changelog.gz" >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$logged" = "$(dpkg-deb -f "$deb" Version)" ] || fail "the changelog's last entry is $logged"
head -1 "$work/root/usr/share/doc/quillon/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
pass "changelog.gz ends at $logged; copyright is machine-readable"

# The manual pages as `man` shows them: groff must render them without a warning, and each must
# hold what its program's --help says (the environment, the simulator's options).
for page in quillon:IB_RECONNECT quillon-gateway-sim:--server-version; do
  name=${page%%:*}
  shown=$(MANWIDTH=80 man --warnings -P cat -l "$work/root/usr/share/man/man1/$name.1.gz" \
    2>"$work/man.err") || fail "man -l $name.1.gz: $(cat "$work/man.err")"
  [ ! -s "$work/man.err" ] || fail "man -l $name.1.gz warns: $(cat "$work/man.err")"
  grep -q -- "${page#*:}" <<<"$shown" || fail "$name(1) lacks ${page#*:}"
  # It sends no reader to itself, and every command and variable of --help is an item of its own:
  # a tag on a line of its own at the list's indent, never run into its text.
  ! grep -q -- "$name($(printf 1))," <<<"$shown" || fail "$name(1) points to itself"
  while IFS= read -r tag; do
    grep -qxF -- "       $tag" <<<"$shown" || fail "$name(1) does not list \"$tag\" as an item"
  done < <("$work/root/usr/bin/$name" --help | sed -n 's/^  \([^ ]\)/\1/p' | sed 's/  .*//' |
    grep -v '^or:$' || true)
  pass "man -l $name.1.gz renders ($(wc -l <<<"$shown") lines) without a warning"
done

# lintian: no error. Its warnings and notes are printed; README.md lists them with the reasons.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.out")"
if [ -s "$work/lintian.out" ]; then sed 's/^/      lintian: /' "$work/lintian.out"; fi
pass "lintian: no error ($(grep -c '^W:' "$work/lintian.out" || true) warnings)"
run_session package "$work/root/usr/bin"

# --- cmake --install ---------------------------------------------------------------------
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
  fail "cmake --install: $(cat "$work/install.log")"
for file in share/doc/quillon/README.md share/doc/quillon/host-protocol.md \
  share/doc/quillon/host-protocol.schema.json \
  share/man/man1/quillon.1.gz share/man/man1/quillon-gateway-sim.1.gz; do
  [ -f "$work/prefix/$file" ] || fail "cmake --install put no $file"
done
pass "installed under a scratch prefix, manual pages included"
run_session install "$work/prefix/bin"
