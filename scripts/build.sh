#!/usr/bin/env bash
# Configures and builds one preset (default: "default"); ccache is used when present.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
# Let clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
