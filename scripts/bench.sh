#!/usr/bin/env bash
# Builds the release preset and runs the benchmarks: the micro benchmarks (quillon_bench) and the
# macro harness (quillon_macro: the bridge, the C reference and @stoqey/ib on one tick stream,
# signal latency, start-up, memory) and the journal at one day to five years
# (quillon_journal_bench). Arguments go to quillon_macro, e.g. --ticks 1000000 --no-stoqey.
# Not a test: the figures depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -d tests/conformance/node_modules/@stoqey/ib ]; then
  (cd tests/conformance && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake --preset release >/dev/null
cmake --build --preset release --target quillon quillon_tick_ref quillon_macro quillon_bench \
  quillon_journal_bench
echo "# Micro benchmarks"
build/release/bench/quillon_bench --benchmark_min_time=0.5
echo
echo "# Macro benchmark"
build/release/bench/quillon_macro "$@"
echo
echo "# The journal at its sizes"
build/release/bench/quillon_journal_bench
