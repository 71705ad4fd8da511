#!/usr/bin/env bash
# The run command: builds if needed and starts the console (full edition) on
# the real port map of the settings file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
exec build/src/tavrix-full "$@"
