"""A private sound server for the Python tests and the bench, started and stopped by scripts/sound-server
(the one place that knows how, and that keeps the caller's own sound session out), and read through
pactl's JSON (sink_listing.py).
As a program, for the shell tests: sound_server.py sink-state SINK prints "CHANNEL... muted|unmuted" of
the sink on the server that the environment leads to (run it through `sound-server run`)."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile

from requirements import require_programs
from sink_listing import listed_sink_state, printed

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(ROOT, "scripts", "sound-server")
KINDS = ("pulseaudio", "pipewire")
# What each kind of server needs installed.
PROGRAMS = {"pulseaudio": ("pulseaudio", "pactl"), "pulseaudio-shm": ("pulseaudio", "pactl"),
            "pipewire": ("pipewire", "pipewire-pulse", "wireplumber", "pactl")}
FULL_VOLUME = 65536  # PA_VOLUME_NORM, 100 %


def channel_volume(percent):
    """The raw channel volume of a whole percentage, as mastervol sets it."""
    return (percent * FULL_VOLUME + 50) // 100


def free_port():
    """A loopback port that nothing listens on now, for a server to listen on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def pactl(env, *arguments):
    require_programs("pactl")
    return subprocess.run(["pactl"] + list(arguments), env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=True).stdout


def client_environment(folder):
    """The environment of a client of the server in `folder` alone (or of none, if none runs there), as
    the script makes it: none of the caller's own sound session in it."""
    listing = subprocess.run([SCRIPT, "run", folder, "env", "-0"], check=True, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, text=True).stdout
    return dict(entry.split("=", 1) for entry in listing.split("\0") if entry)


def sink_state(env, name):
    """(raw channel volumes, muted) of the sink named `name`."""
    return listed_sink_state(pactl(env, "--format=json", "list", "sinks"), name)


class SoundServer:
    """`with SoundServer(kind, sink) as server:` a server with a null sink named `sink` as its default."""

    def __init__(self, kind="pulseaudio", sink="test"):
        self.kind, self.sink_name = kind, sink

    def __enter__(self):
        require_programs(*PROGRAMS[self.kind])
        self.folder = tempfile.mkdtemp(prefix="mastervol-%s-" % self.kind)
        subprocess.run([SCRIPT, "start", self.kind, self.folder, self.sink_name], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.env = client_environment(self.folder)
        return self

    def __exit__(self, *exception):
        subprocess.run([SCRIPT, "stop", self.folder], stdin=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)

    @property
    def runtime(self):
        """The runtime folder that its clients find the server in, as XDG_RUNTIME_DIR."""
        return self.env["XDG_RUNTIME_DIR"]

    @property
    def socket(self):
        return os.path.join(self.runtime, "pulse", "native")

    def pids(self):
        """{process name: pid} of what the server runs as."""
        with open(os.path.join(self.folder, "pids")) as pids:
            return {name: int(pid) for name, pid in (line.split() for line in pids)}

    def pactl(self, *arguments):
        return pactl(self.env, *arguments)

    def sink(self):
        """(raw channel volumes, muted) of the sink."""
        return sink_state(self.env, self.sink_name)

    def set_sink(self, channels, muted):
        self.pactl("set-sink-volume", self.sink_name, *(str(channel) for channel in channels))
        self.pactl("set-sink-mute", self.sink_name, "1" if muted else "0")


if __name__ == "__main__" and sys.argv[1:2] == ["sink-state"]:
    print(printed(sink_state(os.environ, sys.argv[2])))
