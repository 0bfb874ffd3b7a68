#!/bin/sh
# The source tarball's tests as a distribution runs them, on a machine without groff, pactl, PulseAudio,
# PipeWire and file (hidden in a private mount namespace): the tarball of the committed HEAD, from the
# snapshot that the test head_snapshot built, unpacked where there is no git, configured and built
# plainly; ctest ends with no failure, the tests that need those programs are counted as skipped, and
# each names what it lacks. Under scripts/test (MASTERVOL_REQUIRE_ALL) the same tests fail instead.
# Usage: check_missing_programs.sh SOURCE_DIR SNAPSHOT_FOLDER
set -eu
source=$1
. "$(dirname "$0")/release_workspace.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
hidden="groff pactl pulseaudio pipewire pipewire-pulse wireplumber wpctl file"

if [ -z "${MASTERVOL_PROGRAMS_HIDDEN-}" ]; then
    # Only root can lay a file over the system's programs and still run the tests as itself.
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: only root can hide the system's programs from the tests"; exit 77; }
    unshare --mount --propagation private true 2>/dev/null || missing "a private mount namespace"
    release_workspace tarball
    trap 'rm -rf "$work"' EXIT
    head_snapshot "$2"
    mkdir "$work/unpacked"
    tar -xzf "$snapshot"/mastervol-*.tar.gz -C "$work/unpacked"
    tarball=$(echo "$work"/unpacked/mastervol-*)
    (cd "$tarball" && cmake -S . -B build >/dev/null && cmake --build build -- -j"$(nproc)" >/dev/null) \
        || fail "the tarball does not build with its tests"
    # The tests' own files stay in the tarball's folder, where no git is above them.
    GIT_CEILING_DIRECTORIES=$work unshare --mount --propagation private \
        env MASTERVOL_PROGRAMS_HIDDEN=1 "$0" "$tarball/build"
    exit
fi
build=$1
for program in $hidden; do
    for folder in /usr/local/bin /usr/bin /bin /usr/sbin /sbin; do
        [ ! -e "$folder/$program" ] || mount --bind /dev/null "$folder/$program"
        [ ! -x "$folder/$program" ] || fail "the control: $folder/$program is still there"
    done
done

named='^(manual_page|linux_packages|sound_server_fixture|readme_examples|pulse_endpoint|no_autospawn|login_runtime_folder|alsa_endpoint\.AlsaTest|misbehaving_server\..*)$'
(cd "$build" && env -u MASTERVOL_REQUIRE_ALL ctest -j4 -R "$named" -V) >"$build/plain.txt" 2>&1 \
    || fail "ctest failed without the programs: $(grep -A 30 'tests FAILED' "$build/plain.txt")"
for test in manual_page linux_packages readme_examples no_autospawn login_runtime_folder misbehaving_server.StalledServerTest; do
    grep -q -E "^[[:space:]]*[0-9]+ - $test \(Skipped\)" "$build/plain.txt" || fail "$test is not counted as skipped"
done
for reason in "SKIP: groff is not installed" "skipped 'pactl is not installed'" "skipped 'pulseaudio is not installed'" \
    "SKIP: file is not installed"; do
    grep -q -F "$reason" "$build/plain.txt" || fail "no test said \"$reason\""
done
echo "ok: the source tarball's tests without $hidden: no failure, the skips named"
if (cd "$build" && MASTERVOL_REQUIRE_ALL=1 ctest -R '^(manual_page|linux_packages)$' -V) >"$build/required.txt" 2>&1; then
    fail "under scripts/test the tests passed without the programs"
fi
grep -q "required, and missing: groff is not installed" "$build/required.txt" && grep -q "required, and missing: file is not installed" "$build/required.txt" \
    || fail "under scripts/test the tests did not fail naming what is missing: $(tail "$build/required.txt")"
echo "PASS: without $hidden the source tarball's tests that need them skip, naming them, and fail under scripts/test"
