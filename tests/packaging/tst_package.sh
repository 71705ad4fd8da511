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
            /usr/share/applications/tavrix.desktop /usr/share/applications/tavrix-full.desktop \
            /usr/share/icons/hicolor/scalable/apps/tavrix.svg \
            /usr/share/man/man1/tavrix.1.gz /usr/share/man/man1/tavrix-full.1.gz \
            /usr/share/man/man1/tavrix-unitsim.1.gz /usr/share/man/man1/tavrix-logger.1.gz \
            /usr/share/doc/tavrix/copyright /usr/share/doc/tavrix/changelog.gz; do
    grep -qx "$path" "$work/contents" || fail "$path is not in the package"
done

[ "$(dpkg-deb -f "$deb" Package)" = tavrix ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6core6 libqt6widgets6 libqt6serialport6 libc6 libqt6svg6 libqt6httpserver6 \
               libqt6websockets6; do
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
for page in tavrix tavrix-full tavrix-unitsim tavrix-logger tavrix-board; do
    zcat "$work/root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH " || fail "$page.1 is no manual page"
done

# Lintian's warnings are shown; an error fails the test.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports an error"

[ "$failures" -eq 0 ] && echo "package checks passed"
exit $((failures > 0))
