#!/bin/sh
# Builds the Debian package with cpack and checks it as a user and Debian would: its control data,
# lintian, installation, the installed program against a private PulseAudio server, and removal.
# Needs root (dpkg -i). Usage: check_debian_package.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build=$1 source=$2 version=$3
package=$build/mastervol_${version}_amd64.deb
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB >/dev/null)
dpkg-deb --info "$package" >"$build/package-info.txt"
grep -q "^ Version: $version\$" "$build/package-info.txt" || fail "wrong version"
grep -q '^ Depends:.*libpulse0' "$build/package-info.txt" || fail "no dependency on libpulse"
[ "$(dpkg-deb -c "$package" | awk '{print $6}' | grep -c -E '^\./usr/(bin/mastervol|share/man/man1/mastervol\.1\.gz)$')" -eq 2 ] \
    || fail "program or manual page missing"
lintian --fail-on error,warning "$package" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error,warning "$package" >/dev/null 2>&1 || fail "lintian reports errors or warnings"

folder=$(mktemp -d)
# Safe to run from any step: stop and dpkg -r do nothing when there is nothing to undo.
trap '"$source/scripts/sound-server" stop "$folder"; dpkg -r mastervol >/dev/null 2>&1 || true; rm -rf "$folder"' EXIT
dpkg -i "$package" >/dev/null
[ -x /usr/bin/mastervol ] || fail "not installed in /usr/bin"
PULSE_SERVER=$("$source/scripts/sound-server" start pulseaudio "$folder" packaged)
export PULSE_SERVER
pactl set-sink-volume packaged 52429 52429
pactl set-sink-mute packaged 0
status=0
/usr/bin/mastervol 30 m >"$folder/output" 2>&1 || status=$?
[ "$status" -eq 180 ] || fail "installed program returned $status, not 180"
[ ! -s "$folder/output" ] || fail "installed program printed something"
state=$(/usr/bin/python3 "$source/tests/sound_server.py" sink-state packaged)
[ "$state" = "19661 19661 muted" ] || fail "the sink is at $state, not 19661 19661 muted"
dpkg -r mastervol >/dev/null
[ ! -e /usr/bin/mastervol ] || fail "dpkg -r left /usr/bin/mastervol"
echo "PASS: $package"
