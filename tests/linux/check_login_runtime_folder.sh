#!/bin/sh
# Which server the tool reaches when it is started outside a login: from cron's environment (no
# XDG_RUNTIME_DIR, no PULSE_SERVER), under `su` (the caller's XDG_RUNTIME_DIR, another user's folder), or
# with an XDG_RUNTIME_DIR that libpulse cannot use. Three servers of the tests' own stand where a user's
# can: in the folder a login sets (/run/user/UID), behind the runtime link in the home, and at the
# system's socket; the card double is ALSA's default, so that a run that fell back wrongly changes it.
# Each row says which of them `30 m` must change (or the card, or nothing, with 255), and pactl, in the
# same environment, is the reference: where it reaches a server, the tool changes that server's sink.
# It runs in a private mount namespace with a tmpfs over /run, so the machine's own runtime folders and
# system socket are neither seen nor touched.
# Usage: check_login_runtime_folder.sh PROGRAM SOURCE_DIR CARD_DOUBLE_LIBRARY
set -eu
program=$(realpath "$1") source=$(realpath "$2") double=$(realpath "$3")

. "$source/tests/requirements.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ -z "${MASTERVOL_IN_NAMESPACE-}" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        set -- unshare --mount --propagation private
    else
        set -- unshare --user --map-root-user --mount
    fi
    "$@" true 2>/dev/null || missing "a private mount namespace ($*)"
    exec "$@" env MASTERVOL_IN_NAMESPACE=1 "$0" "$program" "$source" "$double"
fi

mount -t tmpfs -o mode=755 tmpfs /run
[ -x "$program" ] || fail "$program is not reachable inside the namespace"
user=$(id -u)
scratch=/run/scratch
runtime=/run/user/$user
home=$scratch/home
mkdir -p /run/user /run/pulse "$home/.config/pulse" "$scratch/tmp" "$scratch/empty" "$scratch/read-only"
chmod 700 "$home/.config" "$home/.config/pulse"
mount -t tmpfs -o ro tmpfs "$scratch/read-only"
link=$home/.config/pulse/$(cat /etc/machine-id 2>/dev/null || hostname)-runtime
card=$scratch/card
card_state='volume Master 0 87 scale:-6525:75 : 60 60
switch Master : 1 1'
printf 'ctl_type.mastervol_double { lib "%s" }\nctl.!default { type mastervol_double state "%s" }\n' \
    "$double" "$card" >"$home/.asoundrc"
servers="login home system"
trap 'for server in $servers; do "$source/scripts/sound-server" stop "$scratch/servers/$server"; done' EXIT
for server in $servers; do
    "$source/scripts/sound-server" start pulseaudio "$scratch/servers/$server" "$server" >/dev/null
done
printf 'default-server = unix:/nonexistent/native\n' >"$scratch/client.conf"
# A folder of another user: one given away by the machine's own root, or, in a user namespace, one of
# the machine's root, which is nobody here (and which can hold nothing of ours).
if awk '$1 == 0 && $2 == 0 { real = 1 } END { exit !real }' /proc/self/uid_map; then
    real_root=yes
    foreign=$scratch/foreign
    mkdir -p "$foreign/pulse"
    chown 65534 "$foreign"
else
    real_root=
    foreign=/usr
fi
[ "$(stat -c %u "$foreign")" != "$user" ] || fail "$foreign belongs to this user"

# What stands in the folder a login sets: a server, nothing (a folder of the user's, or none at all), a
# socket file that nothing listens on, a plain file in the socket's place, another user's folder (empty,
# or holding the login server's socket).
login_folder() {
    umount "$runtime" 2>/dev/null || true
    umount "$foreign/pulse" 2>/dev/null || true
    rm -rf "$runtime" "$scratch/stale"
    mkdir -p "$runtime"
    case $1 in
        server) mount --bind "$scratch/servers/login/runtime" "$runtime" ;;
        empty) ;;
        missing) rmdir "$runtime" ;;
        stale | file)
            mkdir -p "$scratch/stale/pulse"
            if [ "$1" = stale ]; then
                /usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
                    "$scratch/stale/pulse/native"
            else
                : >"$scratch/stale/pulse/native"
            fi
            mount --bind "$scratch/stale" "$runtime" ;;
        foreign) mount --bind "$foreign" "$runtime" ;;
        foreign-with-socket)
            mount --bind "$scratch/servers/login/runtime/pulse" "$foreign/pulse"
            mount --bind "$foreign" "$runtime" ;;
    esac
}
# The runtime link in the home: to the home server, or none.
home_link() {
    if [ "$1" = server ]; then ln -sfn "$scratch/servers/home/runtime/pulse" "$link"; else rm -f "$link"; fi
}
# The system's socket, /var/run/pulse/native: the system server, or none.
system_socket() {
    umount /run/pulse 2>/dev/null || true
    if [ "$1" = server ]; then mount --bind "$scratch/servers/system/runtime/pulse" /run/pulse; fi
}

# cron's environment: a path and a home, nothing of a session.
cron() {
    env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$scratch/tmp" \
        ASAN_OPTIONS="${ASAN_OPTIONS-}" UBSAN_OPTIONS="${UBSAN_OPTIONS-}" "$@"
}
sink() { "$source/scripts/sound-server" run "$scratch/servers/$1" /usr/bin/python3 "$source/tests/sound_server.py" sink-state "$1"; }

