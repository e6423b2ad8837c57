#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on Debian 12, non-interactively.
# Safe to run again: packages already present are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  g++ cmake make pkg-config git ca-certificates clang-format
  libcurl4-openssl-dev          # HTTP(S) catalog fetch
  libhowardhinnant-date-dev tzdata   # America/New_York conversions (date/tz over the system tz database)
  libsqlite3-dev                # the journal (run time: libsqlite3-0)
  libgtest-dev libgmock-dev     # tests
  libbenchmark-dev              # micro benchmarks
  clang libclang-rt-14-dev      # libFuzzer targets
  python3 openssl               # loopback HTTP(S) catalog servers in tests
  binutils                      # hardening check reads the binary
  dpkg-dev file                 # the Debian package: dpkg-shlibdeps names the libraries it links
  faketime                      # the soak moves the bridge's wall clock (libfaketimeMT)
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ]; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The reference TWS client, run as a black box by the conformance tests (pinned by its lockfile).
if [ -f tests/conformance/package-lock.json ] && [ ! -d tests/conformance/node_modules/@stoqey/ib ]; then
  (cd tests/conformance && npm ci --no-audit --no-fund --loglevel=error)
fi
