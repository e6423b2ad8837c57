#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan + UBSan) and runs each one on its
# committed seed corpus. Usage: scripts/fuzz-smoke.sh [seconds per target] [target...]
# Defaults: 30 seconds, every target in fuzz/. A longer run: scripts/fuzz-smoke.sh 600 json_fuzz
# New inputs go to fuzz/out/<target>/corpus (kept between runs, not committed); a crash leaves
# its input in fuzz/out/<target>/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_all

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

for target in "${targets[@]}"; do
  out="fuzz/out/$target"
  mkdir -p "$out/corpus"
  echo "== $target: ${seconds}s"
  # -malloc_limit_mb: no single allocation may be sized by the input beyond 256 MiB.
  if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 \
      -artifact_prefix="$out/" "$out/corpus" "fuzz/corpus/$target" >"$out/log.txt" 2>&1; then
    tail -n 40 "$out/log.txt"
    echo "fuzz smoke: $target found a crash; its input is in $out/" >&2
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb' "$out/log.txt" || true
done
echo "fuzz smoke: ${#targets[@]} targets ran ${seconds}s each without a crash"
