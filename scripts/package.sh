#!/usr/bin/env bash
# The package command: builds the Debian package build/tavrix_<version>_<arch>.deb
# from the build tree (CPack's DEB generator). Installs what is missing first.
#
#   scripts/package.sh              build, then package
#   scripts/package.sh --no-build   package the build tree as it is (the package test)
#
# TAVRIX_BUILD_DIR names another build tree than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TAVRIX_BUILD_DIR:-build}

# dpkg-dev: dpkg-shlibdeps finds the package's library dependencies.
# desktop-file-utils, lintian: the package's checks.
scripts/ensure-packages.sh dpkg-dev desktop-file-utils lintian

if [ "${1:-}" != "--no-build" ]; then
    scripts/build.sh
fi
cd "$build_dir"
rm -f tavrix_*.deb
cpack -G DEB --config CPackConfig.cmake >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
deb=$(ls tavrix_*.deb)
echo "$PWD/$deb"
