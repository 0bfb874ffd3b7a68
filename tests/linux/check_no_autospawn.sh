#!/bin/sh
# The tool never starts a sound server, even where the client configuration allows autospawn. libpulse
# never autospawns for root, so both runs below are an unprivileged user's, with no server running and
# a private client configuration whose daemon-binary is a stand-in that records being started. pactl,
# as the control, starts the stand-in; the tool must report 255 and leave it unstarted.
# The user's folder, with a copy of the program, is a tmpfs of a private mount namespace, within that
# user's reach wherever TMPDIR and the build folder lie.
# Usage: check_no_autospawn.sh PROGRAM (as root; skipped, with status 77, for anyone else)
set -eu
program=$(realpath "$1")
user=nobody group=nogroup

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/../requirements.sh"
command -v pactl >/dev/null || missing "pactl is not installed"

# Only root can run the tool as another user: scripts/test as anyone else skips it too.
[ "$(id -u)" -eq 0 ] || { echo "SKIP: only root can run the tool as $user"; exit 77; }
if [ -z "${MASTERVOL_IN_NAMESPACE-}" ]; then
    unshare --mount --propagation private true 2>/dev/null || missing "a private mount namespace"
    exec unshare --mount --propagation private env MASTERVOL_IN_NAMESPACE=1 "$0" "$program"
fi
folder=/run/mastervol-autospawn
[ -d /run ] || fail "no /run to mount a folder on"
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p "$folder/home" "$folder/runtime" "$folder/sanitizer-logs"
# With no server the tool falls back to ALSA: here to a device that cannot open, never a real card.
printf 'ctl.!default { type hw card 31 }\n' >"$folder/home/.asoundrc"
cp "$program" "$folder/mastervol"
program=$folder/mastervol
cat >"$folder/stand-in" <<STANDIN
#!/bin/sh
echo "\$*" >>"$folder/started"
exit 1
STANDIN
chmod 755 "$folder/stand-in"
printf 'autospawn = yes\ndaemon-binary = %s\n' "$folder/stand-in" >"$folder/client.conf"
chown -R "$user:$group" "$folder"
chmod 700 "$folder/runtime"
chmod 755 "$folder"

# Under the sanitizers, their reports go to a folder of the user's (the later log_path wins).
as_user() {
    env -i PATH=/usr/bin:/bin HOME="$folder/home" XDG_RUNTIME_DIR="$folder/runtime" \
        PULSE_CLIENTCONFIG="$folder/client.conf" \
        ASAN_OPTIONS="${ASAN_OPTIONS-}:log_path=$folder/sanitizer-logs/asan" \
        UBSAN_OPTIONS="${UBSAN_OPTIONS-}:log_path=$folder/sanitizer-logs/ubsan" \
        setpriv --reuid="$user" --regid="$group" --clear-groups "$@"
}

as_user pactl info >/dev/null 2>&1 || true
[ -f "$folder/started" ] || fail "the control failed: pactl did not start the stand-in, so the setup proves nothing"
rm -f "$folder/started"

status=0
as_user "$program" 30 m || status=$?
[ "$status" -eq 255 ] || fail "status $status, not 255, with no server running"
[ ! -f "$folder/started" ] || fail "mastervol started the sound server: $(cat "$folder/started")"
if [ -n "$(ls -A "$folder/sanitizer-logs")" ]; then
    cat "$folder/sanitizer-logs"/* >&2
    fail "the sanitizers reported"
fi
echo "PASS: pactl starts the stand-in; mastervol reports 255 and starts nothing"
