#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12, non-interactively.
#   scripts/setup.sh          everything: build, tests, benchmarks, fuzzing, package checks
#   scripts/setup.sh --demo   only what scripts/demo.sh needs: the compiler, CMake, the libraries
# Only what is missing: a package present in any version (held ones included) is left as it is,
# never upgraded, and so is a tool whose command is already on the PATH however it came there.
# Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each entry: the packages that serve (the first is the one installed when none is present), then
# the command that shows the tool present, or "-" for a library.
DEMO=(
  "g++ g++"
  "make make"
  "cmake cmake"
  "pkg-config|pkgconf pkg-config"
  "libcurl4-openssl-dev|libcurl4-gnutls-dev|libcurl4-nss-dev -"   # HTTP(S) catalog fetch
  "libhowardhinnant-date-dev -"  # America/New_York conversions (date/tz over the system tz database)
  "tzdata -"
  "libsqlite3-dev -"            # the journal (run time: libsqlite3-0)
  "libprotobuf-dev -"           # the TWS API's protobuf protocol, server versions 201+ (run time: libprotobuf-lite32)
  "protobuf-compiler protoc"    # protoc: the .proto message definitions to C++ at build time
)
FULL=(
  "${DEMO[@]}"
  "git git"
  "ca-certificates -"
  "clang-format clang-format"
  "libgtest-dev -" "libgmock-dev -"          # tests
  "libbenchmark-dev -"                       # micro benchmarks
  "clang|clang-14 clang" "libclang-rt-14-dev -"  # libFuzzer targets
  "python3 python3" "openssl openssl"        # loopback HTTP(S) catalog servers in tests
  "binutils readelf"                         # hardening check reads the binary
  "dpkg-dev dpkg-shlibdeps" "file file"      # the Debian package: dpkg-shlibdeps names its libraries
  "help2man help2man"                        # the manual pages, made from --help
  "man-db man"                               # check-package.sh renders them with man -l
  "lintian lintian"                          # check-package.sh checks the package
  "nodejs node" "npm npm"                    # the reference TWS client of the conformance tests
  "faketime faketime"                        # the soak moves the bridge's wall clock (libfaketimeMT)
  "python3-jsonschema -"                     # the tests check every host line against the schema
)

set_name=full
wanted=("${FULL[@]}")
case "${1:-}" in
  "") ;;
  --demo) set_name=demo wanted=("${DEMO[@]}") ;;
  *) echo "usage: scripts/setup.sh [--demo]" >&2; exit 2 ;;
esac

installed() {  # installed in some version, whatever its selection state (install, hold)
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

missing=()
for entry in "${wanted[@]}"; do
  read -r packages command <<<"$entry"
  if [ "$command" != "-" ] && command -v "$command" >/dev/null 2>&1; then continue; fi
  present=no
  IFS='|' read -r -a alternatives <<<"$packages"
  for p in "${alternatives[@]}"; do
    if installed "$p"; then present=yes; break; fi
  done
  [ $present = yes ] || missing+=("${alternatives[0]}")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ]; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    --no-upgrade "${missing[@]}"
fi

# The reference TWS client, run as a black box by the conformance tests (pinned by its lockfile).
if [ $set_name = full ] && [ -f tests/conformance/package-lock.json ] &&
  [ ! -d tests/conformance/node_modules/@stoqey/ib ]; then
  (cd tests/conformance && npm ci --no-audit --no-fund --loglevel=error)
fi
