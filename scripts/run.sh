#!/usr/bin/env bash
# The run command: the demo. Builds if needed, starts the field-unit simulator
# on a pseudo-terminal, points COM1 at it through a temporary settings file and
# starts the console (full edition). Press OK on the settings window, then open
# Control > View Status. The simulator ends when the console exits.
#
# Extra arguments go to the simulator, e.g.  scripts/run.sh --pace --trace -
set -euo pipefail
cd "$(dirname "$0")/.."
step() { printf '\n==> %s\n' "$*"; }

# Only the two programs of the demo are built here (the tests are not): the
# first run compiles for a few minutes, later runs only what changed.
step "1/3 Debian packages the demo needs (installed only when one is missing)"
scripts/ensure-packages.sh --demo
step "2/3 Building the console (tavrix-full) and the simulator (tavrix-unitsim) in build/"
started=$SECONDS
scripts/build.sh --no-packages tavrix-full tavrix-unitsim
echo "Built in $((SECONDS - started)) s."
step "3/3 Starting the simulated bus and the console"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrix-demo.XXXXXX")
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The simulator prints the path of its terminal as its first line.
build/sim/tavrix-unitsim --link "$work/ttyBUS" "$@" >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do
    [ -s "$work/sim.out" ] && break
    sleep 0.05
done
link=$(head -n 1 "$work/sim.out")
[ -n "$link" ] || { echo "the simulator did not start" >&2; exit 1; }

# A settings file of the demo's own: COM1 is the simulated bus.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/Tavrix"
# The demo site names its units and lists those installed (07 stays silent: missing).
printf '[Ports]\nCOM1=%s\n[Units]\n01=Gate house\n05=Pump house\n07=Cold store\n12=Boiler room\nExpected=01,02,03,05,07,08,12,20\n' \
    "$link" >"$XDG_CONFIG_HOME/Tavrix/Tavrix.conf"
# The demo's log files stay apart from real ones.
export XDG_DATA_HOME="${TAVRIX_DEMO_DATA:-$HOME/.local/share/tavrix-demo}"

echo "Simulated bus on $link (COM1)."
echo "Log files: $XDG_DATA_HOME/Tavrix/Logfiles"
echo "Press OK on the settings window, then Control > View Status."
echo "The simulator's script starts at the console's first enquiry: take your time."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running on a virtual one (xvfb-run)." >&2
    xvfb-run -a build/src/tavrix-full
else
    build/src/tavrix-full
fi
