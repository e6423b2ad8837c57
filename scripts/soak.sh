#!/usr/bin/env bash
# The soak: simulated trading days against the gateway simulator, with the real release binary
# driven through its pipes, restarts, kills and faults; then the report of the invariants.
#   scripts/soak.sh [--days N] [--seed S] [--first-day YYYY-MM-DD] [--server-version N]
#                   [--protect-changes 0|1] [--out DIR]
# Defaults: 5 days, seed 1, the world's own first day (the week of the March 2027 expiry for up to
# five days, 1 March 2027 for more), server version 193, soak-out/seed-<S>-days-<N> (with -v<N>
# after it for another server version: at 213 the simulator speaks protobuf and the bridge is
# asked to offer it); protected changes on in the odd seeds. Writes report.md, soak.svg, the world,
# the gateway's log and each bridge process's stdout and stderr into the folder. Exit status 1
# when an invariant failed.
set -euo pipefail
cd "$(dirname "$0")/.."

days=5
seed=1
version=193
out=""
first_day=()
protect=()
while [ $# -gt 0 ]; do
  case "$1" in
    --days) days="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --first-day) first_day=(--first-day "$2"); shift 2 ;;
    --server-version) version="$2"; shift 2 ;;
    --protect-changes) protect=(--protect-changes "$2"); shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "usage: scripts/soak.sh [--days N] [--seed S] [--first-day YYYY-MM-DD]" \
         "[--server-version N] [--protect-changes 0|1] [--out DIR]" >&2
       exit 2 ;;
  esac
done
suffix=""
command="scripts/soak.sh --days $days --seed $seed ${first_day[*]} ${protect[*]}"
if [ "$version" != 193 ]; then
  suffix="-v${version}"
  command="$command --server-version $version"
fi
out="${out:-soak-out/seed-${seed}-days-${days}${suffix}}"

scripts/setup.sh
lib="$(dpkg -L libfaketime 2>/dev/null | grep -m1 '/libfaketimeMT\.so\.1$' || true)"
if [ -z "$lib" ]; then
  echo "soak: libfaketimeMT.so.1 not found (Debian package libfaketime)" >&2
  exit 1
fi
cmake --preset release >/dev/null
cmake --build --preset release --target quillon quillon-soak -j2
rm -rf "$out"
exec build/release/quillon-soak --bridge build/release/quillon --faketime "$lib" \
  --days "$days" --seed "$seed" "${first_day[@]}" --server-version "$version" "${protect[@]}" --out "$out" \
  --command "$command"
