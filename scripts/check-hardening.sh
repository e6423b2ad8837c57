#!/usr/bin/env bash
# Reads a built binary and checks its hardening: position-independent executable, full RELRO
# (GNU_RELRO and BIND_NOW), stack protector, _FORTIFY_SOURCE, stack-clash probes, non-executable
# stack. Usage: scripts/check-hardening.sh [binary]   (default: build/release/quillon)
# Prints one line per check and exits non-zero when one fails. Needs readelf and objdump.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/release/quillon}"
[ -f "$bin" ] || { echo "no binary at $bin (build the release preset first)" >&2; exit 2; }

failed=0
report() {  # name, ok (0/1), detail
  local verdict=FAIL
  [ "$2" = 1 ] && verdict=PASS
  printf '%-16s %s  %s\n' "$1" "$verdict" "$3"
  [ "$2" = 1 ] || failed=1
}

header=$(readelf -hW "$bin")
dynamic=$(readelf -dW "$bin")
segments=$(readelf -lW "$bin")
dynsyms=$(readelf --dyn-syms -W "$bin")

# PIE: an ELF of type DYN whose dynamic section marks it PIE.
type=$(awk -F: '/Type:/ {gsub(/^[ \t]+/, "", $2); print $2}' <<<"$header")
ok=0; [[ $type == DYN* ]] && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" && ok=1
report "PIE" $ok "type $type"

# Full RELRO: a GNU_RELRO segment and every symbol bound at load time.
ok=0; grep -q 'GNU_RELRO' <<<"$segments" && grep -qE '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" && ok=1
report "full RELRO" $ok "$(grep -oE 'GNU_RELRO' <<<"$segments" | head -1) $(grep -oE 'BIND_NOW|Flags: NOW' <<<"$dynamic" | head -1)"

# Stack protector: the canary failure handler is imported.
ok=0; grep -q '__stack_chk_fail' <<<"$dynsyms" && ok=1
report "stack protector" $ok "$(grep -c '__stack_chk_fail' <<<"$dynsyms") import of __stack_chk_fail"

# FORTIFY: checked variants of the C library's string and I/O functions are imported.
fortified=$(grep -oE '__[a-z0-9_]+_chk' <<<"$dynsyms" | grep -v '^__stack_chk$' | sort -u | tr '\n' ' ' || true)
ok=0; [ -n "$fortified" ] && ok=1
report "FORTIFY_SOURCE" $ok "${fortified:-no __*_chk imports}"

# Stack-clash protection: the compiler recorded the flag in the binary (-frecord-gcc-switches), and
# frames larger than a page are touched page by page as they grow ("or $0x0,(%rsp)" per step);
# the probe count is shown for information, since only functions with big frames carry probes.
switches=$(readelf -p .GCC.command.line "$bin" 2>/dev/null || true)
disassembly=$(objdump -d --no-show-raw-insn "$bin")
probes=$(grep -cE 'or[lq]?[[:space:]]+\$0x0,(0x[0-9a-f]+)?\(%rsp\)' <<<"$disassembly" || true)
ok=0; grep -q -- '-fstack-clash-protection' <<<"$switches" && ok=1
report "stack clash" $ok "flag recorded; $probes stack probe instructions"

# Non-executable stack.
stack=$(grep 'GNU_STACK' <<<"$segments" | awk '{print $(NF-1)}')
ok=0; [ -n "$stack" ] && [[ $stack != *E* ]] && ok=1
report "NX stack" $ok "GNU_STACK flags ${stack:-missing}"

exit $failed
