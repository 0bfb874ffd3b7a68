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
# The login's server is PipeWire's pulse server, the other two PulseAudio.
# Usage: check_login_runtime_folder.sh PROGRAM SOURCE_DIR CARD_DOUBLE_LIBRARY CONNECT_WITNESS_LIBRARY
set -eu
program=$(realpath "$1") source=$(realpath "$2") double=$(realpath "$3") witness=$(realpath "$4")

. "$source/tests/requirements.sh"
for server_program in pulseaudio pactl; do
    command -v "$server_program" >/dev/null || missing "$server_program is not installed"
done
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits for a helper to write FILE; the limit only guards against a helper that died, far past its start
# on a busy machine.
wait_for_file() {
    waited=0
    until [ -s "$1" ]; do
        waited=$((waited + 1))
        [ $waited -lt 2400 ] || fail "$2"
        sleep 0.05
    done
}

if [ -z "${MASTERVOL_IN_NAMESPACE-}" ]; then
    set -- $(unshare_command --mount)
    "$@" true 2>/dev/null || missing "a private mount namespace ($*)"
    exec "$@" env MASTERVOL_IN_NAMESPACE=1 "$0" "$program" "$source" "$double" "$witness"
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
card_double() { PYTHONPATH="$source/tests" /usr/bin/python3 "$source/tests/linux/card_double.py" "$@"; }
card_double asoundrc "$double" "\"$card\"" >"$home/.asoundrc"
servers="login home system"
helpers=
cleanup() {
    for helper in $helpers; do kill "$helper" 2>/dev/null || true; done
    for server in $servers; do "$source/scripts/sound-server" stop "$scratch/servers/$server"; done
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
for needed in pulseaudio pipewire pipewire-pulse wireplumber pactl; do
    command -v $needed >/dev/null || missing "$needed"
done
for server in $servers; do
    if [ "$server" = login ]; then kind=pipewire; else kind=pulseaudio; fi
    "$source/scripts/sound-server" start $kind "$scratch/servers/$server" "$server" >/dev/null
    # The environment that the script gives a client of this server, read once: its wrapper costs more
    # than the pactl run inside it.
    "$source/scripts/sound-server" run "$scratch/servers/$server" /bin/sh -c 'export -p' >"$scratch/servers/$server.env"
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

# A socket file that nothing listens on, made once: each stale folder links to it.
/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$scratch/unbound-socket"
# What login_folder mounted, the latest first, to be unmounted before the next layout.
login_mounts=
bind_for_login() {
    mount --bind "$1" "$2"
    login_mounts="$2 $login_mounts"
}
# What stands in the folder a login sets: a server, nothing (a folder of the user's, or none at all), a
# socket file that nothing listens on, a plain file in the socket's place, another user's folder (empty,
# or holding the login server's socket). Made afresh each time: libpulse may have made folders in it.
login_folder() {
    for mounted in $login_mounts; do umount "$mounted"; done
    login_mounts=
    rm -rf "$runtime" "$scratch/stale"
    mkdir -p "$runtime"
    case $1 in
        server) bind_for_login "$scratch/servers/login/runtime" "$runtime" ;;
        empty) ;;
        missing) rmdir "$runtime" ;;
        stale | file)
            mkdir -p "$scratch/stale/pulse"
            if [ "$1" = stale ]; then
                ln "$scratch/unbound-socket" "$scratch/stale/pulse/native"
            else
                : >"$scratch/stale/pulse/native"
            fi
            bind_for_login "$scratch/stale" "$runtime" ;;
        foreign) bind_for_login "$foreign" "$runtime" ;;
        foreign-with-socket)
            bind_for_login "$scratch/servers/login/runtime/pulse" "$foreign/pulse"
            bind_for_login "$foreign" "$runtime" ;;
    esac
}
# The runtime link in the home: to the home server, or none. libpulse makes one where it finds none,
# so it is set each time.
home_link() {
    if [ "$1" = server ]; then
        ln -sfn "$scratch/servers/home/runtime/pulse" "$link"
    elif [ -L "$link" ] || [ -e "$link" ]; then
        rm -f "$link"
    fi
}
# The system's socket, /var/run/pulse/native: the system server, or none. No run mounts, so a layout
# that stands stays.
system_at=none
system_socket() {
    [ "$1" != "$system_at" ] || return 0
    if [ "$1" = server ]; then
        mount --bind "$scratch/servers/system/runtime/pulse" /run/pulse
    else
        umount /run/pulse
    fi
    system_at=$1
}

