#!/usr/bin/env bash
# Set up, build and run every test: the normal build, then the address+undefined
# sanitizer build, then the threaded pipelines under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

scripts/build.sh default
ctest --preset default -j "$jobs"

scripts/build.sh asan
ctest --preset asan -j "$jobs"

scripts/build.sh tsan
ctest --preset tsan -j "$jobs"
