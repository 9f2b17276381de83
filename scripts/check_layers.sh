#!/usr/bin/env bash
# Checks that each layer of src/ includes headers only of itself and of the layers it
# links (src/<layer>/CMakeLists.txt): an #include "x/..." of a layer not in its row below
# fails. Folders named ui/ inside an engine hold windows and sit on top, like app.
# Exit 1 and list the offending lines when a layer reaches past its row.
set -euo pipefail
cd "$(dirname "$0")/.."

# layer: the layers it may include (itself included). The backup engine builds on the data
# engine for its disc target (volumes burnt as files, read back through the session import).
declare -A allowed=(
  [aspi]="aspi"
  [platform]="platform"
  [drive]="drive platform aspi"
  [vbus]="vbus aspi"
  [datadisc]="datadisc drive platform aspi"
  [audiodisc]="audiodisc drive platform aspi"
  [backup]="backup datadisc drive platform aspi"
  [disccopy]="disccopy datadisc audiodisc drive platform aspi"
  [cli]="cli disccopy datadisc audiodisc backup drive vbus platform aspi"
  [app]="app cli disccopy datadisc audiodisc backup drive vbus platform aspi"
)
top="app cli disccopy datadisc audiodisc backup drive vbus platform aspi"

# Inside src/app, includes run one way: the shell (every window, wired together) and main.cpp
# on top, then the windows, then the shared services, then the engines. A window folder
# includes no other window's folder; services include no window.
declare -A app_allowed=(
  [shell]="*"
  [launcher]="launcher services"
  [settings]="settings services"
  [datadisc]="datadisc services"
  [discview]="discview services"
  [audiodisc]="audiodisc services"
  [backup]="backup services"
  [cover]="cover services"
  [core]="services"
  [dialogs]="services"
  [language]="services"
  [options]="services"
  [drives]="services"
  [widgets]="services"
)
app_services="core dialogs language options drives widgets"
app_exceptions=""

status=0
for dir in src/app/*/; do
  part=$(basename "$dir")
  if [ -z "${app_allowed[$part]+set}" ]; then
    echo "src/app/$part: a folder the app table in scripts/check_layers.sh does not know; add its row" >&2
    status=1
  fi
done
while IFS=: read -r file line text; do
  [[ $file == src/app/*/* ]] || continue # main.cpp sits on top
  part=${file#src/app/}
  part=${part%%/*}
  [ -n "${app_allowed[$part]+set}" ] || continue
  header=$(sed -E 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"(app/[^"]+)".*|\1|' <<<"$text")
  target=${header#app/}
  target=${target%%/*}
  row=${app_allowed[$part]}
  [ "$row" = "*" ] && continue
  row=${row/services/$app_services}
  case " $row " in
    *" $target "*) continue ;;
  esac
  grep -qxF "$file $header" <<<"$app_exceptions" && continue
  echo "$file:$line: app/$part may not include $header" >&2
  status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"app/' src/app --include='*.h' --include='*.cpp' || true)

for dir in src/*/; do
  layer=$(basename "$dir")
  if [ -z "${allowed[$layer]+set}" ]; then
    echo "src/$layer: a layer the table in scripts/check_layers.sh does not know; add its row" >&2
    status=1
  fi
done
# file:line:#include "target/..."
while IFS=: read -r file line text; do
  layer=${file#src/}
  layer=${layer%%/*}
  [ -n "${allowed[$layer]+set}" ] || continue
  target=$(sed -E 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_0-9]+)/.*|\1|' <<<"$text")
  [ -d "src/$target" ] || continue # not one of our layers
  case "$file" in
    */ui/*) row=$top ;;
    *) row=${allowed[$layer]} ;;
  esac
  case " $row " in
    *" $target "*) ;;
    *)
      echo "$file:$line: $layer may not include a $target header" >&2
      status=1
      ;;
  esac
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_0-9]+/' src --include='*.h' --include='*.cpp' || true)
# Windows send no drive command themselves: a window's drive work goes to its drive's service
# (src/app/drives), whose worker runs it; the commands of a window's own engine object go
# through src/app/drives/burner_work.h there.
drive_calls='(\.|->)(SelectDevice|SelectDriveLine|InitializeASPI|ScanDevices|HostAdapterInquiry|TestUnitReady|ReadDiscFigures|ReadCapabilities|WriteSpeedList|SetWriteSpeed|BufferCapacity|GetDiscInfo|Eject|ClearArchiveBits|ImportSession|ExtractFile|BuildImageFile|BurnCompilation|BurnImage|Erase|ReadSessionTable)\(|drive::(StartTransport|SelectDriveLine|GetMediaStatus|ReadSessionTable)\('
windows="src/app/datadisc src/app/audiodisc src/app/backup src/app/discview src/app/cover src/app/launcher src/app/settings"
# shellcheck disable=SC2086
if hits=$(grep -rnE "$drive_calls" $windows --include='*.cpp' 2>/dev/null); then
  while IFS= read -r hit; do
    echo "$hit: a window calls a drive command; send it through its drive's service" >&2
  done <<<"$hits"
  status=1
fi
exit $status
