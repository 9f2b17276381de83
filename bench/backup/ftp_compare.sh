#!/usr/bin/env bash
# Compares "vantor-cli backup" to a local FTP server (plain FTP and FTPS) with the same
# backup to a folder, in one run, and prints the ratios.
#   bench/backup/ftp_compare.sh [VANTOR_CLI] [TREE]
# The server is tests/backup/ftp_server.py (pyftpdlib) on 127.0.0.1, serving a folder next
# to the folder target's, both memory-backed when /dev/shm is there; it ends with this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-"$here/../../build/default/src/cli/vantor-cli"}
[ -x "$cli" ] || { echo "vantor-cli not found at $cli (build it first)"; exit 1; }
/usr/bin/python3 -c "import pyftpdlib, OpenSSL" 2>/dev/null ||
  { echo "install python3-pyftpdlib and python3-openssl (scripts/setup.sh)"; exit 1; }
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/vantor-ftp-bench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

tree=${2:-}
if [ -z "$tree" ]; then
  tree="$work/tree"
  "$here/mixed_tree.sh" "$tree"
fi
size=$(du -sb "$tree" | cut -f1)
echo "Tree: $tree ($((size / 1048576)) MB, $(find "$tree" -type f | wc -l) files); output in $base"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/server.key" \
  -out "$work/server.pem" -days 2 -subj /CN=bench -addext "subjectAltName=IP:127.0.0.1" > /dev/null 2>&1
fingerprint=$(openssl x509 -in "$work/server.pem" -noout -fingerprint -sha256 | cut -d= -f2)

start_server() { # NAME [ARGS...]: port in $work/NAME.port; stops with this script
  local name=$1
  shift
  mkdir -p "$work/$name" && mkfifo "$work/$name.in"
  /usr/bin/python3 "$here/../../tests/backup/ftp_server.py" --root "$work/$name" --user bench \
    --password bench "$@" < "$work/$name.in" > "$work/$name.port" 2> /dev/null &
  pids+=($!)
  exec {fd}> "$work/$name.in"
  for _ in $(seq 100); do [ -s "$work/$name.port" ] && return; sleep 0.1; done
  echo "the FTP server did not start"
  exit 1
}
start_server plain
start_server tls --cert "$work/server.pem" --key "$work/server.key"
export BENCH_PW=bench

# Warm the page cache so every run reads from memory.
tar cf - -C "$(dirname "$tree")" "$(basename "$tree")" > /dev/null

runs=${BENCH_RUNS:-3}
time_of() { # the best of $runs runs, in seconds
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
ftp=(--ftp-user bench --ftp-password-env BENCH_PW)
for mode in none quick; do
  t_dir=$(time_of "$cli" backup --quiet --compress $mode "$work/folder/Backup" "$tree")
  t_ftp=$(time_of "$cli" backup --quiet --compress $mode --no-tls --ftp "127.0.0.1:$(cat "$work/plain.port")" \
    "${ftp[@]}" Backup "$tree")
  t_ftps=$(time_of "$cli" backup --quiet --compress $mode --ftp "127.0.0.1:$(cat "$work/tls.port")" "${ftp[@]}" \
    --ftp-fingerprint "$fingerprint" Backup "$tree")
  cmp -s "$work/folder/Backup" "$work/plain/Backup" || [ "$mode" != none ] ||
    { echo "the FTP archive differs from the folder's"; exit 1; }
  s=$(stat -c %s "$work/folder/Backup")
  echo
  echo "Compression $mode (best of $runs runs; archive $((s / 1048576)) MB)"
  printf "  %-28s %8.2f s %8.1f MB/s of the tree\n" "to a folder" "$t_dir" "$(echo "$size / $t_dir / 1048576" | bc -l)"
  printf "  %-28s %8.2f s %8.1f MB/s of the tree\n" "to FTP (plain)" "$t_ftp" "$(echo "$size / $t_ftp / 1048576" | bc -l)"
  printf "  %-28s %8.2f s %8.1f MB/s of the tree\n" "to FTPS" "$t_ftps" "$(echo "$size / $t_ftps / 1048576" | bc -l)"
  printf "  speed FTP / folder: %.2f   FTPS / folder: %.2f   (1 = as fast as the folder)\n" \
    "$(echo "$t_dir / $t_ftp" | bc -l)" "$(echo "$t_dir / $t_ftps" | bc -l)"
done
