#!/usr/bin/env bash
# vantor-cli watch and wait-disc on the virtual bus, changed by other processes: each
# eject, insertion and device added or removed is one line (only the chosen drive's with
# -d); wait-disc returns as soon as a (blank) disc is in, and fails after its time-out.
#
#   watch_test.sh VANTOR_CLI
set -uo pipefail
cli=$1
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
export VANTOR_VBUS_DIR="$work/bus" VANTOR_TRANSPORT=library HOME="$work" XDG_CONFIG_HOME="$work/config"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Waits (up to a minute, for a loaded machine) until FILE has a line matching REGEX.
wait_for() {
  local file=$1 regex=$2
  for _ in $(seq 600); do
    grep -Eq -- "$regex" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

"$cli" vbus insert --kind cd-r80 > /dev/null || { echo "FAIL: no virtual writer"; exit 1; }

# Every drive, and only vsr0.
"$cli" watch > "$work/all.out" 2> "$work/all.err" &
pids+=($!)
"$cli" watch -d vsr0 > "$work/one.out" 2> "$work/one.err" &
pids+=($!)
wait_for "$work/all.err" "watching" && wait_for "$work/one.err" "watching" || fail "watch never started"

step() { # step COMMAND... -- the line expected in all.out
  local expected=${*: -1}
  "$cli" "${@:1:$#-1}" > /dev/null || fail "$* failed"
  wait_for "$work/all.out" "^$expected\$" || fail "no '$expected' after '${*:1:$#-1}'"
}
step vbus eject "vsr0: disc ejected"
step vbus insert --kind dvd+rw "vsr0: disc inserted"
step vbus add-writer "vsr1: drive added"
step vbus insert -d 0:1:0 --kind cd-r74 "vsr1: disc inserted"
step vbus remove 0:1:0 "vsr1: drive removed"
expected=$'vsr0: disc ejected\nvsr0: disc inserted\nvsr1: drive added\nvsr1: disc inserted\nvsr1: drive removed'
[ "$(cat "$work/all.out")" = "$expected" ] || fail "watch printed other lines: $(cat "$work/all.out")"
[ "$(cat "$work/one.out")" = $'vsr0: disc ejected\nvsr0: disc inserted' ] ||
  fail "watch -d vsr0 printed: $(cat "$work/one.out")"

# wait-disc: a disc there, none there, a written one when a blank one is wanted.
check() { # check NAME CODE REGEX -- COMMAND...
  local name=$1 code=$2 regex=$3
  shift 4
  "$cli" "$@" < /dev/null > "$work/out.txt" 2>&1
  local rc=$?
  [ "$rc" = "$code" ] && grep -Eq -- "$regex" "$work/out.txt" ||
    fail "$name: exit $rc (expected $code): $(cat "$work/out.txt")"
}
check "a disc is in" 0 "^vsr0: DVD\+RW, " -- wait-disc --timeout 5
"$cli" vbus eject > /dev/null
check "no disc" 1 "no disc in vsr0 after 0 s" -- wait-disc --timeout 0
mkdir -p "$work/files" && echo "a first session" > "$work/files/one.txt"
"$cli" iso build -o "$work/one.iso" "$work/files" > /dev/null || fail "iso build"
"$cli" vbus insert --kind cd-r80 --from "$work/one.iso" --state closed > /dev/null
check "not blank" 1 "no blank disc in vsr0 after 1 s" -- wait-disc --blank --timeout 1
grep -q "vsr0: CD-R, closed: not blank" "$work/out.txt" || fail "the written disc was not reported: $(cat "$work/out.txt")"
check "bad time-out" 2 "timeout" -- wait-disc --timeout soon

# A blank disc put in while wait-disc waits ends the wait.
"$cli" vbus eject > /dev/null
"$cli" wait-disc --blank --timeout 120 > "$work/wait.out" 2>&1 &
waiter=$!
pids+=($waiter)
"$cli" vbus insert --kind dvd-r > /dev/null
wait "$waiter"
rc=$?
[ "$rc" = 0 ] && grep -qx "vsr0: DVD-R, blank" "$work/wait.out" || fail "waiting for a blank disc: exit $rc: $(cat "$work/wait.out")"

[ "$failures" = 0 ] && echo ok
exit "$failures"
