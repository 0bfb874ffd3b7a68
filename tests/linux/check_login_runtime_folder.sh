#!/bin/sh
# From cron's environment (no XDG_RUNTIME_DIR, no PULSE_SERVER) the tool finds the user's own server in
# /run/user/UID, as a login session lays it out, and only when that folder is the user's and holds the
# server's socket (elsewhere libpulse's own search finds it through the home's runtime link); so it does
# when `su` has left the caller's XDG_RUNTIME_DIR, another user's folder. Whatever the user set
# explicitly still wins, and a run whose explicit server is missing fails instead of falling back.
# pactl, in the same environment, is the control: it looks elsewhere and fails.
# It runs in a private mount namespace with a tmpfs over /run/user (over /run where there is no
# /run/user), so the machine's own runtime folders are neither seen nor touched.
# Usage: check_login_runtime_folder.sh PROGRAM SOURCE_DIR
set -eu
program=$(realpath "$1") source=$(realpath "$2")

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ -z "${MASTERVOL_IN_NAMESPACE-}" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        set -- unshare --mount --propagation private
    else
        set -- unshare --user --map-root-user --mount
    fi
    "$@" true 2>/dev/null || skip "this machine allows no private mount namespace ($*)"
    exec "$@" env MASTERVOL_IN_NAMESPACE=1 "$0" "$program" "$source"
fi

if [ -d /run/user ]; then
    mount -t tmpfs -o mode=755 tmpfs /run/user
else
    mount -t tmpfs -o mode=755 tmpfs /run
    mkdir /run/user
fi
[ -x "$program" ] || fail "$program is not reachable inside the namespace"
user=$(id -u)
scratch=/run/user/scratch
runtime=/run/user/$user
mkdir -p "$scratch/home" "$scratch/tmp" "$runtime"
# Where no server answers, the tool falls back to ALSA: here to a device that cannot open, never a card.
printf 'ctl.!default { type hw card 31 }\n' >"$scratch/home/.asoundrc"
trap '"$source/scripts/sound-server" stop "$scratch/server"' EXIT
"$source/scripts/sound-server" start pulseaudio "$scratch/server" login
# The server's runtime folder is the user's, where a login would have made it.
mount --bind "$scratch/server/runtime" "$runtime"
printf 'default-server = unix:/nonexistent/native\n' >"$scratch/client.conf"

# cron's environment: a path and a home, nothing of a session.
cron() {
    env -i PATH=/usr/bin:/bin HOME="$scratch/home" TMPDIR="$scratch/tmp" \
        ASAN_OPTIONS="${ASAN_OPTIONS-}" UBSAN_OPTIONS="${UBSAN_OPTIONS-}" "$@"
}

! cron pactl info >/dev/null 2>&1 || fail "the control failed: pactl reached the server without XDG_RUNTIME_DIR"

expect() {
    expected=$1 case=$2
    shift 2
    status=0
    cron "$@" "$program" >"$scratch/output" 2>&1 || status=$?
    [ "$status" -eq "$expected" ] || fail "$case: status $status, not $expected"
    [ ! -s "$scratch/output" ] || fail "$case: the tool printed $(cat "$scratch/output")"
    if [ -n "${MASTERVOL_SANITIZER_LOGS-}" ] && [ -n "$(ls -A "$MASTERVOL_SANITIZER_LOGS")" ]; then
        cat "$MASTERVOL_SANITIZER_LOGS"/* >&2
        fail "$case: the sanitizers reported"
    fi
    echo "ok: $case: $status"
}

# 200: the null sink at 100 %, not muted.
expect 200 "the folder a login would have set"
expect 255 "PULSE_SERVER names a missing server" env PULSE_SERVER=unix:/nonexistent/native
expect 255 "PULSE_RUNTIME_PATH names an empty folder" env PULSE_RUNTIME_PATH="$scratch/tmp"
expect 255 "XDG_RUNTIME_DIR names an empty folder" env XDG_RUNTIME_DIR="$scratch/tmp"
expect 255 "the client configuration names a missing server" env PULSE_CLIENTCONFIG="$scratch/client.conf"
# A folder of another user: one given away by the machine's own root, or, in a user namespace, one of
# the machine's root, which is nobody here.
if awk '$1 == 0 && $2 == 0 { real = 1 } END { exit !real }' /proc/self/uid_map; then
    foreign=$scratch/foreign
    mkdir "$foreign"
    chown 65534 "$foreign"
else
    foreign=/usr
fi
[ "$(stat -c %u "$foreign")" != "$user" ] || fail "$foreign belongs to this user"
expect 200 "su: XDG_RUNTIME_DIR is the caller's folder" env XDG_RUNTIME_DIR="$foreign"
# When the login's folder is another user's, the tool must leave XDG_RUNTIME_DIR unset (libpulse would
# refuse that folder), so libpulse falls back to the runtime link in the home, which leads to the server.
mount --bind "$foreign" "$runtime"
pulse_home=$scratch/home/.config/pulse
mkdir -p "$pulse_home"
chmod 700 "$scratch/home/.config" "$pulse_home"
# pactl, the control, made one already, to a folder of its own: replaced.
ln -sfn "$scratch/server/runtime/pulse" "$pulse_home/$(cat /etc/machine-id 2>/dev/null || hostname)-runtime"
expect 200 "the login's folder is another user's: the home's runtime link"
expect 200 "su, with the login's folder another user's: the home's runtime link" env XDG_RUNTIME_DIR="$foreign"
# A server started outside a login (cron's @reboot, a unit with User=) where the login's folder is the
# user's all the same (lingering, an SSH session): only a folder with the server's socket is taken.
mkdir "$scratch/no-server"
mount --bind "$scratch/no-server" "$runtime"
expect 200 "the login's folder is the user's, with no server in it: the home's runtime link"
expect 200 "su, and the login's folder holds no server: the home's runtime link" env XDG_RUNTIME_DIR="$foreign"
umount "$runtime"
# libpulse takes a runtime folder only from its real owner; so does the tool, whatever the effective id.
# Here the server's folder is the real user's, and the folder a login would have set is nobody's (with
# no home link left either), so a rule on the effective id would find no server.
if [ "$foreign" != /usr ]; then
    rm "$pulse_home/$(cat /etc/machine-id 2>/dev/null || hostname)-runtime"
    chown 65534 "$scratch/server/runtime" "$scratch/server/runtime/pulse"
    expect 200 "a real user id that differs from the effective one" \
        setpriv --ruid=65534 env XDG_RUNTIME_DIR="$scratch/server/runtime"
else
    echo "skipped: a real user id that differs from the effective one (only the machine's root can set it)"
fi
echo "PASS: from cron's environment the tool finds the login's runtime folder, and only that"
