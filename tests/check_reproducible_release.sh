#!/bin/sh
# Builds the release of the committed HEAD twice with reprotest, the reproducible-builds project's own
# tool: a control build, and one that varies what a rebuilder's machine varies (umask, locale, time zone,
# build path, time of day, host name, home folder, and the environment, CPU count, address layout and
# executable path). Every file in dist/ must be the same bytes. Then neither the release programs and
# libraries nor a debug build of the Linux program may name the checkout's path.
# For an ordinary user reprotest runs in a user namespace, where it can give the build another host name.
# Usage: check_reproducible_release.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/clone
git clone -q "$source" "$clone"
cd "$clone"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Not varied: the file order in the folders (needs a FUSE file system), the user (needs a second one),
# and the kernel's name (the build reads none).
set -- reprotest --vary=-fileordering,-user_group,-kernel --store-dir "$work/store" \
    -c 'scripts/release --snapshot' . 'dist/*'
if [ "$(id -u)" -ne 0 ]; then
    unshare --user --map-root-user --uts true 2>/dev/null \
        || { echo "SKIP: reprotest needs root or a user namespace to vary the host name"; exit 77; }
    set -- unshare --user --map-root-user --uts "$@"
fi
if ! "$@" >"$work/reprotest.log" 2>&1; then
    grep -v '^CPack' "$work/reprotest.log" | tail -n 80 >&2
    fail "the two builds differ"
fi
grep -q '^Reproduction successful' "$work/reprotest.log" || fail "reprotest did not compare: $(tail "$work/reprotest.log")"
echo "reprotest: $(sed -n "s/^[0-9a-f]\{64\}  .*dist\/\(.*\)/\1/p" "$work/reprotest.log" | tr "\n" " ")the same"

# The checkout's path in nothing built: the release programs and libraries, and a debug build.
scripts/release --snapshot >/dev/null
cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug -DMASTERVOL_TESTS=OFF >/dev/null
cmake --build build/debug -- -j"$(nproc)" >/dev/null
built=$(find build -type f \( -name mastervol -o -name mastervol.exe -o -name '*.a' \) -not -path '*/_CPack_Packages/*')
[ -n "$built" ] || fail "no program or library was built"
for file in $built; do
    ! grep -q -a -F "$clone" "$file" || fail "$file names the checkout's path $clone"
done
echo "PASS: dist/ the same under reprotest's variations; no build path in$(echo "$built" | sed 's|^| |' | tr -d '\n')"
