#!/usr/bin/env bash
# Builds the Debian package build/package/vantor_VERSION_amd64.deb from the default build
# and checks it with lintian (an error fails). Its dependencies are found by dpkg-shlibdeps.
#
#   scripts/package.sh [--no-build] [BUILD_DIR [OUT_DIR]]
#
# --no-build packages BUILD_DIR (default build/default) as it stands; the tests use it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_first=1
if [ "${1:-}" = "--no-build" ]; then
  build_first=0
  shift
fi
build=$(realpath -m "${1:-build/default}")
out=$(realpath -m "${2:-build/package}")

if [ $build_first = 1 ]; then
  scripts/setup.sh build package-test
  scripts/build.sh default >/dev/null
fi

# The release notes of the menu's metainfo and the package's changelog name the version
# being packaged: a version raised without them would ship last release's notes.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
changelog=$(sed -n '1s/^vantor (\([^)]*\)).*/\1/p' packaging/changelog)
release=$(grep -m1 -o '<release version="[^"]*"' packaging/org.vantor.Vantor.metainfo.xml | cut -d'"' -f2)
if [ "$changelog" != "$version" ] || [ "$release" != "$version" ]; then
  echo "package.sh: version $version, but packaging/changelog names $changelog and the metainfo's" \
    "newest release $release; add the release's notes to both" >&2
  exit 1
fi

work="$out/cpack"
rm -rf "$work"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
deb="$out/vantor_${version}_amd64.deb"
mv "$work/vantor_${version}_amd64.deb" "$deb"
rm -rf "$work"

# Root may run lintian; it only reads the package.
lintian --fail-on error --allow-root --tag-display-limit 0 "$deb" >&2
echo "$deb"
