#!/usr/bin/env bash
# The main job: set up and build, then burn the sample folder to the virtual writer
# (a blank CD-R goes in when the tray is empty or the disc is closed), verify it, and
# show the disc. Every run adds a session holding the earlier files.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what building and running the programs needs; scripts/test.sh installs the test packages.
scripts/setup.sh build
scripts/build.sh default >/dev/null
cli=build/default/src/cli/vantor-cli
# The embedded virtual writer, even on a machine with a real drive.
export VANTOR_TRANSPORT=library

"$cli" drives
disc=$("$cli" vbus list | head -n 1)
case "$disc" in
  *"no disc" | *", closed,"* | *" full"*) "$cli" vbus insert --kind cd-r80 ;;
esac
"$cli" burn --verify --volume SAMPLES samples/data
"$cli" sessions
"$cli" ls
"$cli" ls docs
