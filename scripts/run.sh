#!/usr/bin/env bash
# The main job: set up, build, and list the drives (the virtual writer on a machine without one).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
exec build/default/src/cli/vantor-cli drives "$@"