# cron's environment: a path and a home, nothing of a session.
cron() {
    env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$scratch/tmp" \
        ASAN_OPTIONS="${ASAN_OPTIONS-}" UBSAN_OPTIONS="${UBSAN_OPTIONS-}" "$@"
}
# each_client SCRIPT SERVER...: the shell SCRIPT once for each SERVER ($server in it), as a client of
# that server alone in the environment that scripts/sound-server gives one, and in the C locale, whose
# pactl output no translation changes; all in one shell, which costs less than a pactl run.
each_client() {
    client_script=$1
    shift
    env -i /bin/sh -c '
        script=$1 folder=$2
        shift 2
        for server; do
            (. "$folder/$server.env" && export LC_ALL=C && eval "$script") || exit 1
        done' sh "$client_script" "$scratch/servers" "$@"
}
# Each server's sink, "SERVER CHANNEL... muted|unmuted" a line (or "SERVER missing"), from one pactl run
# a server, as the fixture reads pactl's listing.
read_sinks() {
    each_client 'echo "$server" && pactl --format=json list sinks && echo' $servers |
        /usr/bin/python3 "$source/tests/sink_listing.py"
}
# The servers whose sinks are not known to be as observe sets them: all at first, then those that the
# last run changed (observe reads every sink back). Whatever else runs the program sets it to all.
sinks_to_set=$servers

