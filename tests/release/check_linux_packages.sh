#!/bin/sh
# Builds the Debian and RPM packages with cpack and checks them as a user, Debian and an RPM system
# would: their contents and metadata, dependencies from the tools that generate them with a glibc floor
# of 2.34 (so they install on Ubuntu 22.04 LTS and later), lintian, installation, the installed program
# against a private PulseAudio server, and removal. Each package is installed into a scratch root with
# a database of its own, never onto the machine, so the test runs for any user and beside anything.
# Usage: check_linux_packages.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build=$1 source=$2 version=$3
. "$(dirname "$0")/../requirements.sh"
# What packs and checks the packages (cpack's deb generator finds the program's libraries with file and
# dpkg-shlibdeps), and the server that the installed program is run against.
for program in file dpkg-shlibdeps rpmbuild lintian rpmlint hardening-check pulseaudio pactl; do
    command -v "$program" >/dev/null || missing "$program is not installed, which the packages' checks need"
done
deb=$build/mastervol_${version}_amd64.deb
rpm=$build/mastervol-${version}-1.x86_64.rpm
glibc_floor=2.34
fail() { echo "FAIL: $*" >&2; exit 1; }
newest() { sort -V | tail -n 1; }

folder=$(mktemp -d)
# Safe to run from any step: the scratch roots go with the folder.
trap '"$source/scripts/sound-server" stop "$folder/server"; rm -rf "$folder"' EXIT
# The packaging and checking tools write to the home folder (rpmbuild its database, lintian its
# spelling dictionaries) and leave files in TMPDIR: they get a scratch one of each.
mkdir "$folder/home" "$folder/tmp"
export HOME="$folder/home" TMPDIR="$folder/tmp"

(cd "$build" && cpack >/dev/null)

# A plain install, as a distribution's own packaging makes it: the licence, no file of Debian's. The deb
# carries Debian's copyright file and changelog in its place.
DESTDIR="$folder/installed" cmake --install "$build" >/dev/null
documents=$(cd "$folder/installed" && find . -path '*/doc/mastervol/*' | sort | tr '\n' ' ')
[ "$documents" = "./usr/local/share/doc/mastervol/LICENSE " ] || fail "a plain install's documents: $documents"
cmp -s "$folder/installed/usr/local/share/doc/mastervol/LICENSE" "$source/LICENSE" || fail "a plain install's licence differs"
deb_documents=$(dpkg-deb -c "$deb" | sed -n 's|.* \./usr/share/doc/mastervol/\(..*\)$|\1|p' | sort | tr '\n' ' ')
[ "$deb_documents" = "changelog.gz copyright " ] || fail "the deb's documents: $deb_documents"

