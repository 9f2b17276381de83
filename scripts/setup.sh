#!/usr/bin/env bash
# Installs the Debian packages of the chosen lists in scripts/packages/ that are missing.
# Idempotent and quiet when everything is already there.
#
#   scripts/setup.sh [build] [test] [LIST...]
#
# "build": the lists <area>.txt, what building and running the programs needs (the main job).
# "test": the lists <area>-test.txt, what only the tests, benchmarks and checks need (peers,
# servers, emulators, sanitizer and format tools). LIST names one file without ".txt"
# (package-test). No argument installs both kinds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists="$here/packages"

[ $# -gt 0 ] || set -- build test
files=()
for kind in "$@"; do
  case "$kind" in
    build)
      for f in "$lists"/*.txt; do
        [[ $f == *-test.txt ]] || files+=("$f")
      done
      ;;
    test) files+=("$lists"/*-test.txt) ;;
    *)
      [ -f "$lists/$kind.txt" ] || { echo "setup.sh: no package list $kind (scripts/packages/)" >&2; exit 2; }
      files+=("$lists/$kind.txt")
      ;;
  esac
done

wanted=$(cat "${files[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
