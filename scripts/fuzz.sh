#!/usr/bin/env bash
# Builds the parser fuzz target with clang, ASan and UBSan into build-fuzz/
# and runs it for the given seconds (default 60) from the seed corpus in
# fuzz/seeds. New inputs go to a scratch folder, not into the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/ensure-packages.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIX_FUZZ=ON >/dev/null
cmake --build build-fuzz -j2 --target fuzz_parsers
# The log files of every run go to memory where it can: disk latency would
# dominate the run rate.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
start=$SECONDS
build-fuzz/fuzz/fuzz_parsers -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 -len_control=20 \
    -timeout=30 -rss_limit_mb=4096 "$work" fuzz/seeds
echo "parser fuzz: $((SECONDS - start)) s"