# The Debian package.
dpkg-deb --info "$deb" >"$build/package-info.txt"
grep -q "^ Version: $version\$" "$build/package-info.txt" || fail "wrong version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q 'libpulse0' || fail "no dependency on libpulse: $depends"
# alsa-lib is opened at run time: named by hand, with the floor of the functions that the program calls.
echo "$depends" | grep -q 'libasound2 (>= 1\.0\.17)' || fail "no dependency on libasound2 (>= 1.0.17): $depends"
# And in the program itself, for packaging tools that read the dlopen metadata: one FDO note that names
# the library, as the packages do.
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/mastervol >"$folder/mastervol"
objcopy -O binary --only-section=.note.dlopen "$folder/mastervol" "$folder/note"
/usr/bin/python3 - "$folder/note" <<'EOF_NOTE' || fail "the program's dlopen metadata is missing or wrong"
import json, struct, sys
note = open(sys.argv[1], "rb").read()
name_size, description_size, kind = struct.unpack_from("<III", note)
name = note[12:12 + name_size]
description = note[12 + (name_size + 3) // 4 * 4:][:description_size]
assert (name, kind) == (b"FDO\0", 0x407C0C0A), (name, hex(kind))
assert description.endswith(b"\0")
entries = json.loads(description[:-1])
assert [(entry["soname"], entry["priority"]) for entry in entries] == [(["libasound.so.2"], "required")], entries
EOF_NOTE
needed=$(echo "$depends" | sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')
[ -n "$needed" ] || fail "no versioned dependency on libc6: $depends"
[ "$(printf '%s\n%s\n' "$needed" "$glibc_floor" | newest)" = "$glibc_floor" ] \
    || fail "the deb needs glibc $needed, newer than $glibc_floor"
[ "$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -c -E '^\./usr/(bin/mastervol|share/man/man1/mastervol\.1\.gz)$')" -eq 2 ] \
    || fail "program or manual page missing from the deb"
dpkg-deb -c "$deb" | awk '/^d/ && $1 != "drwxr-xr-x" { bad = bad " " $6 } END { if (bad) exit 1 }' \
    || fail "the deb has folders that are not 0755: $(dpkg-deb -c "$deb" | awk '/^d/ && $1 != "drwxr-xr-x"')"
# lintian, pedantic: nothing at all.
tags=$(lintian --pedantic --display-info --display-experimental "$deb" 2>&1 | grep -E '^[EWIPX]: ' || true)
[ -z "$tags" ] || fail "lintian reports: $tags"

# The RPM package.
files=$(rpm -qpl "$rpm" 2>/dev/null)
for file in /usr/bin/mastervol /usr/share/man/man1/mastervol.1.gz; do
    echo "$files" | grep -qx "$file" || fail "$file missing from the rpm"
done
requires=$(rpm -qpR "$rpm" 2>/dev/null)
echo "$requires" | grep -q '^libpulse\.so\.0' || fail "the rpm does not require libpulse: $requires"
echo "$requires" | grep -qx 'libasound\.so\.2()(64bit)' || fail "the rpm does not require libasound: $requires"
needed=$(echo "$requires" | sed -n 's/^libc\.so\.6(GLIBC_\([0-9.]*\)).*/\1/p' | newest)
[ -n "$needed" ] || fail "the rpm has no GLIBC requirement: $requires"
[ "$(printf '%s\n%s\n' "$needed" "$glibc_floor" | newest)" = "$glibc_floor" ] \
    || fail "the rpm needs glibc $needed, newer than $glibc_floor"

# rpmlint as Fedora and openSUSE would read it; a package built outside a distribution aside.
rpmlint -c "$source/tests/release/rpmlint.toml" "$rpm" >"$build/rpmlint.txt" 2>&1 \
    || fail "rpmlint reports: $(cat "$build/rpmlint.txt")"
grep -q ' 0 errors, 0 warnings' "$build/rpmlint.txt" || fail "rpmlint reports: $(cat "$build/rpmlint.txt")"
rpm -qpL "$rpm" 2>/dev/null | grep -qx /usr/share/doc/mastervol/LICENSE || fail "LICENSE is not the rpm's licence"
rpm -qpi "$rpm" 2>/dev/null | grep -q '^Relocations' && fail "the rpm is relocatable"
echo "$files" | grep -q changelog && fail "the rpm carries the Debian changelog"
# The rpm's changelog is the project's: its newest dated version first, dated and worded as there.
newest=$(sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\1 \2/p' "$source/CHANGELOG.md" | head -n 1)
first_item=$(awk '/^## [0-9.]+ \(/ { found = 1; next } found && /^- / { print; exit }' "$source/CHANGELOG.md")
header="* $(date -u -d "${newest#* }" '+%a %b %d %Y') The mastervol developers <mastervol@example.org> - ${newest% *}-1"
rpm -qp --changelog "$rpm" 2>/dev/null >"$build/rpm-changelog.txt"
[ "$(head -n 1 "$build/rpm-changelog.txt")" = "$header" ] \
    || fail "the rpm's changelog begins $(head -n 1 "$build/rpm-changelog.txt"), not $header"
[ "$(sed -n 2p "$build/rpm-changelog.txt")" = "$first_item" ] \
    || fail "the rpm's changelog does not go on with the CHANGELOG's first item, $first_item"
# The deb's changelog is the project's too, as Debian's own parser reads it: every dated version, newest
# first, on its day, with its first item.
dated_versions=$(sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\1 \2/p' "$source/CHANGELOG.md")
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/mastervol/changelog.gz | gunzip >"$folder/debian-changelog"
debian_versions=$(dpkg-parsechangelog -l "$folder/debian-changelog" --format rfc822 --all | sed -n 's/^Version: //p; s/^Date: //p' |
    while read -r version && read -r date; do echo "$version $(date -u -d "$date" +%F)"; done)
[ "$debian_versions" = "$dated_versions" ] || fail "the deb's changelog gives $debian_versions, not the CHANGELOG's $dated_versions"
first_words=$(echo "$first_item" | cut -c3- | cut -d' ' -f1-6)
dpkg-parsechangelog -l "$folder/debian-changelog" -S Changes | sed -n 4p | grep -q -F "* $first_words" \
    || fail "the deb's changelog does not begin with the CHANGELOG's first item, $first_words"
# One program: the deb and the rpm ship the same bytes of it, which no packager's strip changes.
mkdir "$folder/deb-files" "$folder/rpm-files"
dpkg-deb -x "$deb" "$folder/deb-files"
(cd "$folder/rpm-files" && rpm2cpio "$rpm" | cpio -idm --quiet)
cmp "$folder/deb-files/usr/bin/mastervol" "$folder/rpm-files/usr/bin/mastervol" \
    || fail "the deb and the rpm ship different programs"
# The hardening that the documents claim, as hardening-check finds it in the shipped program.
hardening-check "$folder/deb-files/usr/bin/mastervol" >"$build/hardening.txt" 2>&1 || true
for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
    "Read-only relocations" "Immediate binding"; do
    grep -q "^ $feature: yes" "$build/hardening.txt" || fail "hardening-check does not find $feature: $(cat "$build/hardening.txt")"
done

"$source/scripts/sound-server" start pulseaudio "$folder/server" packaged
client() { "$source/scripts/sound-server" run "$folder/server" "$@"; }

# The installed program sets 30 % and mute on a sink at 80 %, and reports 180.
check_installed() {
    client pactl set-sink-volume packaged 52429 52429
    client pactl set-sink-mute packaged 0
    status=0
    client "$1" 30 m >"$folder/output" 2>&1 || status=$?
    [ "$status" -eq 180 ] || fail "$1 returned $status, not 180"
    [ ! -s "$folder/output" ] || fail "$1 printed something"
    state=$(client /usr/bin/python3 "$source/tests/sound_server.py" sink-state packaged)
    [ "$state" = "19661 19661 muted" ] || fail "after $1 the sink is at $state, not 19661 19661 muted"
}

# dpkg over an empty database of the scratch root's own; the libraries are the machine's, so the
# dependencies cannot be met there. Its log stays in the root too; it looks for its helpers, which live
# in the system folders, on the PATH.
root=$folder/deb-root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg_in_root() {
    PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$root" --log="$root/dpkg.log" --force-not-root --force-depends \
        "$@" >/dev/null 2>"$folder/dpkg.err" || fail "dpkg $*: $(cat "$folder/dpkg.err")"
}
dpkg_in_root -i "$deb"
check_installed "$root/usr/bin/mastervol"
dpkg_in_root -r mastervol
[ ! -e "$root/usr/bin/mastervol" ] || fail "removing the deb left /usr/bin/mastervol in the scratch root"

root=$folder/rpm-root
rpm --root "$root" --initdb
rpm --root "$root" -i --nodeps "$rpm" 2>/dev/null
check_installed "$root/usr/bin/mastervol"
rpm --root "$root" -e mastervol 2>/dev/null
[ ! -e "$root/usr/bin/mastervol" ] || fail "rpm -e left /usr/bin/mastervol"
echo "PASS: $deb $rpm"
