#!/usr/bin/env bash
# Configures and builds one preset (default: "default"); ccache is used when present.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
# Let clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# VANTOR_WERROR=ON (scripts/test.sh sets it) makes warnings errors; given every time so that
# a build by hand after a test run does not keep it from the cache.
# VANTOR_TESTS: ON (scripts/test.sh), OFF, or AUTO (the default: when GoogleTest is installed).
cmake --preset "$preset" -DVANTOR_WERROR="${VANTOR_WERROR:-OFF}" -DVANTOR_TESTS="${VANTOR_TESTS:-AUTO}" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
