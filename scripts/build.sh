#!/usr/bin/env bash
# Configures and builds one preset (default: "default"); ccache is used when present.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
# Let clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# VANTOR_WERROR=ON (scripts/test.sh sets it) makes warnings errors; given every time so that
# a build by hand after a test run does not keep it from the cache.
cmake --preset "$preset" -DVANTOR_WERROR="${VANTOR_WERROR:-OFF}" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
