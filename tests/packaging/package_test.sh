#!/usr/bin/env bash
# The Debian package as a user gets it: built from the build tree, unpacked with dpkg -x into
# a throwaway root and run from there; and the programs never loading a libvantoraspi.so
# planted in the folder they are started in.
#
#   package_test.sh STEP SOURCE_DIR BUILD_DIR WORK PLANTED_LIBRARY
#
# STEP build makes WORK/vantor_*.deb and WORK/root; the other steps read them.
set -euo pipefail
step=$1 source=$2 build=$3 work=$4 planted=$5
root="$work/root"
# Every run gets a home of its own; nothing may reach the user's settings or library path.
unset LD_LIBRARY_PATH XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
export QT_QPA_PLATFORM=offscreen

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() { command -v "$1" >/dev/null || fail "$1 is missing: install the Debian package $2"; }

# A folder holding the planted library, with its own home and virtual bus.
planted_folder() {
  local dir="$work/planted-$step-$1"
  rm -rf "$dir"
  mkdir -p "$dir/home" "$dir/vbus"
  cp "$planted" "$dir/libvantoraspi.so"
  echo "$dir"
}

# Runs PROGRAM ARGS... in the planted folder under each way of asking for the library, and
# checks that the program's own library at EXPECTED is the one loaded, never the planted one.
check_never_planted() {
  local expected=$1 dir env out
  shift
  dir=$(planted_folder "$(basename "$1")")
  for env in "" "LD_LIBRARY_PATH=:." "VANTOR_ASPI_LIBRARY=libvantoraspi.so" \
    "VANTOR_ASPI_LIBRARY=./libvantoraspi.so"; do
    out=$(cd "$dir" && env HOME="$dir/home" VANTOR_VBUS_DIR="$dir/vbus" VANTOR_TRANSPORT=library \
      $env "$@" 2>&1) || fail "$* with '$env' failed: $out"
    [ ! -e "$dir/planted-library-was-loaded" ] || fail "the planted library ran: $* with '$env'"
    grep -qF ">>> libvantoraspi.so ($expected)" <<<"$out" ||
      fail "$* with '$env' did not load $expected: $out"
    grep -qF "VANTOR  VIRTUAL WRITER" <<<"$out" || fail "$* with '$env' found no virtual writer: $out"
  done
}

case $step in
build)
  need lintian lintian
  rm -rf "$work"
  mkdir -p "$work"
  deb=$("$source/scripts/package.sh" --no-build "$build" "$work") || fail "scripts/package.sh failed"
  dpkg -x "$deb" "$root"
  ;;

contents)
  deb=$(echo "$work"/vantor_*_amd64.deb)
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for file in usr/bin/vantor usr/bin/vantor-cli usr/lib/vantor/libvantoraspi.so usr/lib/vantor/libvantordecode.so \
    usr/lib/vantor/libvantortls.so usr/share/applications/org.vantor.Vantor.desktop \
    usr/share/metainfo/org.vantor.Vantor.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/vantor.svg usr/share/icons/hicolor/48x48/apps/vantor.png \
    usr/share/icons/hicolor/256x256/apps/vantor.png usr/share/man/man1/vantor.1.gz \
    usr/share/man/man1/vantor-cli.1.gz usr/share/bash-completion/completions/vantor-cli \
    usr/share/doc/vantor/copyright usr/share/doc/vantor/changelog.gz usr/share/doc/vantor/README.Debian; do
    grep -qx "\./$file" <<<"$listing" || fail "the package lacks /$file"
  done
  outside=$(grep -v -e '^\./$' -e '^\./usr/' <<<"$listing" || true)
  [ -z "$outside" ] || fail "files outside /usr: $outside"
  grep -q 'tape' "$root/usr/share/doc/vantor/README.Debian" || fail "README.Debian lacks the tape group"
  # dpkg-shlibdeps found the libraries the programs link.
  depends=$(dpkg-deb -f "$deb" Depends)
  for package in libqt6widgets6 'libavformat[0-9]+' 'libssl[0-9]+' libudev1 libc6; do
    grep -qE "(^|, )$package " <<<"$depends" || fail "Depends lacks $package: $depends"
  done
  # The programs load their library by absolute path; no RUNPATH leads the loader elsewhere.
  for program in vantor vantor-cli; do
    ! readelf -d "$root/usr/bin/$program" | grep -qE 'RPATH|RUNPATH' || fail "$program has an RPATH"
  done
  ;;

