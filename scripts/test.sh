#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test
# headless. The exit code is the result.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --timeout 600
