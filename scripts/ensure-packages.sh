#!/usr/bin/env bash
# Installs the Debian packages the console needs to build, test and run,
# calling apt-get only when one of them is missing. Arguments name more
# packages that a script needs besides (the package command's tools).
# --demo first: only what building and running the demo needs.
set -euo pipefail

demo_packages=(cmake make g++ qt6-base-dev qt6-serialport-dev libqt6svg6 xvfb xauth
               fonts-dejavu-core ccache libmosquitto-dev qt6-httpserver-dev qt6-websockets-dev)
# libsqlite3-dev: the history's reader bounds a statement's time with SQLite's own API.
demo_packages+=(libsqlite3-dev)
if [ "${1:-}" = --demo ]; then
    shift
    packages=("${demo_packages[@]}" "$@")
else

# poppler-utils: the print tests read their PDF jobs back with pdftotext.
# libqt6svg6: Qt's SVG icon engine, which draws the console's icon.
# ccache: keeps rebuilds short.
# mosquitto, mosquitto-clients, libmosquitto-dev: the MQTT publisher's client
# library, and the broker and clients its tests run against; openssl makes
# the certificates of the TLS test.
# dbus: the private session bus of the desktop notification tests.
# rtkit, polkitd: RealtimeKit and polkit, run on a private system bus by the
# bus thread's real-time test.
# clang, libclang-rt-14-dev: the parser fuzz target (libFuzzer, ASan, UBSan).
# qt6-httpserver-dev, qt6-websockets-dev (with the demo's packages: the
# project configures the site board too): its HTTP and WebSocket server;
# chromium, chromium-driver, python3-selenium: its page's tests and benchmark
# in a real browser; nginx: the front of its example for serving beyond
# this machine, which a test starts.
# libqt6sql6-sqlite, libqt6sql6-psql, postgresql: Qt's SQLite and PostgreSQL
# drivers of the site history, and the server its tests start themselves.
packages=("${demo_packages[@]}" poppler-utils clang libclang-rt-14-dev
          mosquitto mosquitto-clients openssl dbus rtkit polkitd chromium chromium-driver python3-selenium nginx
          libqt6sql6-sqlite libqt6sql6-psql postgresql "$@")
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
