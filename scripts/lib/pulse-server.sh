# Sourced: a private PulseAudio server with one null sink, on a socket in a folder of its own.
# start_private_pulse_server FOLDER SINK starts it, exports PULSE_SERVER and waits until it answers;
# stop_private_pulse_server ends it.

start_private_pulse_server() {
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --load="module-native-protocol-unix socket=$1/native auth-anonymous=1" \
        --load="module-null-sink sink_name=$2" >"$1/server.log" 2>&1 &
    private_pulse_server=$!
    export PULSE_SERVER="unix:$1/native"
    tries=0
    until pactl info >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -ge 150 ]; then
            echo "the sound server did not start:" >&2
            cat "$1/server.log" >&2
            return 1
        fi
        sleep 0.1
    done
}

stop_private_pulse_server() {
    kill "$private_pulse_server" 2>/dev/null || true
    wait "$private_pulse_server" 2>/dev/null || true
}
