#!/usr/bin/env bash
# The Debian package, built from the build tree: the three programs, the two
# desktop entries (valid), the icon, the manual pages, the version of the
# project, library dependencies found by dpkg-shlibdeps, and no lintian error.
#
#   tst_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tst_package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb=$(TAVRIX_BUILD_DIR="$build" "$src/scripts/package.sh" --no-build | tail -n 1)
echo "package: $deb"

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/tavrix /usr/bin/tavrix-full /usr/bin/tavrix-unitsim /usr/bin/tavrix-logger \
            /lib/systemd/system/tavrix-logger@.service \
            /usr/bin/tavrix-board /lib/systemd/system/tavrix-board.service \
            /usr/share/man/man1/tavrix-board.1.gz \
            /usr/bin/tavrix-history /lib/systemd/system/tavrix-history.service \
            /usr/share/man/man1/tavrix-history.1.gz \
            /usr/share/applications/tavrix.desktop /usr/share/applications/tavrix-full.desktop \
            /usr/share/icons/hicolor/scalable/apps/tavrix.svg \
            /usr/share/man/man1/tavrix.1.gz /usr/share/man/man1/tavrix-full.1.gz \
            /usr/share/man/man1/tavrix-unitsim.1.gz /usr/share/man/man1/tavrix-logger.1.gz \
            /usr/share/doc/tavrix/copyright /usr/share/doc/tavrix/changelog.gz \
            /etc/tavrix/Tavrix.conf; do
    grep -qx "$path" "$work/contents" || fail "$path is not in the package"
done

[ "$(dpkg-deb -f "$deb" Package)" = tavrix ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# (The site board serves HTTP and its WebSocket itself, on Qt's network module.)
for library in libqt6core6 libqt6widgets6 libqt6serialport6 libc6 libqt6svg6 libqt6network6 libqt6sql6 libqt6sql6-sqlite; do
    grep -q "$library" <<<"$depends" || fail "$library missing from Depends"
done

dpkg-deb -x "$deb" "$work/root"
for entry in tavrix tavrix-full; do
    file="$work/root/usr/share/applications/$entry.desktop"
    desktop-file-validate "$file" || fail "$entry.desktop is not valid"
    grep -qx "Exec=$entry" "$file" || fail "$entry.desktop does not start $entry"
    grep -qx "Icon=tavrix" "$file" || fail "$entry.desktop has not the tavrix icon"
done
cmp -s "$work/root/usr/share/icons/hicolor/scalable/apps/tavrix.svg" "$src/data/icons/tavrix.svg" ||
    fail "the installed icon is not the console's icon"
for page in tavrix tavrix-full tavrix-unitsim tavrix-logger tavrix-board tavrix-history; do
    zcat "$work/root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH " || fail "$page.1 is no manual page"
done

# The example settings: a configuration file of the package (the user's
# edits survive an upgrade), every setting commented out, each section shown.
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$work/conffiles" 2>/dev/null || true
grep -qx /etc/tavrix/Tavrix.conf "$work/conffiles" || fail "/etc/tavrix/Tavrix.conf is not a conffile"
conf="$work/root/etc/tavrix/Tavrix.conf"
if grep -vE '^[[:space:]]*(;|$)' "$conf" >"$work/active"; then
    fail "the example settings set something: $(head -n 1 "$work/active")"
fi
for section in Ports Mqtt Monitor; do
    grep -qx ";\[$section\]" "$conf" || fail "the example settings have no [$section] section"
done

# The service reads the MQTT password as a systemd credential of its own.
unit="$work/root/lib/systemd/system/tavrix-logger@.service"
grep -qx 'LoadCredential=tavrix-mqtt-password' "$unit" || fail "the service loads no password credential"
grep -q '^ExecStart=.* --credentials %d' "$unit" || fail "the service does not hand the logger its credentials"

# The logger's bus runs real-time under the dynamic user: systemd gives the
# policy and the limits; a modest priority, allowed by LimitRTPRIO; threads
# the bus starts are ordinary; RLIMIT_RTTIME bounds a run without a pause.
grep -qx 'CPUSchedulingPolicy=rr' "$unit" || fail "the service does not ask for round-robin scheduling"
priority=$(sed -n 's/^CPUSchedulingPriority=\([0-9]*\)$/\1/p' "$unit")
[ -n "$priority" ] && [ "$priority" -ge 1 ] && [ "$priority" -le 20 ] ||
    fail "the service's real-time priority is not a modest one (1-20): '$priority'"
rtprio=$(sed -n 's/^LimitRTPRIO=\([0-9]*\)$/\1/p' "$unit")
[ -n "$rtprio" ] && [ "$rtprio" -ge "$priority" ] ||
    fail "LimitRTPRIO ('$rtprio') does not allow the service's priority $priority"
grep -qx 'CPUSchedulingResetOnFork=yes' "$unit" || fail "threads of the service inherit its real-time policy"
grep -qE '^LimitRTTIME=[1-9][0-9]*(us|ms)?$' "$unit" || fail "the service sets no RLIMIT_RTTIME"

# The licence: Expat (MIT) in a machine-readable copyright, and the same text
# as the repository's LICENSE.
copyright="$work/root/usr/share/doc/tavrix/copyright"
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not machine-readable"
grep -qx 'License: Expat' "$copyright" || fail "copyright does not say Expat"
grep -q 'proprietary' "$copyright" && fail "copyright still says proprietary"
diff <(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE") \
     <(sed -n '/^ Permission is hereby granted/,$p' "$copyright" | sed 's/^ //; s/^\.$//') >/dev/null ||
    fail "copyright's licence text is not LICENSE's"

# The description names every program the package holds.
description=$(dpkg-deb -f "$deb" Description)
for program in "$work"/root/usr/bin/*; do
    grep -qw -- "$(basename "$program")" <<<"$description" ||
        fail "the description does not name $(basename "$program")"
done

# Lintian's warnings are shown; an error fails the test.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports an error"

[ "$failures" -eq 0 ] && echo "package checks passed"
exit $((failures > 0))