# expect WHAT CASE [COMMAND PREFIX...]: `30 m` from cron's environment (with the prefix) changes WHAT: a
# server's sink (login, home, system), the card, or nothing (none, status 255).
expect() {
    what=$1 case=$2
    shift 2
    for server in $servers; do
        "$source/scripts/sound-server" run "$scratch/servers/$server" pactl set-sink-volume "$server" 52429 >/dev/null
        "$source/scripts/sound-server" run "$scratch/servers/$server" pactl set-sink-mute "$server" 0 >/dev/null
    done
    printf '%s\n' "$card_state" >"$card"
    reference=$(cron "$@" pactl get-default-sink 2>/dev/null) || reference=none
    if [ "$reference" != none ] && [ "$reference" != "$what" ]; then
        fail "$case: pactl reaches the $reference server, and the row says $what"
    fi
    status=0
    cron "$@" "$program" 30 m >"$scratch/output" 2>&1 || status=$?
    [ ! -s "$scratch/output" ] || fail "$case: the tool printed $(cat "$scratch/output")"
    if [ -n "${MASTERVOL_SANITIZER_LOGS-}" ] && [ -n "$(ls -A "$MASTERVOL_SANITIZER_LOGS")" ]; then
        cat "$MASTERVOL_SANITIZER_LOGS"/* >&2
        fail "$case: the sanitizers reported"
    fi
    case $what in
        none) expected=255 ;;
        card) expected=141 ;;
        *) expected=180 ;;
    esac
    [ "$status" -eq "$expected" ] || fail "$case: status $status, not $expected ($what)"
    for server in $servers; do
        found=$(sink "$server")
        if [ "$server" = "$what" ]; then want="19661 19661 muted"; else want="52429 52429 unmuted"; fi
        [ "$found" = "$want" ] || fail "$case: the $server server's sink is $found, not $want"
    done
    if [ "$what" = card ]; then
        grep -q '^volume Master .* : 51 51$' "$card" || fail "$case: the card was not changed: $(cat "$card")"
    else
        [ "$(cat "$card")" = "$card_state" ] || fail "$case: the card was changed: $(cat "$card")"
    fi
    echo "ok: $case: $status ($what; pactl: $reference)"
}

# `su` keeps the caller's XDG_RUNTIME_DIR (no blank in either folder's name).
su_caller="env XDG_RUNTIME_DIR=$foreign"

login_folder server; home_link none; system_socket none
expect login "the folder a login sets"
expect none "PULSE_SERVER names a missing server" env PULSE_SERVER=unix:/nonexistent/native
expect none "PULSE_RUNTIME_PATH names an empty folder" env PULSE_RUNTIME_PATH="$scratch/empty"
expect none "the client configuration names a missing server" env PULSE_CLIENTCONFIG="$scratch/client.conf"
expect login "su: XDG_RUNTIME_DIR is the caller's folder" $su_caller
expect login "XDG_RUNTIME_DIR names an empty folder of the user's" env XDG_RUNTIME_DIR="$scratch/empty"
expect login "XDG_RUNTIME_DIR names a missing folder" env XDG_RUNTIME_DIR="$scratch/missing"
expect login "XDG_RUNTIME_DIR names a folder that cannot be written" env XDG_RUNTIME_DIR="$scratch/read-only"

# A server started outside a login (cron's @reboot, a unit with User=) keeps its socket behind the
# home's runtime link, which libpulse follows where no runtime folder is given.
home_link server
for layout in foreign empty stale file; do
    login_folder $layout
    expect home "the login's folder: $layout; the home's runtime link leads to a server"
    expect home "su, the login's folder: $layout; the home's runtime link leads to a server" $su_caller
done
if [ -n "$real_root" ]; then
    login_folder foreign-with-socket
    expect home "the login's folder is another user's, with a server's socket in it"
    expect home "su, the login's folder is another user's, with a server's socket in it" $su_caller
else
    echo "skipped: a folder of another user's with a socket of ours (only the machine's root can make one)"
fi
# Two servers: libpulse's own search decides, as for every other client.
login_folder server
expect home "a server in the login's folder and one behind the home's runtime link"
home_link none; system_socket server
expect system "su, with a server in the login's folder and the system's running" $su_caller
expect system "a server in the login's folder and the system's running, from cron"
system_socket none

# No server anywhere, and none named: the card.
for layout in empty missing stale; do
    login_folder $layout
    expect card "no server anywhere, the login's folder: $layout"
done
login_folder empty
expect card "su, no server anywhere" $su_caller
# Where libpulse finds no folder of the user's to look in at all, a client configuration that names
# the system's socket alone names what libpulse tries with nothing named: it cannot be told from none,
# and with no server there the card is taken. (alsa-lib is shown the double's definition, which lies in
# the other home.)
login_folder foreign
printf 'default-server = /var/run/pulse/native\n' >"$scratch/system-only.conf"
expect card "nowhere for libpulse to look for the user's server, and the system's socket named alone" \
    env XDG_RUNTIME_DIR="$foreign" HOME="$scratch/read-only" PULSE_CLIENTCONFIG="$scratch/system-only.conf" \
    ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$home/.asoundrc"
login_folder empty
expect card "XDG_RUNTIME_DIR names a missing folder, no server anywhere" env XDG_RUNTIME_DIR="$scratch/missing"

# libpulse takes a runtime folder only from its real owner, whatever the effective id.
if [ -n "$real_root" ]; then
    login_folder missing
    # A folder of the real user's, with the login server's socket in it.
    mkdir -p "$scratch/real-user/pulse"
    chown 65534 "$scratch/real-user"
    mount --bind "$scratch/servers/login/runtime/pulse" "$scratch/real-user/pulse"
    expect login "a real user id that differs from the effective one" \
        setpriv --ruid=65534 env XDG_RUNTIME_DIR="$scratch/real-user"
else
    echo "skipped: a real user id that differs from the effective one (only the machine's root can set it)"
fi
echo "PASS: outside a login the tool reaches the server that libpulse's search reaches, or the user's own"
