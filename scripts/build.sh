#!/usr/bin/env bash
# Configures and builds into build/ (incremental after the first run):
# everything, or only the targets named.
#   scripts/build.sh [--no-packages] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --no-packages ]; then
    shift
else
    "$(dirname "$0")/ensure-packages.sh"
fi
# A checkout that was copied or moved keeps a build/ configured for its old
# folder, which CMake refuses: configure that one afresh.
if [ -f build/CMakeCache.txt ]; then
    configured_for=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' build/CMakeCache.txt)
    if [ "$configured_for" != "$PWD" ]; then
        echo "build/ was configured for $configured_for; configuring it afresh for $PWD"
        rm -rf build/CMakeCache.txt build/CMakeFiles
    fi
fi
# ccache keys on paths relative to the checkout, so another checkout of the
# project (CI's clone, a worktree) reuses what this one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build build "${targets[@]}" -j"$(nproc)"
