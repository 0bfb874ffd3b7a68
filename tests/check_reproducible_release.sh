#!/bin/sh
# Builds the release of the committed HEAD with reprotest, the reproducible-builds project's own tool: a
# control build, and one that varies what a rebuilder's machine varies (umask, locale, time zone, build
# path, time of day, home folder, and the environment, CPU count, address layout and executable path);
# then a third under another host name and user. Every file in dist/ must be the same bytes in all three.
# Then neither the release programs and libraries nor a debug build of the Linux program may name the
# checkout's path.
# Usage: check_reproducible_release.sh SOURCE_DIR
set -eu
source=$1
. "$(dirname "$0")/release_workspace.sh"
release_workspace release
trap 'rm -rf "$work"' EXIT
clone=$work/clone
git clone -q "$source" "$clone"
cd "$clone"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Not varied by reprotest: the file order in the folders (needs a FUSE file system), the kernel's name
# (the build reads none), and the user and the host name, which it can change only for root and with
# users of its own; the third build below varies those two, for anyone.
if [ "$(id -u)" -ne 0 ] && ! unshare --user --map-root-user --uts true 2>/dev/null; then
    echo "SKIP: no user namespace here to build under another host name"
    exit 77
fi
reprotest --vary=-fileordering,-user_group,-kernel,-domain_host --store-dir "$work/store" \
    -c 'scripts/release --snapshot' . 'dist/*' >"$work/reprotest.log" 2>&1 \
    || { grep -v '^CPack' "$work/reprotest.log" | tail -n 80 >&2; fail "the two builds differ"; }
grep -q '^Reproduction successful' "$work/reprotest.log" || fail "reprotest did not compare: $(tail "$work/reprotest.log")"
control=$work/store/control/source-root/dist
echo "reprotest: the same $(ls "$control" | tr '\n' ' ')"

# The third build, under another host name and as another user than the first two: as nobody when this
# runs as root, as the root of a user namespace otherwise.
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$work"
    chown -R nobody:nogroup "$clone" "$work/home"
    unshare --uts sh -c 'hostname mastervol-rebuilder &&
        exec setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$1" scripts/release --snapshot' \
        sh "$work/home" >/dev/null || fail "the build under another host name and user failed"
else
    unshare --user --map-root-user --uts sh -c 'hostname mastervol-rebuilder && exec scripts/release --snapshot' \
        >/dev/null || fail "the build under another host name and user failed"
fi
different=$(differing_files "$control" dist)
[ -z "$different" ] || fail "another host name and user give other files or bytes:$different"
echo "another host name and user: the same"

# The checkout's path in nothing built: the release programs and libraries, and a debug build.
cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug -DMASTERVOL_TESTS=OFF >/dev/null
cmake --build build/debug -- -j"$(nproc)" >/dev/null
built=$(find build -type f \( -name mastervol -o -name mastervol.exe -o -name '*.a' \) -not -path '*/_CPack_Packages/*')
[ -n "$built" ] || fail "no program or library was built"
for file in $built; do
    ! grep -q -a -F "$clone" "$file" || fail "$file names the checkout's path $clone"
done
echo "PASS: dist/ the same under reprotest's variations; no build path in$(echo "$built" | sed 's|^| |' | tr -d '\n')"
