#!/usr/bin/env bash
# Set up, build and run every test: the normal build, then the address+undefined
# sanitizer build, then the threaded pipelines under the thread sanitizer. Warnings are
# errors here, each layer may include only the layers below it, and the sources keep the
# layout of .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build test
scripts/check_layers.sh
scripts/format.sh --check
jobs=$(nproc)
export VANTOR_WERROR=ON VANTOR_TESTS=ON

scripts/build.sh default
ctest --preset default -j "$jobs"

scripts/build.sh asan
ctest --preset asan -j "$jobs"

scripts/build.sh tsan
ctest --preset tsan -j "$jobs"