# observe CASE [COMMAND PREFIX...]: runs pactl and then `30 m` from cron's environment (with the
# prefix), every sink and the card set as before each; then `reference` is the sink that pactl reaches
# (or none), `status` the program's, and `changed` what the run changed: a server's sink (login, home,
# system), the card, or none.
observe() {
    case=$1
    shift
    [ -z "$sinks_to_set" ] || each_client 'pactl set-sink-volume "$server" 52429 && pactl set-sink-mute "$server" 0' \
        $sinks_to_set >/dev/null || fail "$case: the sinks of $sinks_to_set could not be set"
    printf '%s\n' "$card_state" >"$card"
    [ -z "$frozen" ] || freeze "$frozen" "$frozen_queue"
    eval "$before_each"
    reference=$(cron "$@" timeout 6 pactl get-default-sink 2>/dev/null) || reference=none
    eval "$before_each"
    status=0
    cron "$@" "$program" 30 m >"$scratch/output" 2>&1 || status=$?
    [ -z "$frozen" ] || thaw "$frozen"
    [ ! -s "$scratch/output" ] || fail "$case: the tool printed $(cat "$scratch/output")"
    if [ -n "${MASTERVOL_SANITIZER_LOGS-}" ] && [ -n "$(ls -A "$MASTERVOL_SANITIZER_LOGS")" ]; then
        cat "$MASTERVOL_SANITIZER_LOGS"/* >&2
        fail "$case: the sanitizers reported"
    fi
    read_sinks >"$scratch/sinks"
    changed= sinks_read=
    while read -r server found; do
        case $found in
            "52429 52429 unmuted") ;;
            "19661 19661 muted") changed="$changed $server" ;;
            *) fail "$case: the $server server's sink is $found" ;;
        esac
        sinks_read="$sinks_read $server"
    done <"$scratch/sinks"
    [ "$sinks_read" = " $servers" ] || fail "$case: the sinks read were those of$sinks_read, not of $servers"
    sinks_to_set=${changed# }
    if [ "$(cat "$card")" != "$card_state" ]; then
        grep -q '^volume Master .* : 51 51$' "$card" || fail "$case: the card holds $(cat "$card")"
        changed="$changed card"
    fi
    changed=${changed# }
    [ -n "$changed" ] || changed=none
}

# The status of a run that changed WHAT.
status_of() {
    case $1 in
        none) echo 255 ;;
        card) echo 141 ;;
        *) echo 180 ;;
    esac
}

# expect WHAT CASE [COMMAND PREFIX...]: `30 m` from cron's environment (with the prefix) changes WHAT: a
# server's sink (login, home, system), the card, or nothing (none, status 255); where pactl reaches a
# server, it is that one.
expect() {
    what=$1
    shift
    observe "$@"
    if [ "$reference" != none ] && [ "$reference" != "$what" ]; then
        fail "$case: pactl reaches the $reference server, and the row says $what"
    fi
    [ "$status" -eq "$(status_of "$what")" ] || fail "$case: status $status, not $(status_of "$what") ($what)"
    [ "$changed" = "$what" ] || fail "$case: the run changed $changed, not $what"
    echo "ok: $case: $status ($what; pactl: $reference)"
}

# A server that is there and cannot take a connection: every process of it stopped, and its listen
# queue filled ("full", so that a new connection gets EAGAIN, which libpulse reports as refused) or not
# ("stopped": the connection is queued and never answered). `frozen=SERVER frozen_queue=full|stopped`
# before a row.
frozen= frozen_queue=
# A command run before pactl's run and before the program's, so that each meets the same set-up.
before_each=
freeze() {
    while read -r name pid; do kill -STOP "$pid"; done <"$scratch/servers/$1/pids"
    [ "$2" = full ] || return 0
    rm -f "$scratch/queue"
    /usr/bin/python3 -c '
import os, signal, socket, sys
held = []
while True:
    client = socket.socket(socket.AF_UNIX)
    client.setblocking(False)
    try:
        client.connect(sys.argv[1])
    except BlockingIOError:
        break
    held.append(client)
open(sys.argv[2], "w").write(str(len(held)))
signal.pause()' "$scratch/servers/$1/runtime/pulse/native" "$scratch/queue" &
    filler=$!
    helpers="$helpers $filler"
    wait_for_file "$scratch/queue" "the $1 server's queue was not filled"
}
thaw() {
    [ "$frozen_queue" != full ] || { kill "$filler"; wait "$filler" 2>/dev/null || true; }
    while read -r name pid; do kill -CONT "$pid"; done <"$scratch/servers/$1/pids"
}
# A listener at PATH that stands for a socket-activated server (or a directory service): it counts the
# connections that reach it (socket activation would start a server for the first).
listen_at() {
    rm -f "$scratch/listener.ready"
    /usr/bin/python3 -c '
import os, signal, socket, sys
listener = socket.socket(socket.AF_UNIX)
if os.path.exists(sys.argv[1]):
    os.unlink(sys.argv[1])
listener.bind(sys.argv[1])
listener.listen(64)
listener.setblocking(False)
def count(*_):
    reached = 0
    try:
        while listener.accept():
            reached += 1
    except BlockingIOError:
        pass
    open(sys.argv[2], "w").write(str(reached))
    sys.exit(0)
signal.signal(signal.SIGTERM, count)
open(sys.argv[2], "w").write("ready")
signal.pause()' "$1" "$scratch/listener.ready" &
    listener=$!
    helpers="$helpers $listener"
    wait_for_file "$scratch/listener.ready" "the listener did not start"
}
# Ends the listener; `reached` is then the number of connections that reached it.
stop_listener() {
    [ "$(cat "$scratch/listener.ready")" = ready ] || fail "no listener"
    : >"$scratch/listener.ready"
    kill "$listener"
    wait "$listener" 2>/dev/null || true
    reached=$(cat "$scratch/listener.ready")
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

# What each place met. A server of the user's that is there and cannot take the connection (its queue
# full, or the connection queued and never answered) gives 255, never the card.
login_folder server; home_link none; system_socket none
frozen=login frozen_queue=full
expect none "the login's server (PipeWire's) stopped with its listen queue full"
login_folder empty; home_link server
frozen=home frozen_queue=full
expect none "the home's server stopped with its listen queue full"
frozen=home frozen_queue=stopped
expect none "the home's server stopped, a connection queued and never answered"
frozen=
# A server whose socket the user may not open (its mode; a sandbox's refusal reads alike): 255, not the
# card, and where it is the system's, the login's folder is not looked in. Root opens any socket: the run
# drops the capabilities that let it.
unopenable() {
    socket=$scratch/servers/$1/runtime/pulse/native
    socket_mode=$(stat -c %a "$socket")
    chmod 000 "$socket"
    expect none "$2" setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search
    chmod "$socket_mode" "$socket"
}
login_folder server; home_link none
unopenable login "the login's server, its socket not the user's to open"
system_socket server
unopenable system "the system's server, its socket not the user's to open, and a server in the login's folder"
system_socket none

# A user with no folder of their own (a home that cannot be made, as `adduser --system` leaves
# /nonexistent), nothing named, no server: the card.
login_folder missing; home_link none
expect card "a home that cannot be made, no runtime folder, nothing named, no server" \
    env HOME="$scratch/read-only/nonexistent" ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$home/.asoundrc"

# auto-connect-localhost makes libpulse try more places than with nothing named: a server meant.
printf 'auto-connect-localhost = yes\n' >"$scratch/localhost.conf"
expect none "auto-connect-localhost, no server" env PULSE_CLIENTCONFIG="$scratch/localhost.conf"

# The home's runtime link is looked behind whatever libpulse did with the folder given.
home_link server
login_folder missing
before_each='rm -rf "$scratch/made"'
expect home "XDG_RUNTIME_DIR names a missing nested folder, which libpulse makes; a server behind the home's link" \
    env XDG_RUNTIME_DIR="$scratch/made/nested/runtime"
before_each=
login_folder empty
expect home "a login's /run/user folder, empty; a server behind the home's link" env XDG_RUNTIME_DIR="$runtime"
home_link none

# Where libpulse's own search made no connection, none is made: a server named and missing, and a
# socket-activated listener at the user's own socket.
login_folder empty
mkdir -p "$runtime/pulse"
printf 'default-server = unix:/nonexistent/native /var/run/pulse/native\n' >"$scratch/list.conf"
for named in client.conf list.conf; do
    listen_at "$runtime/pulse/native"
    expect none "the client configuration ($(cat "$scratch/$named")); a socket-activated listener at the user's socket" \
        env XDG_RUNTIME_DIR="$runtime" PULSE_CLIENTCONFIG="$scratch/$named"
    stop_listener
    [ "$reached" = 0 ] || fail "$named: $reached connections reached the listener at the user's socket"
done
# ...and nothing is left in the home that pactl, run the same way, does not leave.
for client in pactl mastervol; do
    rm -rf "$scratch/fresh-home"
    mkdir "$scratch/fresh-home"
    if [ $client = pactl ]; then set -- timeout 6 pactl info; else set -- "$program" 30 m; fi
    cron env HOME="$scratch/fresh-home" PULSE_CLIENTCONFIG="$scratch/client.conf" "$@" >/dev/null 2>&1 || true
    (cd "$scratch/fresh-home" && find . | sort) >"$scratch/left-by-$client"
done
sinks_to_set=$servers
cmp -s "$scratch/left-by-pactl" "$scratch/left-by-mastervol" ||
    fail "a run left in the home $(cat "$scratch/left-by-mastervol"), pactl $(cat "$scratch/left-by-pactl")"
echo "ok: a named server missing: nothing connected to, nothing left in the home that pactl does not leave"

# Libpulse's attempts alone count: a user lookup whose module connects to its directory service once a
# process, with HOME unset, so that libpulse looks the home up. The user's home is the tests' one.
passwd_home=$(getent passwd "$user" | cut -d: -f6)
if [ -n "$passwd_home" ] && mount --bind "$home" "$passwd_home" 2>/dev/null; then
    # The lookup that connects: one in the program's first search, and one in its look at libpulse's places.
    for at in 1 2; do
        listen_at "$scratch/directory-service"
        lookup="env -u HOME LD_PRELOAD=$witness MASTERVOL_WITNESS_LOOKUP_SOCKET=$scratch/directory-service"
        lookup="$lookup MASTERVOL_WITNESS_LOOKUP_AT=$at ASAN_OPTIONS=${ASAN_OPTIONS-}:verify_asan_link_order=0"
        login_folder empty
        expect card "user lookup $at connects, HOME unset, no server" $lookup
        login_folder server
        expect login "user lookup $at connects, HOME unset, the login's server" $lookup
        stop_listener
        [ "$reached" -gt 0 ] || fail "the user lookup never connected"
    done
    umount "$passwd_home"
else
    echo "skipped: a user lookup that connects (the user's home from the passwd database cannot be replaced)"
fi

# A library preloaded to wrap `connect` sees the program's connections as it sees pactl's.
login_folder server
for client in pactl mastervol; do
    rm -f "$scratch/witnessed-$client"
    if [ $client = pactl ]; then set -- pactl get-default-sink; else set -- "$program" 30 m; fi
    cron env XDG_RUNTIME_DIR="$runtime" LD_PRELOAD="$witness" MASTERVOL_WITNESS_LOG="$scratch/witnessed-$client" \
        ASAN_OPTIONS="${ASAN_OPTIONS-}:verify_asan_link_order=0" "$@" >/dev/null 2>&1 || true
done
sinks_to_set=$servers
grep -qx "$runtime/pulse/native" "$scratch/witnessed-mastervol" ||
    fail "a preloaded connect saw $(cat "$scratch/witnessed-mastervol" 2>/dev/null), not the server's socket"
cmp -s "$scratch/witnessed-pactl" "$scratch/witnessed-mastervol" ||
    fail "a preloaded connect saw $(cat "$scratch/witnessed-mastervol") of the program, $(cat "$scratch/witnessed-pactl") of pactl"
echo "ok: a preloaded connect sees the program's connections as pactl's"

# The environment is the caller's again once the server is chosen: ALSA's path finds its card by
# XDG_RUNTIME_DIR and DISPLAY as they came, after searches that changed them.
card_double asoundrc "$double" '{ @func concat strings [ { @func getenv vars [ XDG_RUNTIME_DIR ] default "/nonexistent" } "/card" { @func getenv vars [ DISPLAY ] default "" } ] }' \
    >"$scratch/environment.asoundrc"
login_folder empty; home_link none
card_kept=$card card="$scratch/empty/card:7"
mkdir -p "$scratch/environment-home"
expect card "no server; the card found by XDG_RUNTIME_DIR and DISPLAY as they came" env XDG_RUNTIME_DIR="$scratch/empty" \
    DISPLAY=:7 HOME="$scratch/environment-home" ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$scratch/environment.asoundrc"
card=$card_kept

# The field: set-ups generated from their dimensions with a fixed seed (where the servers run, whether
# one of them is stopped with its queue full, the caller, what is named), the first FIELD_SETUPS of them
# in order (under the sanitizers, the sample that every sweep of the suite takes, tests/linux/tool_run.py),
# each held against pactl in the same environment: where pactl reaches a server, the run changes that
# one; where it reaches none, a run with a server named changes nothing (255), a run with a server of the
# user's there changes that server (the login's before the home's) or nothing, and only a run with
# nothing named and no server there changes the card. No clock decides how many run. A failing set-up
# prints itself.
field_seed=${MASTERVOL_FIELD_SEED:-44} field_setups=${MASTERVOL_FIELD_SETUPS:-300}
# Two X displays, as an SSH login with X forwarding shows them: one that publishes nothing, one whose
# PULSE_SERVER names a missing server.
for published in nothing missing; do
    rm -f "$scratch/display-$published"
    if [ $published = nothing ]; then set --; else set -- unix:/nonexistent/native; fi
    PYTHONPATH="$source/tests" /usr/bin/python3 "$source/tests/linux/fake_x_display.py" serve "$scratch/display-$published" "$@" &
    helpers="$helpers $!"
done
for published in nothing missing; do
    wait_for_file "$scratch/display-$published" "the fake X display did not start"
done
display_publishing_nothing=$(cat "$scratch/display-nothing") display_naming_missing=$(cat "$scratch/display-missing")
ssh="SSH_CONNECTION=10.0.0.1 50000 10.0.0.2 22"
printf 'default-server = unix:%s\n' "$scratch/servers/home/runtime/pulse/native" >"$scratch/home.conf"
/usr/bin/awk -v seed="$field_seed" -v setups="$field_setups" 'BEGIN {
    srand(seed)
    split("server empty missing stale foreign", login_at); split("server none", link_at); split("server none", system_at)
    split("login cron su no-home made-folder ssh-x", caller_is)
    split("nothing variable-missing variable-system conf-missing conf-home conf-list x-missing", named_is)
    for (i = 1; i <= setups; i++)
        print login_at[int(rand() * 5) + 1], link_at[int(rand() * 2) + 1], system_at[int(rand() * 2) + 1],
            caller_is[int(rand() * 6) + 1], named_is[int(rand() * 7) + 1], rand() < 0.2 ? "full" : "answering"
}' | /usr/bin/python3 "$source/tests/linux/tool_run.py" sweep >"$scratch/field"
field_count=0
while read -r login_layout link_layout system_layout caller named state; do
    setup="login's folder $login_layout, home's link $link_layout, system's socket $system_layout, caller $caller, named $named, $state"
    login_folder "$login_layout"; home_link "$link_layout"; system_socket "$system_layout"
    set -- env
    before_each=
    case $caller in
        login) set -- "$@" XDG_RUNTIME_DIR="$runtime" ;;
        su) set -- "$@" XDG_RUNTIME_DIR="$foreign" ;;
        no-home) set -- "$@" HOME="$scratch/read-only/nonexistent" ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$home/.asoundrc" ;;
        made-folder) set -- "$@" XDG_RUNTIME_DIR="$scratch/made/runtime"; before_each='rm -rf "$scratch/made"' ;;
        ssh-x) set -- "$@" DISPLAY="$display_publishing_nothing" "$ssh" ;;
    esac
    case $named in
        variable-missing) set -- "$@" PULSE_SERVER=unix:/nonexistent/native ;;
        variable-system) set -- "$@" PULSE_SERVER="unix:$scratch/servers/system/runtime/pulse/native" ;;
        conf-missing) set -- "$@" PULSE_CLIENTCONFIG="$scratch/client.conf" ;;
        conf-home) set -- "$@" PULSE_CLIENTCONFIG="$scratch/home.conf" ;;
        conf-list) set -- "$@" PULSE_CLIENTCONFIG="$scratch/list.conf" ;;
        x-missing) set -- "$@" DISPLAY="$display_naming_missing" "$ssh" ;;
    esac
    # The servers of the user's that are there for this caller, in the order looked at.
    there=
    [ "$login_layout" != server ] || there="login"
    [ "$link_layout" != server ] || [ "$caller" = no-home ] || there="$there home"
    [ "$system_layout" != server ] || there="$there system"
    there=${there# }
    frozen=
    if [ "$state" = full ] && [ -n "$there" ]; then frozen=${there%% *} frozen_queue=full; fi
    frozen_was=$frozen
    observe "$setup" "$@"
    frozen=
    if [ "$reference" != none ]; then
        [ "$changed" = "$reference" ] || fail "$setup: pactl reaches the $reference server, and the run changed $changed"
    elif [ "$named" != nothing ] && [ "$named" != conf-list ]; then
        [ "$changed" = none ] || fail "$setup: a server named and none reached, and the run changed $changed"
    elif [ "$named" = conf-list ] || [ -n "$there" ]; then
        case " $there none " in
            *" $changed "*) ;;
            *) fail "$setup: a server meant or there ($there) and none reached, and the run changed $changed" ;;
        esac
        if [ "$changed" = home ] && [ "$login_layout" = server ] && [ "$frozen_was" != login ]; then
            fail "$setup: the home's server changed before the login's"
        fi
    else
        [ "$changed" = card ] || fail "$setup: nothing named and no server there, and the run changed $changed"
    fi
    [ "$status" -eq "$(status_of "$changed")" ] || fail "$setup: status $status for a run that changed $changed"
    field_count=$((field_count + 1))
done <"$scratch/field"
before_each=
[ "$field_count" -gt 0 ] || fail "the field: no set-up ran"
echo "ok: the field: $field_count set-ups of the first $field_setups from seed $field_seed, each held against pactl"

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
