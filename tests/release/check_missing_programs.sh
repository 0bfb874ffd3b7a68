#!/bin/sh
# The tests as a distribution runs them, on a machine without groff, pactl, PulseAudio, PipeWire and
# file (hidden in a private mount namespace): ctest ends with no failure, the tests that need them are
# counted as skipped, and each names what it lacks; under scripts/test (MASTERVOL_REQUIRE_ALL) the same
# tests fail instead. This build's tests are run from a copy of its test list, so that their logs go to
# a folder of this test's own.
# Usage: check_missing_programs.sh BUILD_DIR
set -eu
build=$1
. "$(dirname "$0")/../requirements.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
hidden="groff pactl pulseaudio pipewire pipewire-pulse wireplumber wpctl file"

if [ -z "${MASTERVOL_PROGRAMS_HIDDEN-}" ]; then
    # Only root can lay a file over the system's programs and still run the tests as itself.
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: only root can hide the system's programs from the tests"; exit 77; }
    unshare --mount --propagation private true 2>/dev/null || missing "a private mount namespace"
    exec unshare --mount --propagation private env MASTERVOL_PROGRAMS_HIDDEN=1 "$0" "$@"
fi
for program in $hidden; do
    for folder in /usr/local/bin /usr/bin /bin /usr/sbin /sbin; do
        [ ! -e "$folder/$program" ] || mount --bind /dev/null "$folder/$program"
        [ ! -x "$folder/$program" ] || fail "the control: $folder/$program is still there"
    done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/CTestTestfile.cmake" "$work/"
named='^(manual_page|linux_packages|sound_server_fixture|readme_examples|pulse_endpoint|no_autospawn|login_runtime_folder|alsa_endpoint\.AlsaTest|misbehaving_server\..*)$'
(cd "$work" && env -u MASTERVOL_REQUIRE_ALL ctest -j4 -R "$named" -V) >"$work/plain.txt" 2>&1 \
    || fail "ctest failed without the programs: $(grep -A 30 'tests FAILED' "$work/plain.txt")"
for test in manual_page linux_packages readme_examples no_autospawn login_runtime_folder misbehaving_server.StalledServerTest; do
    grep -q -E "^[[:space:]]*[0-9]+ - $test \(Skipped\)" "$work/plain.txt" || fail "$test is not counted as skipped"
done
for reason in "SKIP: groff is not installed" "skipped 'pactl is not installed'" "skipped 'pulseaudio is not installed'" \
    "SKIP: file is not installed"; do
    grep -q -F "$reason" "$work/plain.txt" || fail "no test said \"$reason\""
done
echo "ok: without $hidden, ctest ends with no failure, the skips named"
if (cd "$work" && MASTERVOL_REQUIRE_ALL=1 ctest -R '^(manual_page|linux_packages)$' -V) >"$work/required.txt" 2>&1; then
    fail "under scripts/test the tests passed without the programs"
fi
grep -q "required, and missing: groff is not installed" "$work/required.txt" && grep -q "required, and missing: file is not installed" "$work/required.txt" \
    || fail "under scripts/test the tests did not fail naming what is missing: $(tail "$work/required.txt")"
echo "PASS: without $hidden the tests that need them skip, naming them, and fail under scripts/test"