desktop)
  need desktop-file-validate desktop-file-utils
  need appstreamcli appstream
  desktop="$root/usr/share/applications/org.vantor.Vantor.desktop"
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.vantor.Vantor.metainfo.xml" ||
    fail "appstreamcli validate"
  # The menu entry's command starts the program from the unpacked root: it must come up and
  # keep running (it is ended after a while: 124 is timeout's own code) and say nothing wrong.
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  mkdir -p "$work/desktop-home"
  read -r -a command <<<"$exec_line"
  status=0
  HOME="$work/desktop-home" VANTOR_VBUS_DIR="$work/desktop-vbus" QT_QPA_PLATFORM=offscreen \
    PATH="$root/usr/bin:/usr/bin:/bin" timeout 15 "${command[@]}" 2>"$work/desktop-stderr" || status=$?
  [ "$status" -eq 124 ] || fail "the menu entry's command '$exec_line' ended with $status: $(cat "$work/desktop-stderr")"
  ! grep -qiE "error|cannot|failed" "$work/desktop-stderr" ||
    fail "'$exec_line' complained: $(cat "$work/desktop-stderr")"
  ;;

man)
  need man man-db
  for page in vantor vantor-cli; do
    text=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>"$work/man-warnings") ||
      fail "man -l $page.1.gz"
    [ ! -s "$work/man-warnings" ] || fail "$page.1.gz: $(cat "$work/man-warnings")"
    grep -q "^SYNOPSIS" <<<"$text" || fail "$page.1.gz has no synopsis: $text"
  done
  # The command pages follow the command table: one detailed entry per command.
  text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/vantor-cli.1.gz")
  for command in $("$root/usr/bin/vantor-cli" --help | awk '/^Commands:/{f=1;next} /^$/{f=0} f{print $1}'); do
    grep -q "Usage: vantor-cli $command" <<<"$text" || fail "vantor-cli.1 lacks the usage of $command"
  done
  grep -q -- "--list-drives" <<<"$(man -l "$root/usr/share/man/man1/vantor.1.gz")" ||
    fail "vantor.1 lacks --list-drives"
  ;;

completion)
  # The completion as bash runs it: words so far in, candidates out.
  complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vantor_cli
             echo "${COMPREPLY[*]}"' sh "$root/usr/share/bash-completion/completions/vantor-cli" "$@"
  }
  while IFS='|' read -r words expected; do
    read -r -a args <<<"$words"
    [ "${words: -1}" = " " ] && args+=("")
    got=$(complete_words "${args[@]}")
    [ "$got" = "$expected" ] || fail "completing '$words': got '$got', expected '$expected'"
  done <<'EOF'
vantor-cli bu|burn burn-image
vantor-cli help dr|drives
vantor-cli burn --v|--verify --volume
vantor-cli vbus add|add-writer add-tape
vantor-cli iso |build
vantor-cli drives --|--debug --help
EOF
  ;;

run)
  # Run from the unpacked package, outside the build tree: the tool finds its own library.
  home="$work/run-home" vbus="$work/run-vbus"
  rm -rf "$home" "$vbus" "$work/run-src" && mkdir -p "$home" "$work/run-src"
  cli() { (cd "$work" && HOME="$home" VANTOR_VBUS_DIR="$vbus" VANTOR_TRANSPORT=library \
    "$root/usr/bin/vantor-cli" "$@"); }
  out=$(cli --version) && grep -qx "vantor-cli [0-9.]*" <<<"$out" || fail "--version: $out"
  out=$(cli drives --debug 2>&1) || fail "drives: $out"
  grep -qF ">>> libvantoraspi.so ($root/usr/lib/vantor/libvantoraspi.so)" <<<"$out" ||
    fail "drives --debug does not name the unpacked library: $out"
  echo "burnt from the package" >"$work/run-src/hello.txt"
  cli vbus insert --kind cd-r80 >/dev/null || fail "vbus insert"
  out=$(cli burn --verify --volume PACKAGE "$work/run-src" 2>&1) || fail "burn: $out"
  out=$(cli ls 2>&1) || fail "ls: $out"
  grep -q "HELLO.TXT\|hello.txt" <<<"$out" || fail "the burnt file is not on the disc: $out"
  # Audio decodes through the module in the package's private folder, loaded only for it.
  python3 -c 'import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(bytes(4 * 44100)); w.close()' "$work/run-src/second.wav"
  out=$(LD_DEBUG=files cli audio info "$work/run-src/second.wav" 2>&1) || fail "audio info: $out"
  grep -q "sectors: 75 " <<<"$out" || fail "audio info of one second: $out"
  grep -qF "file=$root/usr/lib/vantor/libvantordecode.so" <<<"$out" || fail "the package's decoder module was not opened: $out"
  out=$(LD_DEBUG=files cli --version 2>&1)
  ! grep -q "libavcodec" <<<"$out" || fail "--version maps FFmpeg"
  ! grep -q "libssl" <<<"$out" || fail "--version maps OpenSSL"
  ;;

planted-package)
  check_never_planted "$root/usr/lib/vantor/libvantoraspi.so" "$root/usr/bin/vantor-cli" drives --debug
  check_never_planted "$root/usr/lib/vantor/libvantoraspi.so" "$root/usr/bin/vantor" --list-drives --debug
  ;;

planted-build)
  check_never_planted "$(realpath "$build/lib/libvantoraspi.so")" "$build/src/app/vantor" --list-drives --debug
  ;;

*)
  fail "unknown step $step"
  ;;
esac
